/*
 * Finds out whether a repository uses Git LFS, which paths its patterns cover and what state its
 * objects are in, and runs the git lfs commands that change this. Detection turns the top-level
 * .gitattributes into patterns that the glob matcher tests paths against; counts, sizes and the
 * smudge setting come from separate git runs. Two process-wide caches, each behind its own mutex,
 * hold the parsed attributes, renewed when the file's modification time changes, and the installed
 * version, renewed after a time limit. The commands share one runner that puts their context in
 * front of git's error.
 */
#include "core/worktree/lfs.hpp"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/base/progress_line.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_backend.hpp"
#include "core/git/git_command.hpp"

namespace korvane::lfs {

namespace fs = std::filesystem;

// --- detection -------------------------------------------------------------------------

namespace {

// One parse of a .gitattributes file, good for as long as the file keeps this modification time.
struct DetectEntry {
  LfsStatus status;
  struct timespec mtime {};
};

struct DetectCache {
  std::mutex mutex;
  // Keyed by the repository path as the caller spelled it, so two spellings of one path hold two
  // entries. The transparent std::less<> lets find take a string_view without building a string.
  std::map<std::string, DetectEntry, std::less<>> entries;
};

DetectCache& detect_cache() {
  static auto* cache = new DetectCache;  // pool threads may outlive the statics at exit
  return *cache;
}

// An equality test rather than older-or-newer: a file put back with an earlier time also counts as
// changed.
bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the file as raw bytes. An error partway gives nullopt instead of the part read, so a
// shortened text is not parsed as if it were complete.
std::optional<std::string> read_file(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  std::string content;
  char buf[8192];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) content.append(buf, n);
  // fread answers 0 both at the end and on an error; ferror tells the two apart.
  if (std::ferror(f.get())) return std::nullopt;
  return content;
}

}  // namespace

namespace detail {

// A line counts when one of its tokens is exactly "filter=lfs", and its first token becomes the
// pattern, with quotes and escapes left for pattern_matches to undo: "*.psd filter=lfs -text"
// gives "*.psd".
std::vector<LfsPattern> parse_attributes(std::string_view content) {
  std::vector<LfsPattern> patterns;
  for (std::string_view line : text::lines(content)) {
    line = text::trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto tokens = text::split_whitespace(line);
    for (std::string_view token : tokens) {
      if (token == "filter=lfs") {
        patterns.push_back(LfsPattern{std::string(tokens.front())});
        break;
      }
    }
  }
  return patterns;
}

}  // namespace detail

// A file that is missing, unreadable or not valid UTF-8 gives an empty status, and that answer is
// not cached, so the next call looks again.
LfsStatus detect_lfs(std::string_view repo) {
  const fs::path file = fs::path(repo) / ".gitattributes";
  // Taken before the file is read. If the file changes in between, the new patterns are stored
  // under the old time and the next call reads again; the other order could keep old patterns
  // under the new time.
  std::optional<struct timespec> mtime;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) mtime = st.st_mtim;

  auto& cache = detect_cache();
  {
    // Held for the lookup alone, so a slow read does not block callers asking about other
    // repositories. Two callers may parse the same file at once; the later insert replaces the
    // earlier.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(repo); it != cache.entries.end()) {
      // The file is gone: the old entry stays in the map but must not answer.
      if (!mtime) return {};
      if (same_time(it->second.mtime, *mtime)) return it->second.status;
    }
  }

  const auto content = read_file(file);
  if (!content || !text::is_valid_utf8(*content)) return {};
  LfsStatus status;
  status.patterns = detail::parse_attributes(*content);
  status.has_lfs = !status.patterns.empty();

  if (mtime) {
    std::lock_guard lock(cache.mutex);
    cache.entries.insert_or_assign(std::string(repo), DetectEntry{status, *mtime});
  }
  return status;
}

// --- pattern matching ------------------------------------------------------------------

namespace {

// [:name:] character classes of bracket expressions.
bool in_class(std::string_view name, unsigned char c) {
  // The is* functions need an unsigned char value, since a negative one is undefined. An unknown
  // name adds nothing to the bracket, whose other members can still match.
  if (name == "alnum") return std::isalnum(c) != 0;
  if (name == "alpha") return std::isalpha(c) != 0;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c) != 0;
  if (name == "digit") return std::isdigit(c) != 0;
  if (name == "graph") return std::isgraph(c) != 0;
  if (name == "lower") return std::islower(c) != 0;
  if (name == "print") return std::isprint(c) != 0;
  if (name == "punct") return std::ispunct(c) != 0;
  if (name == "space") return std::isspace(c) != 0;
  if (name == "upper") return std::isupper(c) != 0;
  if (name == "xdigit") return std::isxdigit(c) != 0;
  return false;
}

// A bracket expression starting at p[0] == '['. Sets `consumed` to its length; false in
// `ok` when the expression is malformed (git then matches nothing).
bool bracket_matches(std::string_view p, unsigned char c, std::size_t& consumed, bool& ok) {
  std::size_t i = 1;
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (true) {
    if (i >= p.size()) {
      ok = false;
      return false;
    }
    unsigned char lo = static_cast<unsigned char>(p[i]);
    // A ']' in first place, also after the negation, is an ordinary member: "[]a]" matches ']' or
    // 'a'.
    if (lo == ']' && !first) break;
    first = false;
    if (lo == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const auto end = p.find(":]", i + 2);
      if (end == std::string_view::npos) {
        ok = false;
        return false;
      }
      // A hit does not end the loop: the rest must still be read to find the closing bracket and
      // to notice a malformed expression.
      if (in_class(p.substr(i + 2, end - i - 2), c)) matched = true;
      i = end + 2;
      continue;
    }
    if (lo == '\\') {
      if (++i >= p.size()) {
        ok = false;
        return false;
      }
      lo = static_cast<unsigned char>(p[i]);
    }
    ++i;
    // A '-' forms a range unless it stands right before the closing bracket, as in "[a-]". For
    // "[a-c]", lo is 'a' and i is 2, hi is read at 3, i moves to 4, the ']', and consumed becomes
    // 5.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      unsigned char hi = static_cast<unsigned char>(p[i + 1]);
      i += 2;
      if (hi == '\\') {
        if (i >= p.size()) {
          ok = false;
          return false;
        }
        hi = static_cast<unsigned char>(p[i++]);
      }
      if (lo <= c && c <= hi) matched = true;
    } else if (c == lo) {
      matched = true;
    }
  }
  consumed = i + 1;
  ok = true;
  // A slash is never matched by a bracket: it only ever separates path components.
  return c != '/' && matched != negate;
}

// Whole-text glob match in which '*' and '?' stop at '/', and "**" between slashes (or at
// either end) crosses directories, "a/**/b" also matching "a/b".
bool wildmatch(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0;
  while (pi < p.size()) {
    const char pc = p[pi];
    if (pc == '*') {
      const std::size_t run_start = pi;
      while (pi < p.size() && p[pi] == '*') ++pi;
      const bool at_start = run_start == 0 || p[run_start - 1] == '/';
      const bool at_end = pi == p.size() || p[pi] == '/';
      // Stars cross directories only as a whole component; in "a**b" the run acts like a single
      // star.
      const bool crosses = pi - run_start >= 2 && at_start && at_end;
      if (pi == p.size()) {
        return crosses || t.find('/', ti) == std::string_view::npos;
      }
      if (crosses) {
        // "**/": zero or more whole directories.
        const std::string_view rest = p.substr(pi + 1);
        if (wildmatch(rest, t.substr(ti))) return true;
        for (std::size_t k = ti; k < t.size(); ++k) {
          if (t[k] == '/' && wildmatch(rest, t.substr(k + 1))) return true;
        }
        return false;
      }
      for (std::size_t k = ti;; ++k) {
        if (wildmatch(p.substr(pi), t.substr(k))) return true;
        if (k >= t.size() || t[k] == '/') return false;
      }
    }
    // Comes after the star branch, so a star can still match nothing at the end of the text ("a*"
    // on "a"), while other pattern characters need a byte.
    if (ti >= t.size()) return false;
    const unsigned char tc = static_cast<unsigned char>(t[ti]);
    if (pc == '?') {
      if (tc == '/') return false;
      ++pi;
    } else if (pc == '[') {
      std::size_t consumed = 0;
      bool ok = true;
      const bool m = bracket_matches(p.substr(pi), tc, consumed, ok);
      if (!ok || !m) return false;
      // The whole bracket expression stands for one byte of the text, which the shared step below
      // passes.
      pi += consumed;
    } else {
      char literal = pc;
      if (pc == '\\') {
        if (pi + 1 >= p.size()) return false;
        literal = p[++pi];
      }
      if (static_cast<unsigned char>(literal) != tc) return false;
      ++pi;
    }
    ++ti;
  }
  // The pattern is used up; text left over means it matched just a beginning.
  return ti == t.size();
}

// A pattern written in double quotes, with C-style escapes, as .gitattributes allows.
std::optional<std::string> unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash right before the closing quote has nothing to escape, so the pattern is refused.
    if (++i >= q.size() - 1) return std::nullopt;
    c = q[i];
    switch (c) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': case '"': out += c; break;
      default:
        if (c >= '0' && c <= '3' && i + 2 < q.size() - 1 && q[i + 1] >= '0' && q[i + 1] <= '7' &&
            q[i + 2] >= '0' && q[i + 2] <= '7') {
          // Three octal digits make one byte: "\303" gives 3 * 64 + 0 * 8 + 3 = 195. The first
          // digit stops at 3 so that the value fits a byte.
          out += static_cast<char>(((c - '0') << 6) | ((q[i + 1] - '0') << 3) | (q[i + 2] - '0'));
          i += 2;
        } else {
          return std::nullopt;
        }
    }
  }
  return out;
}

// Matches one attribute pattern against a path relative to the top of the work tree. A quoted
// pattern that cannot be decoded matches nothing.
bool pattern_matches(std::string_view glob, std::string_view path) {
  // Declared outside the block because glob becomes a view into it and is used until the return.
  std::string unquoted;
  if (!glob.empty() && glob.front() == '"') {
    auto u = unquote(glob);
    if (!u) return false;
    unquoted = std::move(*u);
    glob = unquoted;
  }
  // Negative patterns are not allowed in attribute files, and a pattern ending in "/"
  // names directories only, never a file.
  if (glob.empty() || glob.front() == '!' || glob.back() == '/') return false;
  if (glob.find('/') == std::string_view::npos) {
    const auto slash = path.rfind('/');
    return wildmatch(glob, slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  if (glob.front() == '/') glob.remove_prefix(1);
  return wildmatch(glob, path);
}

}  // namespace

bool is_lfs_tracked(std::string_view path, const std::vector<LfsPattern>& patterns) {
  if (patterns.empty()) return false;
  static constexpr std::string_view kArrow = " \u2192 ";
  // For a path shown as "old → new", the part after the arrow is what gets matched.
  if (const auto at = path.find(kArrow); at != std::string_view::npos) {
    path.remove_prefix(at + kArrow.size());
  }
  for (const auto& pattern : patterns) {
    if (pattern_matches(pattern.glob, path)) return true;
  }
  return false;
}

// --- the installed extension -----------------------------------------------------------

namespace {

constexpr auto kVersionLifetime = std::chrono::seconds(300);

std::optional<std::string> run_version_probe() {
  // A failure (no git-lfs: "'lfs' is not a git command") is the answer "not installed".
  const auto out = git::output(git::neutral_directory(), git::Command{"lfs", "version"});
  if (!out) return std::nullopt;
  return detail::parse_version(text::utf8_lossy(*out));
}

struct VersionCache {
  std::mutex mutex;
  // The outer optional tells whether a probe has run; the inner one is its answer, so "not
  // installed" is remembered as well.
  std::optional<std::pair<std::optional<std::string>, std::chrono::steady_clock::time_point>>
      probed;
  // Replaces run_version_probe when set. It runs with the mutex held, so it must not call
  // is_lfs_installed or set_version_probe, which would lock the same mutex again.
  std::function<std::optional<std::string>()> probe;
};

VersionCache& version_cache() {
  static auto* cache = new VersionCache;  // pool threads may outlive the statics at exit
  return *cache;
}

}  // namespace

namespace detail {

// Takes the first word after the prefix and drops the build details that follow it. Output with
// another start, or with nothing after the prefix, gives nullopt.
std::optional<std::string> parse_version(std::string_view output) {
  static constexpr std::string_view kPrefix = "git-lfs/";
  const std::string_view trimmed = text::trim(output);
  if (trimmed.size() <= 7 || !text::starts_with(trimmed, kPrefix)) return std::nullopt;
  const auto tokens = text::split_whitespace(trimmed.substr(kPrefix.size()));
  if (tokens.empty()) return std::nullopt;
  return std::string(tokens.front());
}

void set_version_probe(std::function<std::optional<std::string>()> probe) {
  auto& cache = version_cache();
  std::lock_guard lock(cache.mutex);
  cache.probe = std::move(probe);
  // Drops the answer of the previous probe, which would otherwise be served until its lifetime ran
  // out.
  cache.probed.reset();
}

}  // namespace detail

std::optional<std::string> is_lfs_installed() {
  auto& cache = version_cache();
  // Held across the probe: concurrent callers wait for one process, not start their own.
  std::lock_guard lock(cache.mutex);
  // Read before the probe, so the lifetime counts from its start; the steady clock keeps it
  // independent of changes to the system time.
  const auto now = std::chrono::steady_clock::now();
  if (cache.probed && now - cache.probed->second < kVersionLifetime) return cache.probed->first;
  auto version = cache.probe ? cache.probe() : run_version_probe();
  cache.probed.emplace(version, now);
  return version;
}

// --- local state -----------------------------------------------------------------------

namespace detail {

void read_ls_files(std::string_view output, LfsInfo& info) {
  for (std::string_view line : text::lines(output)) {
    // Ten characters of object id, a three-character marker and at least one of file name make 14;
    // the name therefore starts at 13.
    if (line.size() < 14) continue;
    ++info.total_tracked_files;
    const std::string_view marker = line.substr(10, 3);
    if (marker == " * ") {
      ++info.downloaded_files;
    } else if (marker == " - ") {
      info.missing_files.emplace_back(text::trim(line.substr(13)));
    }
  }
}

// Off when unset, when the filter is "cat", which passes pointers through unchanged, or when it
// carries "--skip", as it does after set_smudge_filter turned it off.
bool smudge_enabled(std::string_view value) {
  value = text::trim(value);
  return !value.empty() && value != "cat" && !text::contains(value, "--skip");
}

}  // namespace detail

// Adds up file lengths, not disk blocks, recursively. Entries that cannot be read are left out, so
// the answer can be a partial sum; a missing directory gives 0.
std::uint64_t dir_size(const fs::path& dir) {
  std::error_code ec;
  // symlink_status and the lstat below do not follow links, so a link can neither lead out of the
  // tree nor cause endless recursion.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return 0;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += dir_size(it->path());
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

// Each part is gathered on its own: a git run that fails leaves its fields as LfsInfo starts them,
// and the others are still filled in.
LfsInfo get_lfs_info(std::string_view repo) {
  LfsInfo info;
  for (auto& pattern : detect_lfs(repo).patterns) info.tracked_patterns.push_back(pattern.glob);

  if (auto listing = git::output(repo, git::Command{"lfs", "ls-files"})) {
    detail::read_ls_files(text::utf8_lossy(*listing), info);
  }

  // LFS keeps its objects beside the shared object database, so a linked worktree or a
  // submodule (whose git directory lies elsewhere) finds them through the common dir.
  if (auto common = git::output(repo, git::Command{"rev-parse"}.flag("--git-common-dir"))) {
    fs::path dir = fs::path(std::string(text::trim(*common)));
    // git may print the path relative to the directory it ran in (".git"), which is the
    // repository, not this process's working directory.
    if (dir.is_relative()) dir = fs::path(repo) / dir;
    info.local_cache_bytes = dir_size(dir / "lfs" / "objects");
  }

  git::RunOptions unset_ok;
  unset_ok.accept = {0, 1};  // 1: not set
  if (auto smudge =
          git::output(repo, git::Command{"config"}.arg("filter.lfs.smudge"), unset_ok)) {
    // An unset value exits with 1, accepted above, and its empty output reads as disabled.
    info.smudge_filter_enabled = detail::smudge_enabled(text::utf8_lossy(*smudge));
  }
  return info;
}

// --- set-up and tracking ---------------------------------------------------------------

namespace {

// One `git lfs` run; its failure is `context` followed by the git error's text, a Git
// failure whose words decide the code. Two are not: a command refused before it ran (an
// option-like pattern) stays Other as the git error was, and so does git's "pathspec … did
// not match" (staging a .gitattributes that is not there), which would read as a missing
// branch where no step names one.
Expected<std::string, ServiceError> lfs_run(const GitBackend& repo, const git::Command& command,
                                            std::string_view context) {
  auto out = repo.output(command);
  if (!out) {
    std::string message = std::string(context) + out.error().message();
    const GitErrorKind kind = out.error().kind();
    if (kind == GitErrorKind::Other || kind == GitErrorKind::BranchNotFound) {
      return unexpected(ServiceError(std::move(message)));
    }
    return unexpected(ServiceError::git(kind, std::move(message)));
  }
  return std::string(text::trim(text::utf8_lossy(*out)));
}

}  // namespace

Expected<void, ServiceError> install_lfs(const GitBackend& repo) {
  auto ran = lfs_run(repo, git::Command{"lfs", "install"}, "Failed to initialize LFS: ");
  if (!ran) return unexpected(std::move(ran).error());
  return {};
}

Expected<void, ServiceError> set_smudge_filter(const GitBackend& repo, bool enabled) {
  git::Command command{"lfs", "install"};
  // Skipping leaves pointer files in the work tree at checkout instead of downloading their
  // content.
  if (!enabled) command.flag("--skip-smudge");
  // "--local" limits the change to this repository's configuration; "--force" overwrites filter
  // values already there, which switching back and forth depends on.
  command.flags({"--local", "--force"});
  auto ran = lfs_run(repo, command,
                     enabled ? "Failed to enable LFS filter: " : "Failed to disable LFS filter: ");
  if (!ran) return unexpected(std::move(ran).error());
  return {};
}

Expected<std::string, ServiceError> prune_lfs(const GitBackend& repo) {
  return lfs_run(repo, git::Command{"lfs", "prune"}, "LFS prune failed: ");
}

// A pattern is positional after "--"; the command builder still refuses one that starts
// with "-", which no pattern a user means does.
Expected<void, ServiceError> change_tracking(const GitBackend& repo,
                                             const std::vector<std::string>& patterns,
                                             bool track) {
  // Patterns run one at a time and the first failure ends the call: those before it are already
  // changed in .gitattributes, which is then not staged.
  for (const auto& pattern : patterns) {
    const std::string context =
        std::string(track ? "Failed to track '" : "Failed to untrack '") + pattern + "': ";
    // git-lfs writes the pattern into .gitattributes as one line; a line break in it would
    // add attribute lines of the text's own choosing.
    if (pattern.find_first_of("\r\n") != std::string::npos) {
      return unexpected(ServiceError(context + "a pattern cannot hold a line break"));
    }
    const auto command = git::Command{"lfs", track ? "track" : "untrack"}.flag("--").arg(pattern);
    if (auto ran = lfs_run(repo, command, context); !ran) return unexpected(std::move(ran).error());
  }
  // Staged once, after the last pattern; an empty list goes straight to this step.
  auto staged = lfs_run(repo, git::Command{"add"}.path(".gitattributes"),
                        "Failed to stage .gitattributes: ");
  if (!staged) return unexpected(std::move(staged).error());
  return {};
}

// Does all the work of get_lfs_info, sizing the object store included, for the names that ls-files
// marks "-". A failed listing gives an empty list, just as when nothing is missing.
std::vector<std::string> detect_stale_pointers(std::string_view repo) {
  return get_lfs_info(repo).missing_files;
}

// --- transfers -------------------------------------------------------------------------

const char* to_string(LfsErrorKind kind) {
  switch (kind) {
    case LfsErrorKind::Auth: return "auth";
    case LfsErrorKind::QuotaExceeded: return "quotaExceeded";
    case LfsErrorKind::Network: return "network";
    case LfsErrorKind::NotInstalled: return "notInstalled";
    case LfsErrorKind::Unknown: return "unknown";
  }
  // Reached by a value outside the enumeration; with no default label above, the compiler can warn
  // about a kind left out.
  return "unknown";
}

std::optional<LfsProgress> parse_lfs_progress(std::string_view line) {
  // git-lfs states a percentage on every progress line; a bare number is something else.
  const auto parsed = progress_line::parse(line);
  if (!parsed || !parsed->percent) return std::nullopt;
  LfsProgress progress;
  const std::string& label = parsed->label;
  if (text::contains(label, "downloading")) {
    progress.phase = "downloading";
  } else if (text::contains(label, "uploading")) {
    progress.phase = "uploading";
  } else if (text::contains(label, "filtering")) {
    progress.phase = "filtering";
  } else if (text::contains(label, "checking out")) {
    progress.phase = "checkout";
  } else {
    // A percentage under another label belongs to some other git step.
    return std::nullopt;
  }
  progress.current = parsed->current;
  progress.total = parsed->total;
  progress.percent = *parsed->percent;
  return progress;
}

// The tests run from top to bottom and the first hit decides: a message naming both "credentials"
// and "connection" is Auth, not Network.
LfsErrorKind classify_lfs_error(std::string_view error_text) {
  const std::string t = text::lower_for_match(error_text);
  const auto any = [&](std::initializer_list<std::string_view> phrases) {
    for (auto phrase : phrases) {
      if (text::contains(t, phrase)) return true;
    }
    return false;
  };
  // A status code counts as a whole number only: the address in a message carries a port
  // ("127.0.0.1:40313") that would otherwise read as a refusal.
  const auto code = [&](std::string_view digits) {
    // Goes on after a rejected hit: in "40313: 403" the first "403" is followed by a digit, and
    // the second, standing alone, counts.
    for (auto at = t.find(digits); at != std::string::npos; at = t.find(digits, at + 1)) {
      const bool before = at > 0 && std::isdigit(static_cast<unsigned char>(t[at - 1]));
      const std::size_t end = at + digits.size();
      const bool after = end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]));
      if (!before && !after) return true;
    }
    return false;
  };
  if (any({"authentication required", "credentials", "authorization"}) || code("401") || code("403")) {
    return LfsErrorKind::Auth;
  }
  if (any({"quota", "storage limit", "exceeded"}) || code("507")) return LfsErrorKind::QuotaExceeded;
  if (any({"connection", "timeout", "network", "dial tcp", "could not resolve"})) {
    return LfsErrorKind::Network;
  }
  // "not found" alone could be about a missing object or repository, so the message must also name
  // the tool.
  if (text::contains(t, "not found") && any({"git-lfs", "git lfs"})) {
    return LfsErrorKind::NotInstalled;
  }
  return LfsErrorKind::Unknown;
}

}  // namespace korvane::lfs
