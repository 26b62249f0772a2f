#include "core/worktree/file_diff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_text.hpp"
#include "core/worktree/diff_spool.hpp"
#include "core/worktree/worktree_path.hpp"

namespace korvane::file_diff {

namespace {

// git's id of the tree without entries: the "before" side where there is no parent.
constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
// Old and new path of a rename entry are joined by " → " (U+2192 between blanks).
constexpr std::string_view kRenameSeparator = " \xE2\x86\x92 ";

using Text = GitResult<std::string>;

std::atomic<bool> g_test_limits_set{false};
std::atomic<std::uint64_t> g_test_file_bytes{0};
std::atomic<std::size_t> g_test_answer_bytes{0};
std::atomic<std::size_t> g_test_page_bytes{0};

// What a copy's new path holds, and the file mode to show it with.
struct CopyContent {
  std::string text;
  std::string_view mode;
};

struct RenameEntry {
  std::string old_path;
  std::string new_path;
};

std::optional<RenameEntry> split_rename(std::string_view file) {
  if (file.find(kRenameSeparator) == std::string_view::npos) return std::nullopt;
  const auto pieces = text::split(file, kRenameSeparator);
  return RenameEntry{std::string(text::trim(pieces[0])), std::string(text::trim(pieces[1]))};
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// A path or revision that is not handed to git.
Unexpected<GitError> refusal(std::string message) {
  return unexpected(GitError::other(std::move(message)));
}

std::string_view mode_of(worktree::EntryKind kind) {
  return kind == worktree::EntryKind::Symlink ? "120000" : "100644";
}

// Counts a diff's rows as they stream past, without holding them: lines before the first
// hunk header make no row, and empty lines at the very end make none either.
class RowCounter {
 public:
  void feed(std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t nl = piece.find('\n');
      const std::string_view part = piece.substr(0, nl);
      if (prefix_.size() < 4) prefix_.append(part.substr(0, 4 - prefix_.size()));
      if (!part.empty()) last_ = part.back();
      length_ += part.size();
      if (nl == std::string_view::npos) return;
      end_line(true);
      piece.remove_prefix(nl + 1);
    }
  }

  LargeDiff finish(std::uint64_t bytes) {
    if (length_ > 0) end_line(false);
    counts_.diff_bytes = bytes;
    counts_.show_both_gutters = old_seen_ && new_seen_;
    return counts_;
  }

 private:
  void end_line(bool newline) {
    const std::string_view p = prefix_;
    // A "\r" right before the "\n" is not part of the line.
    const bool empty = length_ == 0 || (newline && length_ == 1 && last_ == '\r');
    if (!body_ && p.starts_with("@@")) body_ = true;
    if (body_) {
      if (empty) {
        ++trailing_empty_;
      } else {
        // Empty lines inside the body are context rows.
        counts_.rows += trailing_empty_ + 1;
        if (trailing_empty_ > 0) old_seen_ = new_seen_ = true;
        trailing_empty_ = 0;
        if (p.starts_with("@@ -")) {
          ++counts_.hunks;
        } else if (p.starts_with("\\ ")) {
        } else if (p.starts_with("-")) {
          ++counts_.removed;
          old_seen_ = true;
        } else if (p.starts_with("+")) {
          ++counts_.added;
          new_seen_ = true;
        } else {
          old_seen_ = new_seen_ = true;
        }
      }
    }
    prefix_.clear();
    length_ = 0;
    last_ = 0;
  }

  LargeDiff counts_;
  std::string prefix_;  // the line's first bytes, all a row's kind depends on
  std::size_t length_ = 0;
  char last_ = 0;
  bool body_ = false;
  std::uint64_t trailing_empty_ = 0;
  bool old_seen_ = false;
  bool new_seen_ = false;
};

// Takes a diff's text as it is produced and keeps what the answer needs: the whole text
// while it stays within the answer limit, else its header and its counts; or, for a page,
// the whole lines from an offset on, about a page's worth. Never holds more than a limit.
// A page's collector may also hand every byte to a spool, and then wants the text to its end;
// a whole one given a store spills the text into a spool of it once it passes the answer limit.
class Collector {
 public:
  static Collector whole(const SpoolStore* spill_to = nullptr) {
    Collector c(std::nullopt, nullptr);
    c.spill_to_ = spill_to;
    return c;
  }
  static Collector page(std::uint64_t offset, SpoolWriter* spool = nullptr) {
    return Collector(offset, spool);
  }

  // False: the rest is not needed (a page is full).
  bool take(std::string_view piece) {
    if (!nonblank_) nonblank_ = !blank(piece);
    const std::uint64_t at = seen_;
    seen_ += piece.size();
    if (page_from_) {
      const bool more = take_page(piece, at);
      const bool spooling = spool_ != nullptr && spool_->append(piece);
      return more || spooling;
    }
    counter_.feed(piece);
    if (over_) {
      if (spill_) spill_->append(piece);
      return true;
    }
    if (kept_.size() + piece.size() <= limits().answer_bytes) {
      kept_.append(piece);
      return true;
    }
    // Past the limit: only the lines before the first hunk stay. Until now everything was
    // kept, so a spill begins with all of it.
    over_ = true;
    if (spill_to_ != nullptr && (spill_ = spill_to_->create())) {
      spill_->append(kept_);
      spill_->append(piece);
    }
    kept_.append(piece.substr(0, limits().answer_bytes));
    const std::size_t hunk = kept_.starts_with("@@") ? 0 : kept_.find("\n@@");
    kept_.resize(hunk == std::string::npos ? std::min(kept_.size(), limits().answer_bytes)
                 : hunk == 0                ? 0
                                            : hunk + 1);
    kept_.shrink_to_fit();
    return true;
  }

  // Forgets what was taken, for another run of the same request.
  void restart() {
    if (spool_ != nullptr) spool_->reset();
    const SpoolStore* spill_to = spill_to_;
    *this = Collector(page_from_, spool_);
    spill_to_ = spill_to;
  }
  // For a page read from a text that begins at `offset` rather than at 0.
  void resume_at(std::uint64_t offset) { seen_ = offset; }

  // Whether everything taken so far was white space (git's "no diff").
  bool blank_so_far() const { return !nonblank_; }
  std::string text() { return git::as_text(std::move(kept_)); }
  std::optional<LargeDiff> large() {
    if (!over_) return std::nullopt;
    return counter_.finish(seen_);
  }
  std::optional<std::uint64_t> next() const { return next_; }
  // The whole text of a diff past the answer limit, when it could be spilled.
  std::optional<SpoolWriter> take_spill() { return std::exchange(spill_, std::nullopt); }

 private:
  Collector(std::optional<std::uint64_t> page_from, SpoolWriter* spool)
      : page_from_(page_from), spool_(spool) {}

  static bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
  }

  bool take_page(std::string_view piece, std::uint64_t at) {
    if (next_) return false;
    if (full_) {
      // A byte past a full page: there is a next one.
      if (!piece.empty()) next_ = *page_from_ + kept_.size();
      return !next_;
    }
    if (seen_ <= *page_from_) return true;
    if (at < *page_from_) piece.remove_prefix(*page_from_ - at);
    if (kept_.size() + piece.size() < limits().page_bytes) {
      kept_.append(piece);
      return true;
    }
    // Full: the page ends with the line it is in.
    const std::size_t room = limits().page_bytes > kept_.size() ? limits().page_bytes - kept_.size() : 0;
    const std::size_t nl = piece.find('\n', room == 0 ? 0 : room - 1);
    if (nl == std::string_view::npos) {
      kept_.append(piece);
      return true;
    }
    kept_.append(piece.substr(0, nl + 1));
    full_ = true;
    // A page that ends where the text ends has no next; whether more follows shows with
    // the next byte, which may come in a later piece.
    if (nl + 1 < piece.size()) next_ = *page_from_ + kept_.size();
    return !next_;
  }

  std::optional<std::uint64_t> page_from_;
  SpoolWriter* spool_ = nullptr;
  const SpoolStore* spill_to_ = nullptr;
  std::optional<SpoolWriter> spill_;
  std::string kept_;
  std::uint64_t seen_ = 0;
  bool nonblank_ = false;
  bool over_ = false;
  bool full_ = false;
  RowCounter counter_;
  std::optional<std::uint64_t> next_;
};

// Hands a file's content to `sink` as the all-added diff synthetic_new_file_diff makes of
// it, without holding the content: `read` is called twice with a consumer of its pieces,
// once to count the lines for the hunk header and once to write them; a consumer answering
// false asks it to stop.
template <class Read>
void stream_new_file_diff(std::string_view path, std::string_view mode, Read read,
                          const std::function<bool(std::string_view)>& sink) {
  std::uint64_t lines = 0;
  bool open_line = false;
  read([&](std::string_view piece) {
    for (char c : piece) {
      if (c == '\n') ++lines;
    }
    if (!piece.empty()) open_line = piece.back() != '\n';
    return true;
  });
  if (open_line) ++lines;
  std::string head = "diff --git a/";
  head.append(path).append(" b/").append(path).append("\n");
  head.append("new file mode ").append(mode).append("\n");
  head.append("--- /dev/null\n+++ b/").append(path).append("\n");
  head.append("@@ -0,0 +1,").append(std::to_string(lines)).append(" @@\n");
  if (!sink(head)) return;

  bool line_start = true;
  bool held_cr = false;  // a "\r" at a piece's end, kept until the next byte shows its role
  bool going = true;
  std::string out;
  read([&](std::string_view piece) {
    out.clear();
    for (std::size_t i = 0; i < piece.size();) {
      if (held_cr) {
        held_cr = false;
        if (piece[i] != '\n') out.push_back('\r');
      }
      if (line_start) {
        out.push_back('+');
        line_start = false;
      }
      const std::size_t nl = piece.find('\n', i);
      const std::size_t end = nl == std::string_view::npos ? piece.size() : nl;
      std::string_view part = piece.substr(i, end - i);
      if (nl == std::string_view::npos && part.ends_with('\r')) {
        part.remove_suffix(1);
        held_cr = true;
      } else if (nl != std::string_view::npos && part.ends_with('\r')) {
        part.remove_suffix(1);
      }
      out.append(part);
      if (nl == std::string_view::npos) break;
      out.push_back('\n');
      line_start = true;
      i = nl + 1;
    }
    going = sink(out);
    return going;
  });
  if (!going) return;
  if (held_cr) {
    // A last "\r" without "\n" after it stays, as the line model keeps it.
    sink("\r\n");
  } else if (!line_start) {
    sink("\n");
  }
}

// Whether a content's first bytes mark it binary, as git decides for a diff.
bool looks_binary(std::string_view head) {
  return head.substr(0, 8000).find('\0') != std::string_view::npos;
}

class FileDiff {
 public:
  FileDiff(const GitBackend& git, const Request& req, Collector collector)
      : git_(git), req_(req), unified_("-U" + std::to_string(req.context_lines)),
        collector_(std::move(collector)) {}

  // The diff through the collector: the answer's text, whole or a page of it.
  Text text() {
    const auto rename = split_rename(req_.file);
    if (rename) {
      for (const std::string* p : {&rename->old_path, &rename->new_path}) {
        if (auto refused = worktree::check_path(*p)) return refusal(*refused);
      }
    } else if (auto refused = worktree::check_path(req_.file)) {
      return refusal(*refused);
    }
    Text out = req_.commit ? commit_mode(*req_.commit, rename)
               : req_.staged ? staged_mode(rename)
                             : worktree_mode(rename);
    // A rename's section is cut from a diff of the whole tree and is not streamed.
    if (rename && out && out->size() > limits().answer_bytes) {
      return too_large_diff(rename->new_path, false, "100644");
    }
    return out;
  }

  Collector& collector() { return collector_; }

  // Each side's size, for the large form: the old and new object of the diff shown.
  std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> sizes() const {
    const std::string& f = req_.file;
    if (req_.commit) {
      auto id = run(git::Command{"rev-parse"}.flag("--verify").end_of_options().arg(*req_.commit + "^{commit}"));
      if (!id) return {};
      const std::string c(text::trim(*id));
      return {object_size(git_, c + "^:" + f), object_size(git_, c + ":" + f)};
    }
    if (req_.staged) return {object_size(git_, "HEAD:" + f), object_size(git_, ":0:" + f)};
    std::optional<std::uint64_t> now;
    if (worktree::entry_kind(req_.repo_path, f) != worktree::EntryKind::Missing) now = worktree_size(f);
    return {object_size(git_, ":0:" + f), now};
  }

 private:
  // Every diff of the request: its context size and white-space options.
  git::Command diff(std::initializer_list<std::string_view> flags) const {
    git::Command command{"diff"};
    command.flags(flags).flag(unified_);
    if (req_.ignore_whitespace) command.flag("-w");
    if (req_.ignore_blank_lines) command.flag("--ignore-blank-lines");
    return command;
  }

  // A diff of the one file asked for, through the collector.
  Text run_diff(const git::Command& command) {
    collector_.restart();
    git::RunOptions options;
    options.on_stdout = [this](std::string_view piece) { return collector_.take(piece); };
    auto ran = git_.run(command, options);
    if (!ran) return unexpected(std::move(ran).error());
    return collector_.text();
  }

  // A new file's all-added diff, through the collector; `read` as stream_new_file_diff's.
  template <class Read>
  Text run_new_file(const std::string& path, std::string_view mode, Read read) {
    collector_.restart();
    stream_new_file_diff(path, mode, read, [this](std::string_view piece) { return collector_.take(piece); });
    return collector_.text();
  }

  Text run(const git::Command& command) const {
    auto out = git_.output(command);
    if (!out) return unexpected(std::move(out).error());
    return git::as_text(std::move(*out));
  }

  bool succeeds(const git::Command& command) const { return git_.run(command).has_value(); }

  // Whether the object `spec` ("rev:path") is larger than a diff shows; asked before the
  // object is read.
  bool too_large_object(const std::string& spec) const {
    const auto size = object_size(git_, spec);
    return size && *size > limits().file_bytes;
  }

  // The object `spec` ("rev:path") as text; none when git cannot show it.
  std::optional<std::string> show(const std::string& spec) const {
    auto shown = run(git::Command{"show"}.arg(spec));
    if (!shown) return std::nullopt;
    return std::move(*shown);
  }

  // The rename or copy `entry`, from the section git prints for the pair in `rename_diff`;
  // a copy without changes is shown as its new file (from `copy_source`); without a
  // section, the diff of the new path alone.
  template <class CopySource>
  Text rename_procedure(const RenameEntry& entry, const git::Command& rename_diff,
                        CopySource copy_source, const git::Command& fallback) const {
    if (auto all = run(rename_diff)) {
      if (auto section = extract_diff_section(*all, entry.old_path, entry.new_path)) {
        if (text::contains(*section, "copy from") && !text::contains(*section, "\n@@")) {
          if (std::optional<CopyContent> copy = copy_source(); copy && !blank(copy->text)) {
            return synthetic_new_file_diff(entry.new_path, copy->text, copy->mode);
          }
        }
        return std::move(*section);
      }
    }
    return run(fallback);
  }

  Text commit_mode(const std::string& rev, const std::optional<RenameEntry>& rename) {
    // Only the resolved id reaches the diff and show runs: a revision can never be read
    // as an option or a path there.
    if (auto refused = git::check_revision(rev)) return refusal(*refused);
    auto resolved =
        run(git::Command{"rev-parse"}.flag("--verify").end_of_options().arg(rev + "^{commit}"));
    if (!resolved) return unexpected(std::move(resolved).error());
    const std::string id(text::trim(*resolved));
    const bool has_parent =
        succeeds(git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).arg(id + "^"));
    const std::string base = has_parent ? id + "^" : std::string(kEmptyTree);

    if (rename) {
      const std::string& n = rename->new_path;
      return rename_procedure(
          *rename, diff({"-M10%"}).arg(base).arg(id),
          [&]() -> std::optional<CopyContent> {
            if (too_large_object(id + ":" + n)) return std::nullopt;
            auto shown = show(id + ":" + n);
            if (!shown) return std::nullopt;
            return CopyContent{std::move(*shown), "100644"};
          },
          diff({}).arg(base).arg(id).path(n));
    }
    if (has_parent) return run_diff(diff({"-M"}).arg(base).arg(id).path(req_.file));
    const std::string spec = id + ":" + req_.file;
    if (!too_large_object(spec)) {
      auto shown = run(git::Command{"show"}.arg(spec));
      if (!shown) return unexpected(std::move(shown).error());
      return run_new_file(req_.file, "100644", [&](auto&& consume) { consume(*shown); });
    }
    // Too large to hold: streamed twice from git, unless it is binary.
    std::string head;
    git::RunOptions first;
    first.on_stdout = [&](std::string_view piece) {
      head.append(piece.substr(0, 8000 - head.size()));
      return head.size() < 8000;
    };
    if (auto ran = git_.run(git::Command{"show"}.arg(spec), first); !ran) {
      return unexpected(std::move(ran).error());
    }
    if (looks_binary(head)) return too_large_diff(req_.file, true, "100644");
    return run_new_file(req_.file, "100644", [&](auto&& consume) {
      git::RunOptions options;
      options.on_stdout = [&](std::string_view piece) { return consume(piece); };
      (void)git_.run(git::Command{"show"}.arg(spec), options);
    });
  }

  Text staged_mode(const std::optional<RenameEntry>& rename) {
    if (rename) {
      const std::string& n = rename->new_path;
      return rename_procedure(
          *rename, diff({"--cached", "-M10%", "-C", "-C"}),
          [&]() -> std::optional<CopyContent> {
            // Stage 0 spelled out: a name such as "1:x" must not pick another stage.
            if (too_large_object(":0:" + n)) return std::nullopt;
            auto shown = show(":0:" + n);
            if (!shown) return std::nullopt;
            return CopyContent{std::move(*shown), "100644"};
          },
          diff({"--cached"}).path(n));
    }
    auto first = run_diff(diff({"--cached", "-M10%", "-C", "-C"}).path(req_.file));
    if (!first || !collector_.blank_so_far()) return first;
    // A blank diff against HEAD means "unchanged", except on an unborn branch, where the
    // index is compared with the empty tree.
    if (succeeds(git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).arg("HEAD^{commit}"))) {
      return first;
    }
    auto whole = run_diff(diff({"--cached", "-M"}).arg(kEmptyTree).path(req_.file));
    return whole ? std::move(whole) : std::move(first);
  }

  Text worktree_mode(const std::optional<RenameEntry>& rename) {
    if (rename) {
      const std::string& n = rename->new_path;
      return rename_procedure(
          *rename, diff({"-M10%", "-C", "-C"}),
          [&]() -> std::optional<CopyContent> {
            if (worktree_size(n) > limits().file_bytes) return std::nullopt;
            auto entry = worktree::read_entry(req_.repo_path, n);
            if (!entry || !text::is_valid_utf8(entry->content)) return std::nullopt;
            return CopyContent{std::move(entry->content), mode_of(entry->kind)};
          },
          diff({}).path(n));
    }
    auto first = run_diff(diff({"-M10%", "-C", "-C"}).path(req_.file));
    if (!first || !collector_.blank_so_far()) return first;
    // Untracked files have no diff: show them as new, from disk, never through a link.
    const auto kind = worktree::entry_kind(req_.repo_path, req_.file);
    if (kind != worktree::EntryKind::Regular && kind != worktree::EntryKind::Symlink) return first;
    if (succeeds(git::Command{"ls-files"}.flag("--error-unmatch").path(req_.file))) return first;
    if (kind == worktree::EntryKind::Regular && worktree_size(req_.file) > limits().file_bytes) {
      return large_untracked(kind);
    }
    auto entry = worktree::read_entry(req_.repo_path, req_.file);
    if (!entry || !text::is_valid_utf8(entry->content)) return first;
    return run_new_file(req_.file, mode_of(entry->kind),
                        [&](auto&& consume) { consume(entry->content); });
  }

  // An untracked file too large to hold, read in pieces twice, never through a link.
  Text large_untracked(worktree::EntryKind kind) {
    const auto full = std::filesystem::path(req_.repo_path) / req_.file;
    const auto read = [&](auto&& consume) {
      const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return;
      std::vector<char> buffer(1u << 16);
      for (;;) {
        const ::ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0 || !consume(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
      }
      ::close(fd);
    };
    std::string head;
    read([&](std::string_view piece) {
      head.append(piece.substr(0, 8000 - head.size()));
      return head.size() < 8000;
    });
    if (looks_binary(head)) return too_large_diff(req_.file, true, mode_of(kind));
    return run_new_file(req_.file, mode_of(kind), read);
  }

  // The size of the entry at `rel` in the work tree, the entry itself (never a link's
  // target); 0 when there is none.
  std::uint64_t worktree_size(const std::string& rel) const {
    struct stat st {};
    if (::lstat((std::filesystem::path(req_.repo_path) / rel).c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

  const GitBackend& git_;
  const Request& req_;
  std::string unified_;
  Collector collector_;
};

// Names a request's text among the spools: every field that changes what git prints.
std::string spool_key(const Request& r) {
  std::string key;
  for (const std::string& part : {r.repo_path, r.file, r.commit.value_or("")}) {
    key.append(part).push_back('\0');
  }
  key.push_back(r.commit ? 'c' : r.staged ? 's' : 'w');
  key.append(std::to_string(r.context_lines));
  key.push_back(r.ignore_whitespace ? 'w' : '-');
  key.push_back(r.ignore_blank_lines ? 'b' : '-');
  return key;
}

// An object id written out in full, which names the same commit for as long as it exists.
bool full_object_id(std::string_view rev) {
  return (rev.size() == 40 || rev.size() == 64) &&
         std::ranges::all_of(rev, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The first line of a small file (HEAD): none when it cannot be read.
std::optional<std::string> first_line(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  char buffer[512];
  const ::ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  const std::string_view got(buffer, static_cast<std::size_t>(n));
  return std::string(text::trim(got.substr(0, got.find('\n'))));
}

// What the text of `r` depends on: the index, HEAD and the branch it names, the refs and
// the configuration, and for the work tree's diff the file itself; for a commit's diff
// named by its full id, only the configuration. None for a text that is not spooled: a
// rename's section (read whole, never paged) or a revision that may come to name another
// commit.
std::optional<Witness> witness_of(const GitBackend& backend, const Request& r) {
  if (split_rename(r.file) || worktree::check_path(r.file)) return std::nullopt;
  if (r.commit && !full_object_id(*r.commit)) return std::nullopt;
  auto git_dir = backend.git_dir();
  auto common_dir = backend.git_common_dir();
  if (!git_dir || !common_dir) return std::nullopt;
  const std::filesystem::path repo(r.repo_path);
  const std::filesystem::path git = git_dir->is_absolute() ? *git_dir : repo / *git_dir;
  const std::filesystem::path common = common_dir->is_absolute() ? *common_dir : repo / *common_dir;
  Witness w;
  w.files.push_back(stamp(common / "config"));
  if (r.commit) return w;
  auto head = first_line(git / "HEAD");
  if (!head) return std::nullopt;
  w.head = std::move(*head);
  w.files.push_back(stamp(git / "index"));
  w.files.push_back(stamp(common / "packed-refs"));
  w.files.push_back(stamp(common / "reftable" / "tables.list"));
  if (std::string_view ref = w.head; ref.starts_with("ref: refs/")) {
    ref.remove_prefix(5);
    if (ref.find("..") != std::string_view::npos) return std::nullopt;
    w.files.push_back(stamp(common / ref));
  }
  if (!r.staged) w.files.push_back(stamp(repo / r.file));
  return w;
}

// The page at `offset` of a spooled text, as a fresh run of git would answer it; none when
// the spool cannot be read.
std::optional<Page> page_of(const Spool& spool, std::uint64_t offset) {
  Collector page = Collector::page(offset);
  page.resume_at(offset);
  if (!spool.read(offset, [&](std::string_view piece) { return page.take(piece); })) {
    return std::nullopt;
  }
  return Page{page.text(), page.next()};
}

}  // namespace

Limits limits() {
  if (!g_test_limits_set.load()) return Limits{};
  return Limits{g_test_file_bytes.load(), g_test_answer_bytes.load(), g_test_page_bytes.load()};
}

LimitsForTests::LimitsForTests(Limits limits) {
  g_test_file_bytes.store(limits.file_bytes);
  g_test_answer_bytes.store(limits.answer_bytes);
  g_test_page_bytes.store(limits.page_bytes);
  g_test_limits_set.store(true);
}

LimitsForTests::~LimitsForTests() { g_test_limits_set.store(false); }

std::string too_large_diff(std::string_view path, bool new_file, std::string_view mode) {
  std::string out = "diff --git a/";
  out.append(path).append(" b/").append(path).append("\n");
  if (new_file) {
    out.append("new file mode ").append(mode).append("\n");
    out.append("Binary files /dev/null and b/").append(path).append(" differ\n");
  } else {
    out.append("Binary files a/").append(path).append(" and b/").append(path).append(" differ\n");
  }
  return out;
}

std::optional<std::uint64_t> object_size(const GitBackend& backend, const std::string& spec) {
  git::RunOptions options;
  options.accept = {0, 128};  // 128: no such object, which is an answer here
  auto out = backend.run(git::Command{"cat-file"}.flag("-s").arg(spec), options);
  if (!out || out->exit_code != 0) return std::nullopt;
  return text::parse_u64(text::trim(out->out));
}

GitResult<std::optional<std::string>> capped_output(const GitBackend& backend,
                                                    const git::Command& command,
                                                    std::size_t cap) {
  std::string kept;
  bool over = false;
  git::RunOptions options;
  options.on_stdout = [&](std::string_view piece) {
    if (piece.size() > cap - kept.size()) {
      over = true;
      return false;
    }
    kept.append(piece);
    return true;
  };
  auto ran = backend.run(command, options);
  if (!ran) return unexpected(std::move(ran).error());
  if (over) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(kept)};
}

GitResult<std::string> diff_text(const GitBackend& backend, const Request& request) {
  return FileDiff(backend, request, Collector::whole()).text();
}

GitResult<Diff> diff(const GitBackend& backend, const Request& request) {
  FileDiff file(backend, request, Collector::whole());
  auto text = file.text();
  if (!text) return unexpected(std::move(text).error());
  Diff out{std::move(*text), file.collector().large()};
  if (out.large) std::tie(out.large->old_bytes, out.large->new_bytes) = file.sizes();
  return out;
}

GitResult<Diff> diff(const GitBackend& backend, const Request& request, SpoolStore& spools) {
  const std::string key = spool_key(request);
  const std::optional<Witness> before = witness_of(backend, request);
  const bool spill = before && settled(*before, std::chrono::system_clock::now());
  FileDiff file(backend, request, Collector::whole(spill ? &spools : nullptr));
  auto text = file.text();
  if (!text) return unexpected(std::move(text).error());
  Diff out{std::move(*text), file.collector().large()};
  if (!out.large) return out;
  // The text went by once to be counted; kept, its pages need no second run of git. Only
  // when the spool holds every byte counted (it is the text the pages give) and nothing
  // changed while git ran.
  std::optional<SpoolWriter> spilled = file.collector().take_spill();
  if (spilled && spilled->ok() && spilled->size() == out.large->diff_bytes &&
      witness_of(backend, request) == before) {
    spools.keep(key, *before, std::move(*spilled).finish(), /*opens_load=*/true);
  } else {
    spools.drop(key);
  }
  std::tie(out.large->old_bytes, out.large->new_bytes) = file.sizes();
  return out;
}

GitResult<Page> diff_page(const GitBackend& backend, const Request& request, std::uint64_t offset) {
  FileDiff file(backend, request, Collector::page(offset));
  auto text = file.text();
  if (!text) return unexpected(std::move(text).error());
  return Page{std::move(*text), file.collector().next()};
}

GitResult<Page> diff_page(const GitBackend& backend, const Request& request, std::uint64_t offset,
                          SpoolStore& spools) {
  const std::string key = spool_key(request);
  const std::optional<Witness> before = witness_of(backend, request);
  // A load of the whole text begins with a fresh run of git: the first page reads the spool
  // of the large answer that began the load, once; asked for again, it runs git itself.
  if (before) {
    if (const auto kept = offset > 0 ? spools.find(key, *before) : spools.take_opening(key, *before)) {
      if (auto page = page_of(*kept, offset)) return std::move(*page);
    }
  }
  spools.drop(key);
  std::optional<SpoolWriter> writer;
  if (before && settled(*before, std::chrono::system_clock::now())) writer = spools.create();
  FileDiff file(backend, request, Collector::page(offset, writer ? &*writer : nullptr));
  auto text = file.text();
  if (!text) return unexpected(std::move(text).error());
  Page page{std::move(*text), file.collector().next()};
  // Kept only when more pages follow, nothing changed while git ran, and the spool holds
  // what this page answers where it answers it (a text made without git, such as the card
  // of a binary file, is not the spool's).
  if (writer && writer->ok() && page.next && witness_of(backend, request) == before) {
    auto spool = std::move(*writer).finish();
    if (spool->holds_at(offset, page.text)) spools.keep(key, *before, std::move(spool));
  }
  return page;
}

std::optional<std::string> extract_diff_section(std::string_view diff_output,
                                                std::string_view old_path,
                                                std::string_view new_path) {
  const auto header = [](std::string_view a, std::string_view b) {
    std::string h = "diff --git a/";
    h.append(a).append(" b/").append(b);
    return h;
  };
  std::size_t start = diff_output.find(header(old_path, new_path));
  if (start == std::string_view::npos) start = diff_output.find(header(new_path, new_path));
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t next = diff_output.find("\ndiff --git ", start);
  const std::size_t end = next == std::string_view::npos ? diff_output.size() : next + 1;
  const std::string_view section = text::trim_end(diff_output.substr(start, end - start));
  if (section.empty()) return std::nullopt;
  return std::string(section);
}

std::string synthetic_new_file_diff(std::string_view path, std::string_view content,
                                    std::string_view mode) {
  const std::vector<std::string_view> lines = text::lines(content);
  std::string out;
  out.reserve(content.size() + lines.size() + 2 * path.size() + 96);
  out.append("diff --git a/").append(path).append(" b/").append(path).append("\n");
  out.append("new file mode ").append(mode).append("\n");
  out.append("--- /dev/null\n");
  out.append("+++ b/").append(path).append("\n");
  out.append("@@ -0,0 +1,").append(std::to_string(lines.size())).append(" @@\n");
  for (std::string_view line : lines) out.append("+").append(line).append("\n");
  return out;
}

}  // namespace korvane::file_diff
