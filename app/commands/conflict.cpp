/*
 * Backs the commands that resolve conflicts and continue or abort a merge, rebase, revert,
 * cherry-pick or bisect. Handlers at the bottom read their arguments and hand git work to
 * `off_main_cmd`. Mutating steps run through the pooled backend; most read-only queries go through
 * `git_bytes`, which keeps output as raw bytes. Resolving a file means putting the chosen content
 * in the work tree and then running `git add`, which clears its conflict stages. Commands that
 * change the repository invalidate the status cache afterwards, whether they succeeded or failed.
 * The merge editor's saved state is separate: one JSON file in the repository's data directory.
 */
#include "app/commands/conflict.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/shared.hpp"
#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/atomic_file.hpp"
#include "core/config.hpp"
#include "core/git.hpp"
#include "core/git_backend.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/worktree_path.hpp"
#include "core/unique_fd.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Backend = RepoPool::Backend;

constexpr std::string_view kMergeStateFile = "merge-state.json";

CommandError internal(std::string message) {
  return CommandError::structured(ErrorCode::Internal, std::move(message));
}

CommandError os_failure(std::string_view what, int err) {
  return internal(std::string(what) + process::os_error_text(err));
}


// A single write may take only part of the bytes, so the accepted prefix is dropped and the rest
// tried again. On false, some bytes may already be written and errno holds the reason.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Text the merge editor can show and write back unchanged. Anything else (a Latin-1 file,
// an image) would be corrupted by a round trip through the editor's UTF-8 text.
bool is_mergeable_text(std::string_view bytes) {
  // A zero byte is valid UTF-8, so it needs its own test. Empty content passes as text.
  return bytes.find('\0') == std::string_view::npos && text::is_valid_utf8(bytes);
}

// git's standard output as bytes, undecoded; none when git fails.
std::optional<std::string> git_bytes(std::string_view repo, const git::Args& args) {
  auto out = process::run(git::build_git_command(repo, args));
  if (!out || !out->success()) return std::nullopt;
  return std::move(out->out);
}

// The top of the work tree that `repo` lies in: conflicted paths are relative to it.
std::optional<std::string> work_tree_top(std::string_view repo) {
  auto out = git_bytes(repo, {"rev-parse", "--show-toplevel"});
  if (!out) return std::nullopt;
  // Only the newline git appends goes; other trailing blanks may belong to the directory's name.
  if (!out->empty() && out->back() == '\n') out->pop_back();
  if (out->empty()) return std::nullopt;
  return out;
}

// Names exactly `file`, relative to the top whatever directory git runs in; wildcards stay
// literal, so "*.txt" never touches "a.txt".
std::string top_pathspec(std::string_view file) { return ":(top,literal)" + std::string(file); }

// True when the index has an entry (tracked, or unmerged at any stage) at exactly `file`.
bool in_index(std::string_view repo, std::string_view file) {
  // `--full-name` prints paths from the top even when `repo` is a subdirectory, and -z leaves them
  // unquoted, so they compare directly with `file`.
  const auto out = git_bytes(repo, {"ls-files", "-z", "--full-name", "--", top_pathspec(file)});
  if (!out) return false;
  // The separator's length is explicit because "\0" as a plain literal would read as empty. A
  // directory's pathspec matches everything below it: for "src" git may list "src/a.txt", which
  // differs from "src", so the answer stays false.
  for (const auto& entry : text::split(*out, std::string_view("\0", 1))) {
    if (entry == file) return true;
  }
  return false;
}

// Replaces the content of the regular file `rel` below `top`, creating it when missing.
// Every directory on the way is opened without following a link, and so is the file, so
// the write can never land outside the work tree.
Expected<void, CommandError> write_in_tree(const std::string& top, std::string_view rel,
                                           std::string_view content) {
  constexpr std::string_view kFailed = "Failed to write file: ";
  std::vector<std::string> steps;
  // Empty and "." steps are dropped: "src//./a.txt" becomes "src", "a.txt".
  for (const auto& step : text::split(rel, "/")) {
    if (!step.empty() && step != ".") steps.emplace_back(step);
  }
  if (steps.empty()) return unexpected(internal("Invalid path: " + std::string(rel)));

  UniqueFd dir(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return unexpected(os_failure(kFailed, errno));
  // Opens all steps but the last, each relative to the directory before it: for "a/b/c.txt", "a"
  // and then "b". Missing directories are not created; the write fails there instead.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    UniqueFd next(
        ::openat(dir.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return unexpected(os_failure(kFailed, errno));
    dir = std::move(next);
  }
  const char* name = steps.back().c_str();
  struct stat st {};
  // This look gives a link a clear message rather than a bare system error. A missing entry makes
  // fstatat fail and falls through to be created.
  if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return unexpected(internal(std::string(kFailed) + std::string(rel) + " is a symbolic link"));
  }
  // O_NOFOLLOW again: the entry may have been swapped for a link since the look above.
  UniqueFd file(
      ::openat(dir.get(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file.ok()) return unexpected(os_failure(kFailed, errno));
  // Checks the opened descriptor, not the name, so the file judged is the very one that will be
  // written. `st` is refilled here because the earlier look may have found nothing or a different
  // entry.
  if (::fstat(file.get(), &st) != 0) return unexpected(os_failure(kFailed, errno));
  if (!S_ISREG(st.st_mode)) {
    return unexpected(internal(std::string(kFailed) + std::string(rel) + " is not a regular file"));
  }

  // The old content is read in full before anything is truncated, so a binary file is refused
  // while still intact. A file just created reads as empty and passes.
  std::string current;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_failure(kFailed, errno));
    }
    if (n == 0) break;
    current.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!is_mergeable_text(current)) {
    return unexpected(internal("Not a text file: " + std::string(rel) +
                               " \xE2\x80\x94 resolve it with ours or theirs"));
  }
  // Reading left the offset at the end, and truncating does not move it. Without the seek,
  // replacing a 100-byte file would put 100 zero bytes before the new content. The close is
  // checked because a write error can surface only there. Rewriting in place keeps the file's
  // permissions.
  if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0 ||
      !write_all(file.get(), content) || !file.close()) {
    return unexpected(os_failure(kFailed, errno));
  }
  return {};
}

// After a git step that moved HEAD or a branch: labels the in-process backend keeps
// would otherwise show the branch at its old commit.
void drop_ref_caches(const Backend& backend) {
  backend->invalidate_caches();
}

// One row of the tables below: the operation as `detect_in_progress_op` names it, the git
// arguments that finish it, and the text answered on success.
struct Step {
  std::string_view operation;
  git::Args args;
  std::string_view answer;
};

// A bisect has no row here, so `finish_operation` answers a request to continue one with "No
// operation in progress".
const std::vector<Step>& continue_steps() {
  static const std::vector<Step> steps = {
      {"merge", {"commit", "--no-edit"}, "Merge completed"},
      {"revert", {"revert", "--continue"}, "Revert continued"},
      {"rebase", {"rebase", "--continue"}, "Rebase continued"},
      {"cherry-pick", {"cherry-pick", "--continue"}, "Cherry-pick continued"},
  };
  return steps;
}

const std::vector<Step>& abort_steps() {
  static const std::vector<Step> steps = {
      {"merge", {"merge", "--abort"}, "Merge aborted"},
      {"revert", {"revert", "--abort"}, "Revert aborted"},
      {"rebase", {"rebase", "--abort"}, "Rebase aborted"},
      {"cherry-pick", {"cherry-pick", "--abort"}, "Cherry-pick aborted"},
      {"bisect", {"bisect", "reset"}, "Bisect ended"},
  };
  return steps;
}

enum class Finish { Continue, Abort };

// Finds the operation by inspecting the repository when the work runs, then looks up its git
// command in the table for `finish`. The page does not say which operation it means.
CommandResult finish_operation(RepoPool& pool, const std::string& repo_path, Finish finish) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto answer =
      off_main_cmd([backend = *backend, repo_path, finish]() -> Expected<json, CommandError> {
        const auto op = detect_in_progress_op(repo_path);
        const auto& steps = finish == Finish::Continue ? continue_steps() : abort_steps();
        const Step* step = nullptr;
        for (const auto& s : steps) {
          // Operation names are unique within each table, so at most one row matches. With no
          // operation detected, `step` stays null.
          if (op && s.operation == *op) step = &s;
        }
        if (!step) {
          return unexpected(
              CommandError::structured(ErrorCode::InProgressOp, "No operation in progress"));
        }
        // There is no terminal: an editor git started would fail at once or wait forever.
        // "true" leaves the message git prepared, as "commit --no-edit" does.
        auto r = backend->run_raw_with_env(step->args, {{"GIT_EDITOR", "true"}});
        // Comes before the error check because a failed step can still have moved HEAD: a
        // continued rebase may apply several commits and then stop at the next conflict.
        drop_ref_caches(backend);
        if (!r) return unexpected(CommandError::from_git_error(r.error()));
        return json(step->answer);
      });
  // Done on failure too, since a step that stopped halfway can have changed the index and work
  // tree.
  invalidate_status_cache(repo_path);
  return answer;
}

// The flags compare an optional with a name, so they are false when no operation is in progress.
json operation_state(const std::string& repo_path) {
  const auto op = detect_in_progress_op(repo_path);
  // During a bisect, or with no operation, the conflict list is answered as empty without looking
  // for conflicts.
  const bool asks_git = op && *op != "bisect";
  return json{{"conflicts", asks_git ? get_conflict_list(repo_path) : json::array()},
              {"inMerge", op == "merge"},
              {"inProgressOp", op ? json(*op) : json(nullptr)},
              {"inRebase", op == "rebase"}};
}

// Collects the three index stages and the work tree's copy of one file. `textMergeable` turns
// false as soon as one of them is not plain text, which tells the page that an edited version must
// not be written back.
Expected<json, CommandError> conflict_versions(const std::string& repo_path,
                                               const std::string& file) {
  if (auto bad = worktree::check_path(file)) return unexpected(internal(std::move(*bad)));
  bool mergeable = true;
  json answer = json::object();
  static constexpr std::array<std::pair<char, const char*>, 3> kStages = {
      {{'1', "base"}, {'2', "ours"}, {'3', "theirs"}}};
  for (const auto& [stage, key] : kStages) {
    // Names a stage in the index: stage 2 of "src/a.txt" is ":2:src/a.txt". A stage that does not
    // exist, such as the base of a file added on both sides, becomes an empty text and still
    // counts as mergeable.
    const std::string bytes =
        git_bytes(repo_path, {"show", std::string(":") + stage + ":" + file}).value_or("");
    if (!is_mergeable_text(bytes)) mergeable = false;
    // JSON strings must be UTF-8 to be serialised, so undecodable bytes are replaced for display.
    answer[key] = text::utf8_lossy(bytes);
  }
  const std::string root = work_tree_top(repo_path).value_or(repo_path);
  std::string working;
  // When no entry can be read, as for a file deleted from the work tree, `working` stays empty and
  // `mergeable` keeps its value.
  if (auto entry = worktree::read_entry(root, file)) {
    if (is_mergeable_text(entry->content)) {
      working = std::move(entry->content);
    } else {
      mergeable = false;
    }
  }
  answer["textMergeable"] = mergeable;
  answer["working"] = std::move(working);
  return answer;
}

// "ours" and "theirs" first check out that side's version over the file; "manual" stages what is
// already on disk. The value is checked up front because it becomes part of a git option.
Expected<json, CommandError> resolve(const Backend& backend, const std::string& file,
                                     const std::string& resolution) {
  if (resolution != "ours" && resolution != "theirs" && resolution != "manual") {
    return unexpected(internal("Unknown resolution: " + resolution));
  }
  const std::string spec = top_pathspec(file);
  if (resolution != "manual") {
    auto r = backend->run_raw({"checkout", "--" + resolution, "--", spec});
    if (!r) return unexpected(CommandError::from_git_error(r.error()));
  }
  // Staging replaces the conflict stages with one normal entry, which is what makes git count the
  // file as resolved.
  if (auto r = backend->run_raw({"add", "--", spec}); !r) {
    return unexpected(CommandError::from_git_error(r.error()));
  }
  return json("Resolved " + file);
}

// Every check comes before the write, so a refused path leaves the disk untouched. If staging then
// fails, the new content is already in the file but the conflict remains in the index.
Expected<json, CommandError> write_resolved(const Backend& backend, const std::string& repo_path,
                                            const std::string& file, const std::string& content) {
  if (auto bad = worktree::check_path(file)) return unexpected(internal(std::move(*bad)));
  const auto top = work_tree_top(repo_path);
  if (!top) return unexpected(internal("Failed to write file: not a work tree: " + repo_path));
  // Only a file git already knows: the page may not create arbitrary files through here.
  if (!in_index(repo_path, file)) {
    return unexpected(internal("Not a tracked or conflicted file: " + file));
  }
  if (auto w = write_in_tree(*top, file, content); !w) return unexpected(std::move(w).error());
  if (auto r = backend->run_raw({"add", "--", top_pathspec(file)}); !r) {
    return unexpected(CommandError::from_git_error(r.error()));
  }
  return json("Resolved " + file);
}

fs::path merge_state_path(const std::string& repo_path) {
  return config::repo_data_dir(repo_path) / kMergeStateFile;
}

// Looks at the entry itself without following a link, so a dangling link counts as present. A look
// that fails counts as nothing there.
bool something_at(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  return !ec && fs::exists(st);
}

// No saved state is a normal case and answers null; a file that exists but cannot be read or
// parsed is an error.
CommandResult load_merge_state(const std::string& repo_path) {
  const fs::path path = merge_state_path(repo_path);
  if (!something_at(path)) return json(nullptr);
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(os_failure("Failed to read merge state: ", errno));
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return unexpected(os_failure("Failed to read merge state: ", errno));
  try {
    return json::parse(content);
  } catch (const json::exception& e) {
    return unexpected(internal(std::string("Failed to parse merge state: ") + e.what()));
  }
}

// Creates the data directory when needed. Mode 0600 keeps the state readable by its owner alone.
CommandResult save_merge_state(const std::string& repo_path, const json& state) {
  const fs::path path = merge_state_path(repo_path);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return unexpected(os_failure("Failed to create merge state dir: ", ec.value()));
  std::string text;
  try {
    // Objects keep their keys sorted, so every depth is written in alphabetical order.
    text = state.dump(2);
  } catch (const json::exception& e) {
    return unexpected(internal(std::string("Failed to serialize merge state: ") + e.what()));
  }
  // Replaced whole: a crash or a full disk mid-write leaves the previous state intact
  // instead of half a JSON text.
  if (auto w = fs_atomic::replace_file(path, text, 0600); !w) {
    return unexpected(os_failure("Failed to write merge state: ", w.error()));
  }
  return json(nullptr);
}

// Deleting a state that does not exist succeeds, so the call can be repeated.
CommandResult delete_merge_state(const std::string& repo_path) {
  const fs::path path = merge_state_path(repo_path);
  if (something_at(path)) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return unexpected(os_failure("Failed to delete merge state: ", ec.value()));
  }
  return json(nullptr);
}

}  // namespace

void register_conflict_commands(Registry& registry) {
  register_conflict_commands(registry, repo_pool());
}

// Handlers keep a plain pointer to `pool`, so it must outlive their use by the registry.
void register_conflict_commands(Registry& registry, RepoPool& pool) {
  RepoPool* p = &pool;

  registry.add_async("check_operation_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_cmd(
        [repo = *repo]() -> Expected<json, CommandError> { return operation_state(repo); });
  });
  registry.add_async("continue_operation", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return finish_operation(*p, *repo, Finish::Continue);
  });
  registry.add_async("abort_operation", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return finish_operation(*p, *repo, Finish::Abort);
  });

  registry.add_async("get_conflict_files", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_cmd(
        [repo = *repo]() -> Expected<json, CommandError> { return get_conflict_list(repo); });
  });
  registry.add_async("get_conflict_versions", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "file");
    return off_main_cmd([repo = *repo, file = *file] { return conflict_versions(repo, file); });
  });
  registry.add_async("resolve_conflict", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "file");
    KORVANE_ARG(resolution, std::string, "resolution");
    auto backend = p->get(*repo);
    if (!backend) return unexpected(std::move(backend).error());
    auto answer = off_main_cmd([backend = *backend, file = *file, resolution = *resolution] {
      return resolve(backend, file, resolution);
    });
    // Needed after a failure as well: `resolve` may have checked out a side before its `add`
    // failed.
    invalidate_status_cache(*repo);
    return answer;
  });
  registry.add_async("write_resolved", [p](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "file");
    KORVANE_ARG(content, std::string, "content");
    auto backend = p->get(*repo);
    if (!backend) return unexpected(std::move(backend).error());
    auto answer = off_main_cmd(
        [backend = *backend, repo = *repo, file = *file, content = std::move(*content)] {
          return write_resolved(backend, repo, file, content);
        });
    // Likewise on failure, since the file may have been rewritten without being staged.
    invalidate_status_cache(*repo);
    return answer;
  });

  registry.add_async("load_merge_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return load_merge_state(*repo);
  });
  registry.add_async("save_merge_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(state, json, "state");
    return save_merge_state(*repo, *state);
  });
  registry.add_async("delete_merge_state", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return delete_merge_state(*repo);
  });
}

}  // namespace korvane::app::commands
