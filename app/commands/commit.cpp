#include "app/commands/commit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/json_text.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/git.hpp"
#include "core/git_backend_cli.hpp"
#include "core/lfs.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Backend = std::shared_ptr<GitBackend>;

// Blank, RIGHTWARDS ARROW, blank: how the panel shows a rename or copy.
constexpr std::string_view kArrow = " \xE2\x86\x92 ";
constexpr std::uint64_t kMebibyte = 1048576;
constexpr std::uint64_t kDefaultThresholdMib = 5;

// Extensions whose files are binary without looking inside.
constexpr std::array<std::string_view, 83> kBinaryExtensions = {
    "a", "o", "gz", "xz", "7z", "so", "db", "ai", "xd", "ma", "mb", "png", "jpg", "gif", "bmp",
    "ico", "tif", "zip", "tar", "bz2", "rar", "zst", "pdf", "doc", "xls", "ppt", "ttf", "otf",
    "eot", "mp3", "mp4", "avi", "mov", "mkv", "wav", "ogg", "exe", "dll", "bin", "lib", "psd",
    "fig", "raw", "cr2", "nef", "arw", "dng", "fbx", "obj", "max", "dwg", "dxf", "stp", "igs",
    "stl", "dat", "jar", "war", "pyc", "pyo", "jpeg", "webp", "tiff", "docx", "xlsx", "pptx",
    "woff", "flac", "webm", "indd", "step", "iges", "wasm", "woff2", "dylib", "blend", "unity",
    "class", "sqlite", "sketch", "uasset", "sqlite3", "unitypackage"};

// The hooks git runs around `git commit`, in its order.
constexpr std::array<std::string_view, 4> kCommitHooks = {"pre-commit", "prepare-commit-msg",
                                                          "commit-msg", "post-commit"};

// The NUL-terminated fields of a -z listing (a last field without its NUL counts too).
std::vector<std::string_view> nul_fields(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) {
      out.push_back(text);
      break;
    }
    out.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return out;
}

std::uint64_t count_or_zero(std::string_view field) {
  return text::parse_u64(field).value_or(0);
}

std::string display_rename(std::string_view old_path, std::string_view new_path) {
  std::string out;
  out.reserve(old_path.size() + kArrow.size() + new_path.size());
  out += old_path;
  out += kArrow;
  out += new_path;
  return out;
}

// One file row of the panel, tracked change or untracked file.
struct ChangeRow {
  std::string file;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t size = 0;  // untracked rows only
  char status = 'M';
  bool binary = false;
  bool lfs_tracked = false;
  bool untracked = false;
  bool suggest_lfs = false;
};

// Display path -> one-letter status; a later entry for the same path wins.
using StatusMap = std::unordered_map<std::string, char>;

void add_status(StatusMap& map, std::string_view code, std::span<const std::string_view> paths,
                std::size_t& i) {
  const char status = code.empty() ? 'M' : code.front();
  if ((status == 'R' || status == 'C') && i + 1 < paths.size()) {
    map.insert_or_assign(display_rename(paths[i], paths[i + 1]), status);
    i += 2;
  } else if (i < paths.size()) {
    map.insert_or_assign(std::string(paths[i]), status);
    ++i;
  }
}

// The numstat records of `fields` (from `i` on), each completed with its status.
std::vector<ChangeRow> numstat_rows(std::span<const std::string_view> fields, std::size_t i,
                                    const StatusMap& status_of) {
  const auto status_or = [&](const std::string& file, char fallback) {
    const auto it = status_of.find(file);
    return it != status_of.end() ? it->second : fallback;
  };
  std::vector<ChangeRow> rows;
  rows.reserve(fields.size() - std::min(i, fields.size()));
  while (i < fields.size()) {
    const auto cols = text::splitn(fields[i++], "\t", 3);
    if (cols.size() < 3) continue;
    ChangeRow row;
    if (!cols[2].empty()) {
      row.file = std::string(cols[2]);
      row.status = status_or(row.file, 'M');
    } else {
      // A rename or copy: the old and the new path follow as fields of their own.
      if (i + 1 >= fields.size()) break;
      row.file = display_rename(fields[i], fields[i + 1]);
      i += 2;
      row.status = status_or(row.file, 'R');
    }
    row.added = count_or_zero(cols[0]);
    row.removed = count_or_zero(cols[1]);
    row.binary = cols[0] == "-";
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows of one `git diff ... -z --raw --numstat` run: its raw records (":modes ids
// STATUS", then one path, or two for a rename or copy) come first and give the statuses
// that --name-status would print; the numstat records follow. Both come from the same
// pairing of files, so one run says what two would.
std::vector<ChangeRow> parse_raw_numstat(std::string_view raw_numstat_z) {
  const auto fields = nul_fields(raw_numstat_z);
  StatusMap status_of;
  std::size_t i = 0;
  // A record starts with ":" and a numstat line with a digit or "-"; paths are consumed by
  // count, so a name that starts with ":" is never read as a record.
  while (i < fields.size() && !fields[i].empty() && fields[i].front() == ':') {
    const std::string_view header = fields[i++];
    add_status(status_of, header.substr(header.rfind(' ') + 1), fields, i);
  }
  return numstat_rows(fields, i, status_of);
}

// The index file's entry count (its header: "DIRC", version, count, big-endian); 0 when
// there is no index yet, none when it cannot be read.
std::optional<std::uint32_t> index_entry_count(const GitBackend& backend) {
  const auto dir = backend.git_dir();
  if (!dir) return std::nullopt;
  std::ifstream in(*dir / "index", std::ios::binary);
  if (!in) {
    std::error_code ec;
    return fs::exists(*dir / "index", ec) || ec ? std::nullopt : std::optional<std::uint32_t>(0);
  }
  std::array<unsigned char, 12> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  if (std::memcmp(header.data(), "DIRC", 4) != 0) return std::nullopt;
  return (std::uint32_t{header[8]} << 24) | (std::uint32_t{header[9]} << 16) |
         (std::uint32_t{header[10]} << 8) | std::uint32_t{header[11]};
}

// Rows of one side: tracked changes, marked with their LFS state. `harder_copies` also
// offers every unchanged file as a copy source (-C -C).
std::vector<ChangeRow> side_rows(const GitBackend& backend, bool cached, bool harder_copies,
                                 const std::vector<lfs::LfsPattern>& patterns) {
  korvane::Args args{"diff"};
  if (cached) args.push_back("--cached");
  args.push_back("-M10%");
  args.push_back("-C");
  if (harder_copies) args.push_back("-C");
  for (const char* a : {"-z", "--raw", "--numstat"}) args.push_back(a);
  auto out = backend.run_raw_untrimmed(args);
  if (!out) return {};
  std::vector<ChangeRow> rows = parse_raw_numstat(*out);
  for (auto& row : rows) row.lfs_tracked = lfs::is_lfs_tracked(row.file, patterns);
  return rows;
}

// --- untracked files --------------------------------------------------------------------

constexpr std::size_t kBinarySniff = 8192;  // a zero byte this early makes a file binary
constexpr std::size_t kReadChunk = 65536;

bool binary_by_extension(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), ext) !=
         kBinaryExtensions.end();
}

// UTF-8 validity with ASCII runs skipped a word at a time. No multi-byte sequence holds an
// ASCII byte, so each run of other bytes is a whole number of sequences or invalid.
bool valid_utf8(std::string_view s) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto high = [&](std::size_t k) { return static_cast<unsigned char>(s[k]) >= 0x80; };
  std::size_t i = 0;
  while (i < s.size()) {
    for (std::uint64_t word = 0; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      if (word & kHighBits) break;
    }
    while (i < s.size() && !high(i)) ++i;
    std::size_t j = i;
    while (j < s.size() && high(j)) ++j;
    if (j > i && !text::is_valid_utf8(s.substr(i, j - i))) return false;
    i = j;
  }
  return true;
}

// The length of `s` without a multi-byte sequence that its last bytes only begin (it is
// completed by the next chunk of the file).
std::size_t complete_prefix(std::string_view s) {
  for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[s.size() - k]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > k ? s.size() - k : s.size();
  }
  return s.size();
}

struct FileFacts {
  std::uint64_t lines = 0;
  std::uint64_t size = 0;
  bool binary = false;
};


// What the panel shows of an untracked file: binary by LFS, by name or by a zero byte in
// its first 8192 bytes; else its line count when the whole file is UTF-8. One pass over a
// fixed buffer, so a large file costs no memory, and it stops as soon as the answer is
// known (a zero byte, or invalid UTF-8 past the binary sniff).
FileFacts inspect_untracked(std::string_view relative, const fs::path& full, bool lfs_tracked,
                            std::vector<char>& buffer) {
  FileFacts facts;
  facts.binary = lfs_tracked || binary_by_extension(relative);
  struct stat st {};
  // Only regular files are read: a link to a device or a pipe must not stall the panel.
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return facts;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  if (facts.binary) return facts;
  const UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return facts;

  buffer.resize(kReadChunk + 3);
  std::size_t carry = 0;  // bytes of a sequence that the previous chunk cut
  std::uint64_t offset = 0;
  std::uint64_t feeds = 0;
  char last = '\n';
  bool utf8 = true;
  while (utf8 || offset < kBinarySniff) {
    const ssize_t got = ::read(fd.get(), buffer.data() + carry, kReadChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {0, facts.size, false};
    if (got == 0) break;
    const std::string_view fresh(buffer.data() + carry, static_cast<std::size_t>(got));
    if (offset < kBinarySniff &&
        fresh.substr(0, kBinarySniff - offset).find('\0') != std::string_view::npos) {
      facts.binary = true;
      return facts;
    }
    offset += fresh.size();
    feeds += static_cast<std::uint64_t>(std::count(fresh.begin(), fresh.end(), '\n'));
    last = fresh.back();
    if (utf8) {
      const std::string_view chunk(buffer.data(), carry + fresh.size());
      const std::size_t whole = complete_prefix(chunk);
      utf8 = valid_utf8(chunk.substr(0, whole));
      carry = chunk.size() - whole;
      std::memmove(buffer.data(), buffer.data() + whole, carry);
    }
  }
  if (utf8 && carry == 0 && offset > 0) facts.lines = last == '\n' ? feeds : feeds + 1;
  return facts;
}

// The facts of every listed file. Thousands of new files (a build output, a vendored tree)
// are read by a few threads: each costs a handful of system calls, little computing.
std::vector<FileFacts> inspect_all(const std::string& repo_path,
                                   const std::vector<std::string_view>& paths,
                                   const std::vector<bool>& lfs_flags) {
  std::vector<FileFacts> facts(paths.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      std::vector<char> buffer;
      for (std::size_t k; (k = next.fetch_add(1)) < paths.size();) {
        facts[k] = inspect_untracked(paths[k], fs::path(repo_path) / paths[k], lfs_flags[k],
                                     buffer);
      }
    } catch (...) {
      // Out of memory, in practice: the call fails as a whole instead of the process.
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = paths.size();
    }
  };
  constexpr std::size_t kFilesPerThread = 64;
  const std::size_t threads = std::min<std::size_t>(
      std::clamp(std::thread::hardware_concurrency(), 1u, 4u), paths.size() / kFilesPerThread);
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return facts;
}

// --- the answer -----------------------------------------------------------------------------

void append_string(std::string& out, std::string_view s) { append_json_string(out, s); }

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Keys in alphabetical order, as the panel has always received them.
void append_row(std::string& out, const ChangeRow& row) {
  out += "{\"added\":";
  out += std::to_string(row.added);
  out += ",\"binary\":";
  append_bool(out, row.binary);
  out += ",\"file\":";
  append_string(out, row.file);
  out += ",\"lfsTracked\":";
  append_bool(out, row.lfs_tracked);
  out += ",\"removed\":";
  out += std::to_string(row.removed);
  if (row.untracked) {
    out += ",\"size\":";
    out += std::to_string(row.size);
  }
  out += ",\"status\":\"";
  out.push_back(row.status);
  out.push_back('"');
  if (row.untracked) {
    out += ",\"suggestLfs\":";
    append_bool(out, row.suggest_lfs);
  }
  out.push_back('}');
}

void append_rows(std::string& out, const std::vector<ChangeRow>& rows) {
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out.push_back(',');
    append_row(out, rows[i]);
  }
  out.push_back(']');
}

bool lfs_guard_enabled(std::string_view repo_path) {
  return config::config_value_unmasked(repo_path, "lfsCommitGuardEnabled") != "false";
}

// Above this many tracked files git is not asked for copies from unchanged files: that
// search reads every tracked file as a possible source, a tenth of a millisecond each on
// every refresh of the panel, whatever the size of the change. Copies from changed files
// are still found. It is git's own default rename limit, past which git gives up most of
// that search by itself.
constexpr std::uint32_t kHarderCopySources = 1000;

json commit_context(const GitBackend& backend, const std::string& repo_path) {
  // The git runs are independent of each other: they run at once, and the untracked files
  // are read while the work-tree diff, usually the slowest, is still running.
  const auto count = index_entry_count(backend);
  const bool harder_copies = !count || *count <= kHarderCopySources;
  const std::vector<lfs::LfsPattern> patterns = lfs::detect_lfs(repo_path).patterns;
  const auto later = [](auto work) { return std::async(std::launch::async, std::move(work)); };
  auto branch = later([&] { return backend.run_raw({"rev-parse", "--abbrev-ref", "HEAD"}); });
  auto recent = later([&] { return backend.run_raw({"log", "--oneline", "-5"}); });
  auto staged = later([&] { return side_rows(backend, true, harder_copies, patterns); });
  auto unstaged = later([&] { return side_rows(backend, false, harder_copies, patterns); });

  const bool guard = lfs_guard_enabled(repo_path);
  const std::uint64_t threshold =
      lfs_suggest_threshold(config::config_value_unmasked(repo_path, "lfsSuggestThreshold"));
  auto others = backend.run_raw_untrimmed({"ls-files", "--others", "--exclude-standard", "-z"});
  std::vector<std::string_view> paths;
  if (others) {
    for (std::string_view field : nul_fields(*others)) {
      if (!field.empty()) paths.push_back(field);
    }
  }
  std::vector<bool> lfs_flags(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    lfs_flags[k] = lfs::is_lfs_tracked(paths[k], patterns);
  }
  const std::vector<FileFacts> facts = inspect_all(repo_path, paths, lfs_flags);

  std::vector<ChangeRow> unstaged_rows = unstaged.get();
  std::unordered_set<std::string_view> listed;
  listed.reserve(unstaged_rows.size());
  for (const auto& row : unstaged_rows) listed.insert(row.file);
  std::vector<ChangeRow> untracked_rows;
  untracked_rows.reserve(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (listed.count(paths[k]) != 0) continue;
    ChangeRow row;
    row.file = std::string(paths[k]);
    row.added = facts[k].lines;
    row.size = facts[k].size;
    row.status = '?';
    row.binary = facts[k].binary;
    row.lfs_tracked = lfs_flags[k];
    row.untracked = true;
    row.suggest_lfs = guard && row.binary && !row.lfs_tracked && row.size > threshold;
    untracked_rows.push_back(std::move(row));
  }
  const std::vector<ChangeRow> staged_rows = staged.get();

  // The answer is written as text: ten thousand rows as JSON objects cost more to build
  // and serialise than the git runs behind them.
  std::string out;
  out.reserve(64 + 128 * (staged_rows.size() + unstaged_rows.size() + untracked_rows.size()));
  out += "{\"branch\":";
  auto head = branch.get();
  append_string(out, head ? *head : std::string_view("HEAD"));
  out += ",\"recentCommits\":[";
  auto log = recent.get();
  bool first = true;
  for (std::string_view line : text::lines(log ? *log : std::string_view())) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, line);
  }
  out += "],\"staged\":";
  append_rows(out, staged_rows);
  out += ",\"unstaged\":[";
  first = true;
  for (const auto* rows : {&unstaged_rows, &untracked_rows}) {
    for (const auto& row : *rows) {
      if (!first) out.push_back(',');
      first = false;
      append_row(out, row);
    }
  }
  out += "]}";
  return raw_json(std::move(out));
}

bool exists_in(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
}

// Whether the index differs from HEAD (from nothing on an unborn branch). A failing
// question counts as "yes": the commit itself then reports what is wrong.
bool has_staged_changes(const std::string& repo_path) {
  auto run = git::run_git_full(repo_path, {"diff", "--cached", "--quiet", "--no-ext-diff"});
  if (!run) return true;
  return !run->ok;
}

Expected<void, CommandError> make_commit(const Backend& backend, const std::string& repo_path,
                                         const std::string& message, bool amend) {
  if (!amend) {
    // A merge may legitimately record HEAD's own tree, and a cherry-pick or revert is
    // concluded by git with its own wording; everything else with an unchanged index is
    // refused as git refuses it, instead of writing an empty commit.
    bool concluding = false;
    if (auto dir = backend->git_dir()) {
      concluding = exists_in(*dir, "MERGE_HEAD") || exists_in(*dir, "CHERRY_PICK_HEAD") ||
                   exists_in(*dir, "REVERT_HEAD");
    }
    if (!concluding && !has_staged_changes(repo_path)) {
      return unexpected(CommandError::structured(ErrorCode::GitFailure, "nothing to commit"));
    }
  }
  if (first_commit_hook(repo_path)) {
    // The in-process commit runs no hooks; the user's checks must not be skipped silently.
    auto r = CliBackend(repo_path).create_commit(message, amend);
    backend->invalidate_caches();
    if (!r) {
      // A missing identity comes classified; any other refusal is git's or the hook's own
      // text, which the message rules read.
      const GitError& e = r.error();
      return unexpected(e.kind() == GitErrorKind::Other ? CommandError::from_message(e.message())
                                                        : CommandError::from_git_error(e));
    }
    return {};
  }
  auto r = backend->create_commit(message, amend);
  if (!r) return unexpected(CommandError::from_git_error(r.error()));
  return {};
}

CommandResult commit_command(RepoPool& pool, const std::string& repo_path, std::string message,
                             bool amend) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main_cmd([backend = *backend, repo_path, message = std::move(message),
                            amend]() -> Expected<void, CommandError> {
    return make_commit(backend, repo_path, message, amend);
  });
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json(amend ? "Commit amended" : "Committed successfully");
}

json amend_context_from(std::string_view head, bool pushed) {
  const auto parts = text::splitn(head, std::string_view("\0", 1), 3);
  const auto part = [&](std::size_t i) {
    return i < parts.size() ? std::string(text::trim(parts[i])) : std::string();
  };
  return json{{"fullMessage", part(2)},
              {"pushed", pushed},
              {"shortHash", part(0)},
              {"subject", part(1)}};
}

CommandResult amend_context(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend]() -> Expected<json, CommandError> {
    auto head = backend->run_raw({"log", "-1", "--format=%h%x00%s%x00%B"});
    if (!head) return unexpected(CommandError::from_git_error(head.error()));
    auto ahead = backend->run_raw({"log", "@{u}..HEAD", "--oneline"});
    const bool pushed = ahead && text::trim(*ahead).empty();
    return amend_context_from(*head, pushed);
  });
}

CommandResult context_command(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend, repo_path]() -> Expected<json, CommandError> {
    return commit_context(*backend, repo_path);
  });
}

}  // namespace

json parse_numstat_with_status(std::string_view numstat_z, std::string_view name_status_z) {
  const auto statuses = nul_fields(name_status_z);
  StatusMap status_of;
  for (std::size_t i = 0; i < statuses.size();) {
    const std::string_view code = statuses[i++];
    add_status(status_of, code, statuses, i);
  }
  json rows = json::array();
  for (const ChangeRow& row : numstat_rows(nul_fields(numstat_z), 0, status_of)) {
    rows.push_back(json{{"added", row.added},
                        {"binary", row.binary},
                        {"file", row.file},
                        {"removed", row.removed},
                        {"status", std::string(1, row.status)}});
  }
  return rows;
}

bool is_binary_file(std::string_view relative, const fs::path& full) {
  if (binary_by_extension(relative)) return true;
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) return false;
  std::ifstream in(full, std::ios::binary);
  if (!in) return false;
  std::array<char, kBinarySniff> buffer{};
  in.read(buffer.data(), buffer.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  return std::find(buffer.begin(), buffer.begin() + got, '\0') != buffer.begin() + got;
}

std::uint64_t lfs_suggest_threshold(const std::optional<std::string>& setting) {
  constexpr std::uint64_t fallback = kDefaultThresholdMib * kMebibyte;
  if (!setting) return fallback;
  std::string_view digits = *setting;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t mib = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (mib > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fallback;
    mib = mib * 10 + d;
  }
  // A limit beyond the largest byte count means "never large".
  if (mib > std::numeric_limits<std::uint64_t>::max() / kMebibyte) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return mib * kMebibyte;
}

std::optional<std::string> first_commit_hook(std::string_view repo_path) {
  auto dir = git::run_git_trimmed(repo_path, {"rev-parse", "--git-path", "hooks"});
  if (!dir || dir->empty()) return std::nullopt;
  fs::path hooks(*dir);
  if (hooks.is_relative()) hooks = fs::path(std::string(repo_path)) / hooks;
  for (std::string_view name : kCommitHooks) {
    const fs::path hook = hooks / name;
    std::error_code ec;
    // git runs a hook only when it is executable.
    if (fs::is_regular_file(hook, ec) && ::access(hook.c_str(), X_OK) == 0) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

void register_commit_commands(Registry& registry) {
  register_commit_commands(registry, repo_pool());
}

void register_commit_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("get_commit_context", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return context_command(*pp, *repo);
  });
  registry.add_async("create_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    return commit_command(*pp, *repo, std::move(*message), false);
  });
  registry.add_async("amend_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    return commit_command(*pp, *repo, std::move(*message), true);
  });
  registry.add_async("get_amend_context", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return amend_context(*pp, *repo);
  });
}

}  // namespace korvane::app::commands
