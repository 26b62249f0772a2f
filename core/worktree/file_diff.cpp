#include "core/worktree/file_diff.hpp"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_text.hpp"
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

class FileDiff {
 public:
  FileDiff(const GitBackend& git, const Request& req)
      : git_(git), req_(req), unified_("-U" + std::to_string(req.context_lines)) {}

  Text text() const {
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
    if (out && out->size() > limits().answer_bytes) {
      return too_large_diff(rename ? rename->new_path : req_.file, false, "100644");
    }
    return out;
  }

 private:
  // Every diff of the request: its context size and white-space options.
  git::Command diff(std::initializer_list<std::string_view> flags) const {
    git::Command command{"diff"};
    command.config("core.bigFileThreshold", std::to_string(limits().file_bytes));
    command.flags(flags).flag(unified_);
    if (req_.ignore_whitespace) command.flag("-w");
    if (req_.ignore_blank_lines) command.flag("--ignore-blank-lines");
    return command;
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

  Text commit_mode(const std::string& rev, const std::optional<RenameEntry>& rename) const {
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
    if (has_parent) return run(diff({"-M"}).arg(base).arg(id).path(req_.file));
    if (too_large_object(id + ":" + req_.file)) return too_large_diff(req_.file, true, "100644");
    auto shown = run(git::Command{"show"}.arg(id + ":" + req_.file));
    if (!shown) return unexpected(std::move(shown).error());
    return synthetic_new_file_diff(req_.file, *shown);
  }

  Text staged_mode(const std::optional<RenameEntry>& rename) const {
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
    auto first = run(diff({"--cached", "-M10%", "-C", "-C"}).path(req_.file));
    if (!first || !blank(*first)) return first;
    // A blank diff against HEAD means "unchanged", except on an unborn branch, where the
    // index is compared with the empty tree.
    if (succeeds(git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).arg("HEAD^{commit}"))) {
      return first;
    }
    auto whole = run(diff({"--cached", "-M"}).arg(kEmptyTree).path(req_.file));
    if (whole && !blank(*whole)) return std::move(*whole);
    return first;
  }

  Text worktree_mode(const std::optional<RenameEntry>& rename) const {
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
    auto first = run(diff({"-M10%", "-C", "-C"}).path(req_.file));
    if (!first || !blank(*first)) return first;
    // Untracked files have no diff: show them as new, from disk, never through a link.
    const auto kind = worktree::entry_kind(req_.repo_path, req_.file);
    if (kind != worktree::EntryKind::Regular && kind != worktree::EntryKind::Symlink) return first;
    if (succeeds(git::Command{"ls-files"}.flag("--error-unmatch").path(req_.file))) return first;
    if (worktree_size(req_.file) > limits().file_bytes) {
      return too_large_diff(req_.file, true, mode_of(kind));
    }
    auto entry = worktree::read_entry(req_.repo_path, req_.file);
    if (!entry || !text::is_valid_utf8(entry->content)) return first;
    return synthetic_new_file_diff(req_.file, entry->content, mode_of(entry->kind));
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
};

}  // namespace

Limits limits() {
  if (!g_test_limits_set.load()) return Limits{};
  return Limits{g_test_file_bytes.load(), g_test_answer_bytes.load()};
}

LimitsForTests::LimitsForTests(Limits limits) {
  g_test_file_bytes.store(limits.file_bytes);
  g_test_answer_bytes.store(limits.answer_bytes);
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
  return FileDiff(backend, request).text();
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
