/*
 * Turns page requests to stage, unstage, discard or unlock into calls on the core git layer, and
 * their results into JSON answers. Each registered handler unpacks its arguments and passes them
 * to a function in the unnamed namespace, where the stage and unstage commands share their bodies
 * through a direction value. The work that changes the index or the files runs inside an off_main
 * helper. After that work the untracked listing cached for the repository is dropped, and only
 * then is the outcome looked at. Staging, unstaging and discarding everything first look for a
 * stale index lock and stop there if they find one.
 */
#include "app/commands/worktree/staging.hpp"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"
#include "core/git/work_tree.hpp"
#include "core/worktree/path_ops.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// Blank, RIGHTWARDS ARROW, blank: the form the commit panel gives a rename.
constexpr std::string_view kRenameSeparator = " \xE2\x86\x92 ";

// Lets one function body serve both commands. The functions reduce it to a bool, which their
// closures capture, and which also picks the wording of the answer.
enum class Direction { Stage, Unstage };

// These commands take paths only. git says "pathspec '…' did not match" for a path it does
// not know, the words a checkout of an unknown branch uses too, so the classifier reads them
// as a missing branch; here they are a plain failure, in git's words, which name the path.
CommandError path_failure(const GitError& error) {
  // Other kinds keep the classification from_git_error gives them; only the misleading one is
  // rebuilt below, with git's message carried over.
  if (error.kind() != GitErrorKind::BranchNotFound) return CommandError::from_git_error(error);
  return CommandError::from_git_error(GitError::described(GitErrorKind::Failed, error.message()));
}

// Stages or unstages a batch in one backend call. The whole list is expanded and checked before
// git is asked for anything, so a single refused path means that none of the batch is touched.
// `files` is taken by value so that it can be moved into the closure.
CommandResult stage_files_inner(RepoPool& pool, const std::string& repo_path,
                                std::vector<std::string> files, Direction direction) {
  const bool stage = direction == Direction::Stage;
  // Before anything else: a crashed git run's lock would make git fail with a message the
  // user cannot act on, so name the lock and its age instead.
  if (const StaleLockTest lock = detect_stale_index_lock(repo_path); lock.stale) {
    // Nothing has been changed at this point, so this return can skip the cache invalidation
    // below.
    return unexpected(stale_lock_error(repo_path, lock.age_seconds, stage ? "stage" : "unstage"));
  }
  auto done = off_main_on_backend(
      pool, repo_path,
      [files = std::move(files), stage](const RepoPool::Backend& backend,
                                        const std::string&) -> Expected<void, CommandError> {
        // A rename has to reach git as two paths, the old one that disappears and the new one that
        // appears. {"a.txt → b.txt", "c.txt"} becomes {"a.txt", "b.txt", "c.txt"}.
        const std::vector<std::string> paths = expand_rename_paths(files);
        // The check follows the expansion so that it sees each half of a rename as a path of its
        // own, not the joined display text.
        for (const auto& p : paths) {
          if (auto bad = check_worktree_path(p)) {
            // Ours, whatever the path says: its words never choose the error code.
            const GitError refusal = GitError::described(GitErrorKind::Other, std::move(*bad));
            return unexpected(CommandError::from_git_error(refusal));
          }
        }
        auto r = stage ? backend->stage_files(paths) : backend->unstage_files(paths);
        if (!r) return unexpected(path_failure(r.error()));
        return {};
      });
  // This comes before the error test on purpose: a run that failed may still have changed
  // something, and the next status should list afresh either way.
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json(stage ? "Staged" : "Unstaged");
}

// Stages or unstages one hunk, given as patch text. Both directions hand the same text to
// apply_to_index, and unstaging applies it in reverse, so the page need not build an inverted
// patch.
CommandResult apply_hunk(RepoPool& pool, const std::string& repo_path, std::string patch,
                         Direction direction) {
  const bool stage = direction == Direction::Stage;
  auto done = off_main_on_backend(
      pool, repo_path,
      [patch = std::move(patch), stage](const RepoPool::Backend& backend,
                                        const std::string&) -> Expected<void, CommandError> {
        // This local hides the parameter of the same name and has another type. The closure
        // captures only `stage`, so the direction is worked out again here.
        const auto direction =
            stage ? path_ops::PatchDirection::Apply : path_ops::PatchDirection::Reverse;
        auto r = path_ops::apply_to_index(*backend, patch, direction);
        if (!r) {
          const GitError& e = r.error();
          // The error is rebuilt to put the failed action in front of git's message; the kind is
          // passed on, so that it still takes part in choosing the error code.
          return unexpected(CommandError::from_git_error(GitError::described(
              e.kind(),
              (stage ? "Failed to stage hunk: " : "Failed to unstage hunk: ") + e.message())));
        }
        return {};
      });
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json(stage ? "Hunk staged" : "Hunk unstaged");
}

// Discards the changes to one path. It takes no pool and does not check that the folder is a
// repository, so the caller must do that first, as the discard_file handler does. The closure owns
// its own copies of both strings.
CommandResult discard_file_inner(const std::string& repo_path, std::string file) {
  auto done = off_main_cmd([repo_path, file = std::move(file)]() -> Expected<void, CommandError> {
    auto r = path_ops::discard_path(repo_path, file);
    if (!r) return unexpected(path_failure(r.error()));
    return {};
  });
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json("Discarded");
}

// Discards several files and reports on each. A file that fails does not fail the command: for
// {"a", "b"} where "b" fails, the answer holds "a" under `discarded`, and "b" with its error text
// under `failed`. The command itself fails only when the helper or the pool returns an error.
CommandResult discard_files_inner(RepoPool& pool, const std::string& repo_path,
                                  std::vector<std::string> files) {
  // Through the pool first: in a folder without a repository every file would otherwise
  // fail on its own, and the answer would read as a partial discard.
  auto report = off_main_on_backend(
      pool, repo_path,
      [files = std::move(files)](const RepoPool::Backend&,
                                 const std::string& repo) -> Expected<json, CommandError> {
        json discarded = json::array();
        json failed = json::array();
        // The results are matched to the files by position, so discard_paths must give exactly one
        // result for each file, in the same order.
        const auto results = path_ops::discard_paths(repo, files);
        for (std::size_t i = 0; i < files.size(); ++i) {
          if (results[i]) {
            discarded.push_back(files[i]);
          } else {
            // The braces hold two name and value pairs, which nlohmann::json reads as one object,
            // appended as a single array element.
            failed.push_back({{"error", results[i].error().message()}, {"file", files[i]}});
          }
        }
        return json{{"discarded", std::move(discarded)}, {"failed", std::move(failed)}};
      });
  invalidate_status_cache(repo_path);
  if (!report) return unexpected(std::move(report).error());
  return std::move(*report);
}

// Throws away all changes. The lock test comes first for the same reason as in stage_files_inner.
CommandResult discard_all_inner(RepoPool& pool, const std::string& repo_path) {
  if (const StaleLockTest lock = detect_stale_index_lock(repo_path); lock.stale) {
    return unexpected(stale_lock_error(repo_path, lock.age_seconds, "discard"));
  }
  auto done = off_main_on_backend(
      pool, repo_path,
      [](const RepoPool::Backend& backend, const std::string&) -> Expected<void, CommandError> {
        auto r = path_ops::discard_all(*backend);
        // No path comes from the page here, so the error needs no path_failure rewording.
        if (!r) return unexpected(CommandError::from_git_error(r.error()));
        return {};
      });
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json("All changes discarded");
}

// Removes the lock on request and answers null when that worked. The pool lookup serves only as a
// repository test; its backend is not used.
CommandResult remove_stale_index_lock(RepoPool& pool, const std::string& repo_path) {
  // A folder without a repository has no lock to remove, and saying so would hide that
  // there is no repository either.
  if (auto backend = pool.get(repo_path); !backend) return unexpected(std::move(backend).error());
  auto removed = work_tree::remove_stale_index_lock(repo_path);
  if (!removed) {
    // A removal that was tried and failed is an internal error. Any other reason for keeping the
    // lock is reported as contention, so the page can tell the two apart.
    const ErrorCode code = removed.error().why == work_tree::LockKept::Why::Failed
                               ? ErrorCode::Internal
                               : ErrorCode::LockContention;
    return unexpected(
        CommandError::structured(code, std::move(removed).error().message, "remove-index-lock"));
  }
  return json(nullptr);
}

}  // namespace

CommandError stale_lock_error(std::string_view repo_path, std::uint64_t age_seconds,
                              std::string_view operation) {
  // The age appears both in the sentence, as in "(age 42s)", and as a number in the details. The
  // path goes through utf8_lossy because a file name may hold bytes that are not UTF-8, and
  // nlohmann::json by default throws when it serialises such a string.
  return CommandError::structured(
      ErrorCode::StaleIndexLock,
      "A stale `.git/index.lock` is blocking this operation (age " + std::to_string(age_seconds) +
          "s). A previous git command may have crashed or been interrupted.",
      std::string(operation),
      json{{"ageSeconds", age_seconds},
           {"lockPath", text::utf8_lossy(work_tree::index_lock_path(repo_path).string())}});
}

std::vector<std::string> expand_rename_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  // Enough when no entry is a rename; each rename adds one element more, and the vector then grows
  // by itself.
  out.reserve(paths.size());
  for (const auto& entry : paths) {
    // The separator includes its blanks, so "a→b" is an ordinary name. Such an entry is not
    // trimmed either, because blanks at its ends can belong to the file name.
    if (entry.find(kRenameSeparator) == std::string::npos) {
      out.push_back(entry);
      continue;
    }
    // The entry is known to contain the separator, and the two index reads below rely on split
    // returning a piece for each side of it.
    const auto pieces = text::split(entry, kRenameSeparator);
    out.emplace_back(text::trim(pieces[0]));
    out.emplace_back(text::trim(pieces[1]));
  }
  return out;
}

void register_staging_commands(Registry& registry) {
  register_staging_commands(registry, repo_pool());
}

void register_staging_commands(Registry& registry, RepoPool& pool) {
  // The handlers run after this function has returned, so each keeps a copy of this pointer.
  RepoPool* const pp = &pool;

  registry.add_async("stage_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(files, std::vector<std::string>, "files");
    return stage_files_inner(*pp, *repo, std::move(*files), Direction::Stage);
  });
  registry.add_async("unstage_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(files, std::vector<std::string>, "files");
    return stage_files_inner(*pp, *repo, std::move(*files), Direction::Unstage);
  });
  registry.add_async("stage_hunk", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(patch, std::string, "patch");
    return apply_hunk(*pp, *repo, std::move(*patch), Direction::Stage);
  });
  registry.add_async("unstage_hunk", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(patch, std::string, "patch");
    return apply_hunk(*pp, *repo, std::move(*patch), Direction::Unstage);
  });
  // The one-file command reads "filePath", while the batch command below reads a list from
  // "files".
  registry.add_async("discard_file", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(file, std::string, "filePath");
    // The pool names a folder without a repository before git would, in its own words.
    if (auto backend = pp->get(*repo); !backend) return unexpected(std::move(backend).error());
    return discard_file_inner(*repo, std::move(*file));
  });
  registry.add_async("discard_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(files, std::vector<std::string>, "files");
    return discard_files_inner(*pp, *repo, std::move(*files));
  });
  registry.add_async("discard_all", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return discard_all_inner(*pp, *repo);
  });
  registry.add_async("remove_stale_index_lock", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return remove_stale_index_lock(*pp, *repo);
  });
}

}  // namespace korvane::app::commands
