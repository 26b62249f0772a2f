/*
 * Merges a branch into the current one, rebases onto another, or previews a merge. Each handler
 * checks its arguments and the form of the revision before handing the work to the repository's
 * backend. There the two changing commands follow one order: refuse if an operation is in
 * progress, resolve the name to a commit, run git, drop the cached status, and only then choose
 * between success, conflict result and error. The preview skips the first, second and fourth of
 * these steps.
 */
#include "app/commands/merge/merge.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_backend.hpp"
#include "core/merge/merge_ops.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// Returns nothing when the name is acceptable. A malformed one is reported under BranchNotFound,
// with the text check_revision gave, and since no backend is needed the handlers call this before
// any work is queued.
std::optional<CommandError> check_rev(const std::string& rev) {
  if (auto bad = git::check_revision(rev)) {
    return CommandError::structured(ErrorCode::BranchNotFound, std::move(*bad));
  }
  return std::nullopt;
}

Answer merge_branch(const Backend& backend, const std::string& repo, const std::string& branch,
                    merge_ops::MergeStrategy how) {
  // Must come before the merge: afterwards, the state this very merge left behind would be taken
  // for an earlier operation.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  // A branch that names no commit is answered as such, not as a failed merge.
  if (auto found = commit_resolve::resolve_commit(*backend, branch); !found) {
    return unexpected(CommandError::from_git_error(found.error()));
  }
  auto out = merge_ops::merge(*backend, branch, how);
  // Runs before the result is looked at, because a merge that stopped on conflicts has changed the
  // work tree and index too. Placed after the error returns, it would leave the page with the
  // status from before the merge.
  invalidate_status_cache(repo);
  if (how == merge_ops::MergeStrategy::Squash) {
    // git records no operation for a squash: a stopped one is an error, its unmerged
    // paths stay for the next commit.
    if (!out) return unexpected(CommandError::from_git_error(out.error()));
    // git's own output is dropped, as the user still has to commit. For branch "topic" the message
    // reads "Squash-merged topic", a dash (the three escaped UTF-8 bytes), then "staged changes
    // ready to commit".
    return json{{"message",
                 "Squash-merged " + branch + " \xE2\x80\x94 staged changes ready to commit"},
                {"squash", true},
                {"success", true}};
  }
  // Other strategies can leave a merge in progress, so the failure may become a conflict result;
  // git's error is passed along for when it does not.
  if (!out) {
    return conflict_or_error(repo, ConflictOperation::Merge,
                             CommandError::from_git_error(out.error()));
  }
  // git's output may hold bytes that are not UTF-8, and the JSON library throws on those when it
  // serializes, so they are replaced first.
  return json{{"message", text::utf8_lossy(*out)}, {"squash", false}, {"success", true}};
}

// Follows the same order as merge_branch, but has no squash case: a failure of the rebase itself
// goes through conflict_or_error, and the answer carries no "squash" member.
Answer rebase_branch(const Backend& backend, const std::string& repo, const std::string& onto) {
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  if (auto found = commit_resolve::resolve_commit(*backend, onto); !found) {
    return unexpected(CommandError::from_git_error(found.error()));
  }
  auto out = merge_ops::rebase(*backend, onto);
  // As after a merge, needed on failure too, since a rebase that stops midway has already moved
  // files.
  invalidate_status_cache(repo);
  if (!out) {
    return conflict_or_error(repo, ConflictOperation::Rebase,
                             CommandError::from_git_error(out.error()));
  }
  return json{{"message", text::utf8_lossy(*out)}, {"success", true}};
}

// Has no check for an operation in progress and leaves the status cache alone. The name is not
// resolved beforehand either, so an unknown branch surfaces as the error of preview_merge.
Answer merge_preview(const Backend& backend, const std::string& branch) {
  auto preview = merge_ops::preview_merge(*backend, branch);
  if (!preview) return unexpected(CommandError::from_git_error(preview.error()));
  // The current branch's name comes from git and is made valid UTF-8, while the source branch is
  // echoed just as the page sent it.
  return json{{"canFastForward", preview->can_fast_forward},
              {"commitCount", preview->commit_count},
              {"currentBranch", text::utf8_lossy(preview->current_branch)},
              {"sourceBranch", branch}};
}

}  // namespace

void register_merge_commands(Registry& registry) { register_merge_commands(registry, repo_pool()); }

void register_merge_commands(Registry& registry, RepoPool& pool) {
  // Copied into each handler, which is called long after this reference parameter is gone.
  RepoPool* const pp = &pool;
  registry.add_async("merge_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_ARG(strategy, std::string, "strategy");
    // A misspelt strategy made a merge commit the user did not choose.
    const auto how = merge_ops::merge_strategy(*strategy);
    // An unknown value such as "sqaush" is refused before the repository is touched. It is wrapped
    // in json because describe_found takes a JSON value.
    if (!how) {
      return unexpected(
          args.refuse("strategy", "invalid value: " + describe_found(json(*strategy)) +
                                      ", expected \"no-ff\", \"ff-only\" or \"squash\""));
    }
    if (auto bad = check_rev(*branch)) return unexpected(std::move(*bad));
    // The branch and the strategy are captured by value, as the handler's locals may be gone when
    // the work runs.
    return off_main_on_backend(*pp, *repo,
                      [branch = std::move(*branch), how = *how](
                          const Backend& backend, const std::string& repo_path) {
                        return merge_branch(backend, repo_path, branch, how);
                      });
  });
  registry.add_async("rebase_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(onto, std::string, "onto");
    // Comes after both arguments are read, so a missing one is refused before the form of the name
    // is judged.
    if (auto bad = check_rev(*onto)) return unexpected(std::move(*bad));
    return off_main_on_backend(*pp, *repo,
                      [onto = std::move(*onto)](const Backend& backend,
                                                const std::string& repo_path) {
                        return rebase_branch(backend, repo_path, onto);
                      });
  });
  registry.add_async("merge_preview", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    if (auto bad = check_rev(*branch)) return unexpected(std::move(*bad));
    // The path parameter stays unnamed because the preview has no cache entry to drop and no
    // conflict to report.
    return off_main_on_backend(*pp, *repo,
                      [branch = std::move(*branch)](const Backend& backend, const std::string&) {
                        return merge_preview(backend, branch);
                      });
  });
}

}  // namespace korvane::app::commands
