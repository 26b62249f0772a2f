#include "app/commands/diff.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/diff_parser.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/git_args.hpp"
#include "core/git_backend.hpp"
#include "core/text.hpp"
#include "core/worktree_path.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// git's id of the tree without entries: the "before" side where there is no parent.
constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
// Old and new path of a rename entry are joined by " → " (U+2192 between blanks).
constexpr std::string_view kRenameSeparator = " \xE2\x86\x92 ";

using Text = Expected<std::string, CommandError>;
using GitArgs = std::vector<std::string>;

struct Request {
  std::string repo_path;
  std::string file;
  bool staged = false;
  std::optional<std::string> commit;
  std::uint32_t context_lines = 3;
  bool ignore_whitespace = false;
  bool ignore_blank_lines = false;
};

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

// A failed git run reaches the page with the code its message reads as.
CommandError failure(const GitError& error) { return CommandError::from_message(error.message()); }

// A path or revision the command will not hand to git. Built directly: read by the message
// rules, the code would depend on the name ("x.git" would read as a git failure).
CommandError refusal(std::string message) {
  return CommandError::structured(ErrorCode::Internal, std::move(message));
}

std::string_view mode_of(worktree::EntryKind kind) {
  return kind == worktree::EntryKind::Symlink ? "120000" : "100644";
}

class FileDiff {
 public:
  FileDiff(const GitBackend& git, const Request& req)
      : git_(git), req_(req), unified_("-U" + std::to_string(req.context_lines)) {
    if (req.ignore_whitespace) extra_.emplace_back("-w");
    if (req.ignore_blank_lines) extra_.emplace_back("--ignore-blank-lines");
  }

  // The raw diff text of the request.
  Text raw() const {
    const auto rename = split_rename(req_.file);
    if (rename) {
      for (const std::string* p : {&rename->old_path, &rename->new_path}) {
        if (auto refused = worktree::check_path(*p)) {
          return unexpected(refusal(*refused));
        }
      }
    } else if (auto refused = worktree::check_path(req_.file)) {
      return unexpected(refusal(*refused));
    }
    if (req_.commit) return commit_mode(*req_.commit, rename);
    if (req_.staged) return staged_mode(rename);
    return worktree_mode(rename);
  }

 private:
  // Every diff: the white-space options go before the first "--", else at the end.
  GitResult<std::string> diff(GitArgs args) const {
    auto at = args.end();
    for (auto it = args.begin(); it != args.end(); ++it) {
      if (*it == "--") {
        at = it;
        break;
      }
    }
    args.insert(at, extra_.begin(), extra_.end());
    return git_.run_raw_untrimmed(args);
  }

  Text must(GitResult<std::string> run) const {
    if (!run) return unexpected(failure(run.error()));
    return std::move(*run);
  }

  // The rename or copy `entry`, from the section git prints for the pair in `rename_diff`;
  // a copy without changes is shown as its new file (from `copy_source`); without a
  // section, the diff of the new path alone.
  template <class CopySource>
  Text rename_procedure(const RenameEntry& entry, GitArgs rename_diff, CopySource copy_source,
                        GitArgs fallback) const {
    if (auto all = diff(std::move(rename_diff))) {
      if (auto section = extract_diff_section(*all, entry.old_path, entry.new_path)) {
        if (text::contains(*section, "copy from") && !text::contains(*section, "\n@@")) {
          if (std::optional<CopyContent> copy = copy_source(); copy && !blank(copy->text)) {
            return synthetic_new_file_diff(entry.new_path, copy->text, copy->mode);
          }
        }
        return std::move(*section);
      }
    }
    return must(diff(std::move(fallback)));
  }

  Text commit_mode(const std::string& rev, const std::optional<RenameEntry>& rename) const {
    // Only the resolved id reaches the diff and show runs: a revision can never be read
    // as an option or a path there.
    if (auto refused = git::check_revision(rev)) return unexpected(refusal(*refused));
    auto resolved = git_.run_raw(
        {"rev-parse", "--verify", std::string(git::kEndOfOptions), rev + "^{commit}"});
    if (!resolved) return unexpected(failure(resolved.error()));
    const std::string id(text::trim(*resolved));
    const bool has_parent =
        git_.run_raw({"rev-parse", "--verify", "--quiet", id + "^"}).has_value();
    const std::string base = has_parent ? id + "^" : std::string(kEmptyTree);

    if (rename) {
      const std::string& n = rename->new_path;
      return rename_procedure(
          *rename, {"diff", "-M10%", unified_, base, id},
          [&]() -> std::optional<CopyContent> {
            auto shown = git_.run_raw_untrimmed({"show", id + ":" + n});
            if (!shown) return std::nullopt;
            return CopyContent{std::move(*shown), "100644"};
          },
          {"diff", unified_, base, id, "--", worktree::literal_pathspec(n)});
    }
    if (has_parent) {
      return must(
          diff({"diff", "-M", unified_, base, id, "--", worktree::literal_pathspec(req_.file)}));
    }
    auto shown = git_.run_raw_untrimmed({"show", id + ":" + req_.file});
    if (!shown) return unexpected(failure(shown.error()));
    return synthetic_new_file_diff(req_.file, *shown);
  }

  Text staged_mode(const std::optional<RenameEntry>& rename) const {
    if (rename) {
      const std::string& n = rename->new_path;
      return rename_procedure(
          *rename, {"diff", "--cached", "-M10%", "-C", "-C", unified_},
          [&]() -> std::optional<CopyContent> {
            // Stage 0 spelled out: a name such as "1:x" must not pick another stage.
            auto shown = git_.run_raw_untrimmed({"show", ":0:" + n});
            if (!shown) return std::nullopt;
            return CopyContent{std::move(*shown), "100644"};
          },
          {"diff", "--cached", unified_, "--", worktree::literal_pathspec(n)});
    }
    const std::string spec = worktree::literal_pathspec(req_.file);
    auto first = must(diff({"diff", "--cached", "-M10%", "-C", "-C", unified_, "--", spec}));
    if (!first || !blank(*first)) return first;
    // A blank diff against HEAD means "unchanged", except on an unborn branch, where the
    // index is compared with the empty tree.
    if (git_.run_raw({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"})) return first;
    auto whole = diff({"diff", "--cached", "-M", unified_, std::string(kEmptyTree), "--", spec});
    if (whole && !blank(*whole)) return std::move(*whole);
    return first;
  }

  Text worktree_mode(const std::optional<RenameEntry>& rename) const {
    if (rename) {
      const std::string& n = rename->new_path;
      return rename_procedure(
          *rename, {"diff", "-M10%", "-C", "-C", unified_},
          [&]() -> std::optional<CopyContent> {
            auto entry = worktree::read_entry(req_.repo_path, n);
            if (!entry || !text::is_valid_utf8(entry->content)) return std::nullopt;
            return CopyContent{std::move(entry->content), mode_of(entry->kind)};
          },
          {"diff", unified_, "--", worktree::literal_pathspec(n)});
    }
    const std::string spec = worktree::literal_pathspec(req_.file);
    auto first = must(diff({"diff", "-M10%", "-C", "-C", unified_, "--", spec}));
    if (!first || !blank(*first)) return first;
    // Untracked files have no diff: show them as new, from disk, never through a link.
    const auto kind = worktree::entry_kind(req_.repo_path, req_.file);
    if (kind != worktree::EntryKind::Regular && kind != worktree::EntryKind::Symlink) return first;
    if (git_.run_raw({"ls-files", "--error-unmatch", "--", spec})) return first;
    auto entry = worktree::read_entry(req_.repo_path, req_.file);
    if (!entry || !text::is_valid_utf8(entry->content)) return first;
    return synthetic_new_file_diff(req_.file, entry->content, mode_of(entry->kind));
  }

  const GitBackend& git_;
  const Request& req_;
  std::string unified_;
  std::vector<std::string> extra_;
};

// Reads the arguments in their declared order; the first refusal wins.
Expected<Request, Failure> read_request(const Args& args) {
  Request req;
  KORVANE_ARG(repo, std::string, "repoPath");
  req.repo_path = std::move(*repo);
  KORVANE_ARG(file, std::string, "file");
  req.file = std::move(*file);
  KORVANE_ARG(staged, bool, "staged");
  req.staged = *staged;
  auto commit = args.optional<std::string>("commitHash");
  if (!commit) return unexpected(commit.error());
  req.commit = std::move(*commit);
  auto context = args.optional<std::uint32_t>("contextLines");
  if (!context) return unexpected(context.error());
  req.context_lines = context->value_or(3);
  auto ws = args.optional<bool>("ignoreWhitespace");
  if (!ws) return unexpected(ws.error());
  req.ignore_whitespace = ws->value_or(false);
  auto blank_lines = args.optional<bool>("ignoreBlankLines");
  if (!blank_lines) return unexpected(blank_lines.error());
  req.ignore_blank_lines = blank_lines->value_or(false);
  return req;
}

}  // namespace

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

void register_diff_commands(Registry& registry, RepoPool& pool) {
  registry.add_async("get_file_diff", [&pool](const Args& args) -> CommandResult {
    auto req = read_request(args);
    if (!req) return unexpected(std::move(req).error());
    auto backend = pool.get(req->repo_path);
    if (!backend) return unexpected(std::move(backend).error());
    return off_main_cmd(
        [git = std::move(*backend), req = std::move(*req)]() -> Expected<json, CommandError> {
          auto raw = FileDiff(*git, req).raw();
          if (!raw) return unexpected(std::move(raw).error());
          const DiffOutline outline = outline_diff(*raw);
          if (make_file_diff_json(*raw, outline)) return raw_json(std::move(*raw));
          // Not UTF-8: the answer as a value, whose serialisation fails with the reason.
          return file_diff_value(*raw, outline);
        });
  });
}

void register_diff_commands(Registry& registry) { register_diff_commands(registry, repo_pool()); }

}  // namespace korvane::app::commands
