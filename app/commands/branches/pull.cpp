/*
 * Brings remote work into a repository through four commands: pull a named branch, pull the
 * current one, merge a remote branch into the current one, or only fetch. The pulls share a path:
 * check names, refuse a repository with an unfinished operation, find the current branch, then run
 * git. With autostash the git step goes through `run_with_autostash`, which reports where local
 * changes ended up; without it, failures go through `pull_failure`. Remote listings and cached
 * status are dropped once remote work has arrived, so later reads do not show the old state.
 */
#include "app/commands/branches/pull.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branches.hpp"
#include "core/branches/remotes.hpp"
#include "core/branches/sync.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// The text is both the label of the stash entry and what error answers quote, so both must come
// from here: for `main` it is "Auto-stash before pull on main".
std::string stash_message_for(const std::string& branch) {
  return "Auto-stash before pull on " + branch;
}

std::string quoted(const std::string& text) { return "\xE2\x80\x9C" + text + "\xE2\x80\x9D"; }

// The operation that blocks a new pull, named as the page shows it; unmerged paths left
// without one (a conflicting stash pop) count as a merge.
std::optional<CommandError> refuse_busy(const std::string& repo_path) {
  // A recorded operation is looked for first, so its own name wins; unmerged paths matter only
  // when git records none.
  if (auto op = detect_in_progress_op(repo_path)) {
    return CommandError::in_progress(*op == "bisect" ? "bisect session" : *op);
  }
  if (!get_conflict_list(repo_path).empty()) return CommandError::in_progress("merge");
  return std::nullopt;
}

// The remote caches and the status cache go stale once remote work has come in.
void after_remote_change(const std::string& repo_path) {
  forget_remote_listings(repo_path);
  invalidate_status_cache(repo_path);
}

}  // namespace

CommandError pull_failure(const GitError& error, const std::string& branch) {
  // The remote has no such branch: the same code as every other missing branch.
  if (error.kind() == GitErrorKind::BranchNotFound) return CommandError::from_git_error(error);
  std::string text = error.message();
  if (sync::is_dirty_tree_error(text)) {
    return CommandError::structured(ErrorCode::DirtyWorkingTree,
                                    "Pull blocked by uncommitted changes", "pull",
                                    json{{"branch", branch}});
  }
  // `text` may be moved only here, after the check above has read it.
  return CommandError::git_failure(std::move(text), "pull");
}

// The code tells the two cases apart: GitFailure when the pull itself failed, MergeConflict when
// it succeeded and only putting the changes back did not.
CommandError stash_kept(ErrorCode code, std::string message, const std::string& branch,
                        const std::string& pop_error, const std::string& stash_message) {
  // What the page needs to point at the kept stash entry.
  return CommandError::structured(
      code, std::move(message), "pull",
      json{{"branch", branch}, {"popError", pop_error}, {"stashMessage", stash_message}});
}

namespace {

// What differs between a rebase pull and a merge, so that one routine can run both. The texts are
// built beforehand because only the caller knows what is being pulled into what.
struct AutostashPlan {
  std::string branch;                         // the current branch
  // Run while the local changes are stashed. It may capture the backend by reference, since the
  // plan lives no longer than the call that uses it.
  std::function<GitResult<void>()> step;      // the pull or merge
  std::string done;                           // answer when nothing was stashed
  std::string reapplied;                      // answer when the changes were put back
  std::string pulled;  // "main" or "origin/x into main", for the conflict message
};

// Stash, pull or merge, pop: every ending says where the local changes are.
Answer run_with_autostash(const GitBackend& backend, const std::string& repo_path,
                          const AutostashPlan& plan) {
  const std::string message = stash_message_for(plan.branch);
  // Lets the autostash code ask whether an operation is unfinished, by the same rule that refuses
  // a new pull; the refusal's message serves as the reason.
  const auto busy = [&repo_path]() -> std::optional<std::string> {
    if (auto refused = refuse_busy(repo_path)) return refused->message();
    return std::nullopt;
  };
  auto run = sync::with_autostash(backend, message, plan.step, busy);
  // An error at this level is reported as a failed stash. Failures of the pull or of the pop come
  // inside the result instead and are told apart below.
  if (!run) {
    return unexpected(CommandError::git_failure(
        "Failed to stash before pull: " + run.error().message(), "stash"));
  }
  // The pull failed. What remains is whether anything was stashed and, if so, whether it could be
  // put back.
  if (run->step_error) {
    const std::string step_text = run->step_error->message();
    // With nothing stashed the answer is the same as for a pull without autostash, including the
    // separate code for uncommitted changes.
    if (!run->stashed) return unexpected(pull_failure(*run->step_error, plan.branch));
    // Stashing and popping touched the working tree, so the status is stale although no pull was
    // completed.
    invalidate_status_cache(repo_path);
    if (!run->pop_error) {
      return unexpected(CommandError::git_failure(
          "Pull failed; your changes were restored. " + step_text, "pull"));
    }
    // Both the pull and the pop failed: the message carries the pull's error, the details carry
    // the pop's.
    return unexpected(stash_kept(
        ErrorCode::GitFailure,
        "Pull failed; your changes could not be re-applied and are safe in the stash list as " +
            quoted(message) + ". " + step_text,
        plan.branch, *run->pop_error, message));
  }

  // From here the remote work is in, so the caches are dropped before the pop is looked at: a
  // failed pop does not undo the pull.
  after_remote_change(repo_path);
  if (!run->stashed) return json(plan.done);
  // Answered as an error although the pull succeeded, because the user still has to recover the
  // changes from the stash.
  if (run->pop_error) {
    return unexpected(stash_kept(
        ErrorCode::MergeConflict,
        "Pulled " + plan.pulled +
            ", but re-applying your changes hit a conflict. Your work is safe in the stash "
            "list as " +
            quoted(message) + ".",
        plan.branch, *run->pop_error, message));
  }
  return json(plan.reapplied);
}

// Expects `branch` to be the current branch, which both callers establish. For `main` the answer
// is "Pulled main", or "Pulled main and re-applied your changes" when a stash was made and popped.
Answer pull_rebase(const GitBackend& backend, const std::string& repo_path,
                   const std::string& branch, bool autostash) {
  if (autostash) {
    return run_with_autostash(
        backend, repo_path,
        {branch, [&backend, branch] { return sync::pull_rebase(backend, branch); },
         "Pulled " + branch, "Pulled " + branch + " and re-applied your changes", branch});
  }
  if (auto ran = sync::pull_rebase(backend, branch); !ran) {
    return unexpected(pull_failure(ran.error(), branch));
  }
  after_remote_change(repo_path);
  return json("Pulled " + branch);
}

// Takes one of two ways: the current branch is rebased in the working tree, any other is only
// moved forward from origin.
CommandResult pull_branch(RepoPool& pool, const std::string& repo_path, std::string branch,
                          bool autostash) {
  if (auto bad = remotes::check_branch(branch); !bad) {
    return unexpected(CommandError::from_git_error(bad.error()));
  }
  return off_main_on_backend(pool, repo_path, [branch = std::move(branch), autostash](
                                         const Backend& backend,
                                         const std::string& repo) -> Answer {
    // A branch that is not there is answered as such before the remote is reached.
    if (auto found = commit_resolve::resolve_local_branch(*backend, branch); !found) {
      return unexpected(CommandError::from_git_error(found.error()));
    }
    // Also for another branch: during a stopped rebase HEAD is detached, so "is it the
    // current branch" has no sound answer until the operation ends.
    if (auto busy = refuse_busy(repo)) return unexpected(std::move(*busy));
    auto current = branches::current_or_detached(*backend);
    // A detached HEAD is no failure here: with no current branch, the requested one is simply not
    // checked out and takes the fast-forward way. Other errors end the pull.
    if (!current && current.error().kind() != GitErrorKind::DetachedHead) {
      return unexpected(CommandError::from_git_error(current.error()));
    }
    // `autostash` plays no part on this way, since the branch is not checked out and local changes
    // cannot be in its path.
    if (!current || *current != branch) {
      // Updates the local branch from origin without checking it out (fast-forward only).
      if (auto fetched = sync::fast_forward_from_origin(*backend, branch); !fetched) {
        return unexpected(CommandError::from_git_error(fetched.error()));
      }
      after_remote_change(repo);
      return json("Pulled " + branch);
    }
    return pull_rebase(*backend, repo, branch, autostash);
  });
}

CommandResult pull_current_branch(RepoPool& pool, const std::string& repo_path,
                                  bool autostash) {
  return off_main_on_backend(pool, repo_path,
                    [autostash](const Backend& backend, const std::string& repo) -> Answer {
                      if (auto busy = refuse_busy(repo)) return unexpected(std::move(*busy));
                      auto current = branches::current_or_detached(*backend);
                      // Unlike in `pull_branch`, a detached HEAD is an error here, because there
                      // is no branch to pull into.
                      if (!current) return unexpected(CommandError::from_git_error(current.error()));
                      // Without an upstream there is nothing of its own to pull: git would
                      // take whatever origin holds under the same name, or fail asking.
                      if (auto tracked = sync::check_upstream(*backend, *current); !tracked) {
                        return unexpected(CommandError::from_git_error(tracked.error()));
                      }
                      Answer answer = pull_rebase(*backend, repo, *current, autostash);
                      // Written only after an answer without error; a pull that ends in any error
                      // leaves the timestamp alone.
                      if (answer) write_fetch_timestamp(repo);
                      return answer;
                    });
}

// Fetches the one branch, then merges its remote-tracking name into the current branch; unlike the
// other pulls it does not rebase.
CommandResult pull_remote_into_current(RepoPool& pool, const std::string& repo_path,
                                       std::string remote, std::string remote_branch,
                                       bool autostash) {
  // Both reach git as operands; neither may ever be read as an option.
  if (auto bad = remotes::check_name(remote); !bad) {
    return unexpected(CommandError::from_git_error(bad.error()));
  }
  if (auto bad = remotes::check_branch(remote_branch); !bad) {
    return unexpected(CommandError::from_git_error(bad.error()));
  }
  return off_main_on_backend(
      pool, repo_path,
      [remote = std::move(remote), remote_branch = std::move(remote_branch), autostash](
          const Backend& backend, const std::string& repo) -> Answer {
        // Only a configured remote: anything else is a URL or path git would fetch from.
        if (auto known = sync::check_pull_remote(*backend, remote); !known) {
          return unexpected(CommandError::from_git_error(known.error()));
        }
        // Asked before the fetch, so a repository that could not take the merge is refused without
        // reaching the remote.
        if (auto busy = refuse_busy(repo)) return unexpected(std::move(*busy));
        auto current = branches::current_or_detached(*backend);
        if (!current) return unexpected(CommandError::from_git_error(current.error()));
        // Fetched outside the autostash, so a failed fetch returns before any local change has
        // been stashed.
        if (auto fetched = sync::fetch_branch(*backend, remote, remote_branch); !fetched) {
          return unexpected(CommandError::from_git_error(fetched.error()));
        }
        // The name the merge reads: remote `origin` and branch `feature/x` give
        // "origin/feature/x".
        const std::string target = remote + "/" + remote_branch;
        const GitBackend& b = *backend;
        if (autostash) {
          // With target `origin/x` and current branch `main`, the plan answers "Pulled origin/x
          // into main". The stash label names `main`, the branch whose changes are set aside, not
          // the one merged.
          return run_with_autostash(
              b, repo,
              {*current, [&b, target] { return sync::merge(b, target); },
               "Pulled " + target + " into " + *current,
               "Pulled " + target + " into " + *current + " and re-applied your changes",
               target + " into " + *current});
        }
        if (auto merged = sync::merge(b, target); !merged) {
          // The error names the current branch, as its working tree is what can block the merge.
          return unexpected(pull_failure(merged.error(), *current));
        }
        after_remote_change(repo);
        return json("Pulled " + target + " into " + *current);
      });
}

CommandResult fetch_remote(RepoPool& pool, const std::string& repo_path, bool fetch_tags) {
  return off_main_on_backend(pool, repo_path,
                    [fetch_tags](const Backend& backend, const std::string& repo) -> Answer {
                      // A failed fetch returns here and leaves the timestamp and the remote
                      // listings untouched.
                      if (auto fetched = sync::fetch_all(*backend, fetch_tags); !fetched) {
                        return unexpected(CommandError::from_git_error(fetched.error()));
                      }
                      write_fetch_timestamp(repo);
                      forget_remote_listings(repo);
                      return json("Fetched");
                    });
}

// Reads an optional boolean into a const `var`, with false for an absent one. It expects `args` in
// scope and returns from the enclosing function when the read fails, so it belongs in command
// handlers only, as statements of their own and not under an unbraced `if`.
#define KORVANE_FLAG(var, key)             \
  auto var##_arg = args.optional<bool>(key); \
  if (!var##_arg) return unexpected(var##_arg.error()); \
  const bool var = var##_arg->value_or(false)

}  // namespace

bool is_dirty_tree_error(std::string_view text) { return sync::is_dirty_tree_error(text); }

void register_pull_commands(Registry& registry) { register_pull_commands(registry, repo_pool()); }

// The handlers hold a plain pointer to `pool`. They only read arguments; the checks and the git
// work sit in the functions they call.
void register_pull_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("pull_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_FLAG(autostash, "autostash");
    return pull_branch(*pp, *repo, std::move(*branch), autostash);
  });
  registry.add_async("pull_current_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_FLAG(autostash, "autostash");
    return pull_current_branch(*pp, *repo, autostash);
  });
  registry.add_async("pull_remote_into_current", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(remote, std::string, "remote");
    KORVANE_ARG(remote_branch, std::string, "remoteBranch");
    KORVANE_FLAG(autostash, "autostash");
    return pull_remote_into_current(*pp, *repo, std::move(*remote), std::move(*remote_branch),
                                    autostash);
  });
  registry.add_async("fetch_remote", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_FLAG(fetch_tags, "fetchTags");
    return fetch_remote(*pp, *repo, fetch_tags);
  });
}

#undef KORVANE_FLAG

}  // namespace korvane::app::commands
