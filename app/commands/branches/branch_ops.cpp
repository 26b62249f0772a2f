/*
 * Creates, switches to, deletes and renames local branches, and carries a deletion or rename over
 * to the remote when asked. Handlers unpack arguments, names are checked before they reach git,
 * and the work runs inside with_backend. The remote steps depend on their order: the remote copy
 * is read and checked first, then the local change is made, then the remote one is based on the
 * tip read earlier. Errors after the local change therefore say which half is already done.
 * Switching drops the cached status, and changing the remote drops the cached ls-remote listing.
 */
#include "app/commands/branches/branch_ops.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/branches/remote_refusal.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/wire/conflict_result.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/branches/branches.hpp"
#include "core/branches/push_lease.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_args.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/worktree/lfs.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

constexpr const char* kDeleteOp = "delete-branch";
constexpr const char* kRenameOp = "rename-branch";

// Gives a refused name the same code as a branch that does not exist, with the checker's text as
// the message.
Unexpected<CommandError> invalid(const std::string& message) {
  return unexpected(CommandError::structured(ErrorCode::BranchNotFound, message));
}

// Runs `work` on the blocking pool with the repository's backend.
template <class F>
CommandResult with_backend(RepoPool& pool, const std::string& repo_path, F work) {
  // The path that comes with the backend is ignored, because the work functions capture their own
  // copy. `mutable` allows a `work` whose call operator is not const.
  return off_main_on_backend(
      pool, repo_path,
      [work = std::move(work)](const Backend& backend, const std::string&) mutable {
        return work(*backend);
      });
}

// Emits an event only if the repository uses LFS, LFS is installed and at least one stale pointer
// is found. Otherwise it returns silently, so nothing here changes the answer of the checkout that
// called it.
void report_stale_lfs_pointers(const std::string& repo_path) {
  if (!lfs::detect_lfs(repo_path).has_lfs) return;
  if (!lfs::is_lfs_installed()) return;
  std::vector<std::string> files = lfs::detect_stale_pointers(repo_path);
  if (files.empty()) return;
  // Read before `files` is moved into the event, so the count never depends on a moved-from
  // vector.
  const std::size_t count = files.size();
  emit("lfs-stale-pointers", json{{"count", count}, {"files", std::move(files)}});
}

}  // namespace

// Starts from from_git_error so that the code and details of the failed checkout survive, then
// puts a new message and the create-branch operation around them.
CommandError created_but_not_switched(const std::string& name, const GitError& error) {
  const CommandError failed = CommandError::from_git_error(error);
  std::string message = "Created branch " + name + ", but could not switch to it: " + failed.message();
  // Details that are missing or not an object are replaced by an empty object, since the
  // createdBranch key set below needs one.
  json details = failed.details() != nullptr && failed.details()->is_object() ? *failed.details()
                                                                              : json::object();
  if (const auto files = details.find("conflicts"); files != details.end() && files->is_array() &&
                                                    !files->empty()) {
    constexpr std::size_t kNamed = 5;
    std::string named;
    for (std::size_t i = 0; i < files->size() && i < kNamed; ++i) {
      if (i > 0) named += ", ";
      // An entry that is not a string is named as an empty text, because get<std::string> would
      // throw on it.
      named += (*files)[i].is_string() ? (*files)[i].get<std::string>() : std::string();
    }
    // Seven conflicting files give five names and "and 2 more"; five or fewer are all named. The
    // details still hold the full list.
    if (files->size() > kNamed) named += " and " + std::to_string(files->size() - kNamed) + " more";
    message += " (" + named + ")";
  }
  details["createdBranch"] = name;
  return CommandError::structured(failed.code(), std::move(message), "create-branch", std::move(details));
}

namespace {

CommandResult create_branch(RepoPool& pool, const std::string& repo_path, std::string name,
                            std::string source, bool checkout) {
  // Both checks come before the work is handed over, so a refused name needs no repository. The
  // source is checked as a revision and not as a branch name.
  if (auto bad = git::check_branch_name(name)) return invalid(*bad);
  if (auto bad = git::check_revision(source)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    if (auto made = backend.create_branch(name, source); !made) {
      return unexpected(CommandError::from_git_error(made.error()));
    }
    if (!checkout) return json("Created branch " + name);
    auto switched = backend.checkout_branch(name);
    // Dropped before the result is looked at, so a status cached before the switch is not served
    // afterwards, whether the switch worked or not.
    invalidate_status_cache(repo_path);
    if (!switched) return unexpected(created_but_not_switched(name, switched.error()));
    return json("Created and switched to " + name);
  });
}

CommandResult checkout_branch(RepoPool& pool, const std::string& repo_path, std::string branch) {
  if (auto bad = git::check_branch_name(branch)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    // Checking out another branch under a merge or a pick would carry its half-done state
    // over; the page offers to finish or abort it instead.
    if (auto busy = refuse_if_in_progress(repo_path)) return unexpected(std::move(*busy));
    auto switched = backend.checkout_branch(branch);
    invalidate_status_cache(repo_path);
    if (!switched) return unexpected(CommandError::from_git_error(switched.error()));
    // Runs only after a successful switch, and its findings travel as an event; the text answered
    // below is the same with or without them.
    report_stale_lfs_pointers(repo_path);
    return json("Switched to " + branch);
  });
}

// The steps are: find the branch, read its remote copy if asked, delete locally, take it out of
// the stacks, delete on the remote. The checks that can refuse the deletion as a whole sit before
// the local one; from then on an error message begins by saying that the local branch is gone.
CommandResult delete_branch(RepoPool& pool, const std::string& repo_path, std::string branch,
                            bool force, bool delete_remote) {
  if (auto bad = git::check_branch_name(branch)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    // A branch that is not there is that, not a failed deletion, and nothing is asked of the
    // remote for it.
    if (auto found = commit_resolve::resolve_local_branch(backend, branch); !found) {
      return unexpected(CommandError::from_git_error(found.error()));
    }
    // Read before the local deletion, which takes the branch's configuration with it; and
    // checked before it, so that a remote we would refuse deletes nothing at all.
    std::optional<push_lease::RemoteTip> copy;
    if (delete_remote) {
      auto known = branches::remote_of(backend, branch);
      if (!known) {
        const GitError& e = known.error();
        // Nothing was done yet: a refused remote is answered like every refused name.
        const ErrorCode code = e.kind() == GitErrorKind::BranchNotFound ? ErrorCode::BranchNotFound
                                                                          : ErrorCode::GitFailure;
        // BranchNotFound stays as it is and every other kind of failure becomes GitFailure, with
        // the original text placed behind a sentence that names the branch.
        return unexpected(CommandError::structured(
            code, "Cannot delete remote branch '" + branch + "': " + e.message(), kDeleteOp));
      }
      // What the remote holds now, not what the last fetch saw: a colleague's commits on it
      // keep both copies, since the local one is what the user would look at them from.
      auto tip = remote_copy_checked(repo_path, *known, branch,
                                     "Cannot delete remote branch '" + branch + "'",
                                     "Branch '" + branch + "' was not deleted", kDeleteOp);
      if (!tip) return unexpected(std::move(tip).error());
      copy = std::move(*tip);
    }
    // A failed local deletion ends the command here, before the stacks or the remote are touched.
    if (auto gone = backend.delete_branch(branch, force); !gone) {
      return unexpected(CommandError::git_failure(
          "Failed to delete local branch '" + branch + "': " + gone.error().message(), kDeleteOp));
    }
    // The branch no longer exists locally, so no stack may keep it, whatever the remote says.
    stack::remove_branch_from_stacks(repo_path, branch);
    // `copy` is set only when deleteRemote was asked for and the remote passed its checks. Its
    // `tip` may still be empty, which means that the remote has no such branch; that is answered
    // as an error, since by now only the local half could be done.
    if (copy) {
      const std::string failed_head = "Local branch '" + branch + "' deleted, but failed to delete remote: ";
      if (!copy->tip) {
        return unexpected(CommandError::git_failure(
            failed_head + copy->remote + " has no branch '" + branch + "'", kDeleteOp));
      }
      // The tip read before the local deletion is passed along, so the remote branch is deleted
      // only as it was seen then, and commits that arrived in between are not lost.
      if (auto pushed = branches::delete_on_remote(backend, copy->remote, branch, *copy->tip);
          !pushed) {
        // Moved since it was read: the local branch is gone, but what arrived stays there.
        if (auto refused = moved_meanwhile(repo_path, pushed.error(),
                                           "Local branch '" + branch + "' deleted, but not on " +
                                               copy->remote,
                                           copy->remote, branch, std::nullopt, kDeleteOp)) {
          return unexpected(std::move(*refused));
        }
        // moved_meanwhile had nothing to report, so the failure is answered with the push's own
        // text.
        return unexpected(CommandError::git_failure(failed_head + pushed.error().message(),
                                                    kDeleteOp));
      }
      // The remote has just lost a branch, and a listing cached before that would still show it to
      // later safety checks.
      branch_safety::invalidate_ls_remote_cache(repo_path);
    }
    return json("Deleted branch '" + branch + "'");
  });
}

// Each name succeeds or fails by itself: the command answers two lists, deleted and failed, even
// if every name ended up in the second. Only local branches are deleted here; the remote is not
// involved.
CommandResult delete_branches(RepoPool& pool, const std::string& repo_path,
                              std::vector<std::string> branches) {
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    // Names that could be read as options never reach git; they fail by themselves.
    std::vector<std::optional<std::string>> refused;
    std::vector<std::string> valid;
    for (const auto& name : branches) {
      refused.push_back(git::check_branch_name(name));
      if (!refused.back()) valid.push_back(name);
    }
    std::vector<GitResult<void>> results;
    // With every name refused the backend is not called, and the loop below never looks for a
    // result.
    if (!valid.empty()) results = backend.delete_branches(valid, true);

    json deleted = json::array();
    json failed = json::array();
    // Index into `results`, which runs parallel to `valid` and not to `branches`. For three names
    // with the middle one refused there are two results: i = 0 reads results[0], i = 1 reads none,
    // and i = 2 reads results[1]. So it may advance only for names that were not refused.
    std::size_t next = 0;
    for (std::size_t i = 0; i < branches.size(); ++i) {
      std::optional<std::string> error = refused[i];
      if (!error) {
        if (next < results.size() && !results[next]) error = results[next].error().message();
        // Covers a backend that returns fewer results than names: such a branch is listed as
        // failed and not taken for deleted.
        if (next >= results.size()) error = "No result for branch";
        ++next;
      }
      if (error) {
        failed.push_back(json{{"branch", branches[i]}, {"error", *error}});
        continue;
      }
      // Reached only by deleted branches; a failed one has left through the `continue` above and
      // keeps its place in its stack.
      stack::remove_branch_from_stacks(repo_path, branches[i]);
      deleted.push_back(branches[i]);
    }
    return json{{"deleted", std::move(deleted)}, {"failed", std::move(failed)}};
  });
}

// Used for remote steps that fail after the rename has taken hold: they are written to stderr and
// the command still succeeds.
void warn(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Renames locally, then on the remote by pushing the new name and deleting the old copy. A failed
// push, or an old copy kept for its newer commits, is answered as an error although the local
// rename stands. Other trouble with deleting the old copy or setting the upstream is only written
// to stderr.
CommandResult rename_branch(RepoPool& pool, const std::string& repo_path, std::string old_name,
                            std::string new_name, bool rename_remote) {
  if (auto bad = git::check_branch_name(old_name)) return invalid(*bad);
  if (auto bad = git::check_branch_name(new_name)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    if (auto found = commit_resolve::resolve_local_branch(backend, old_name); !found) {
      return unexpected(CommandError::from_git_error(found.error()));
    }
    // The old name's copy on the remote is deleted by the rename, so it is read before
    // anything changes: one holding commits the branch lacks stops the rename here.
    std::optional<push_lease::RemoteTip> old_copy;
    // Having no usable remote does not stop the local rename, unlike in delete_branch. The reason
    // is kept here and answered afterwards, when the message can say that the local half is done.
    // An error from remote_copy_checked does stop the command before anything changes.
    std::optional<std::string> unusable_remote;
    if (rename_remote) {
      if (auto remote = branches::remote_of(backend, old_name); !remote) {
        unusable_remote = remote.error().message();
      } else {
        const std::string head = "Branch '" + old_name + "' was not renamed";
        auto tip = remote_copy_checked(repo_path, *remote, old_name, head, head, kRenameOp);
        if (!tip) return unexpected(std::move(tip).error());
        old_copy = std::move(*tip);
      }
    }
    if (auto moved = branches::rename_local(backend, old_name, new_name); !moved) {
      return unexpected(CommandError::git_failure(moved.error().message(), kRenameOp));
    }
    const std::string answer = "Renamed '" + old_name + "' to '" + new_name + "'";
    if (!rename_remote) return json(answer);
    const std::string push_failed = "Local branch renamed to '" + new_name + "', but failed to push to remote: ";
    if (unusable_remote) return unexpected(CommandError::git_failure(push_failed + *unusable_remote, kRenameOp));

    // `old_copy` is certain to be set here: with renameRemote either it or `unusable_remote` was
    // filled, and the second case has just returned.
    const branches::RemoteRename remote = branches::rename_on_remote(backend, *old_copy, new_name);
    // Comes before the error checks because the push may have succeeded and a later step failed,
    // and the cached listing is out of date then too.
    if (remote.remote_changed) branch_safety::invalidate_ls_remote_cache(repo_path);
    if (remote.push_error) {
      return unexpected(CommandError::git_failure(push_failed + *remote.push_error, kRenameOp));
    }
    if (remote.delete_refused) {
      // The old name received commits after it was read: it stays on the remote, and the
      // answer says so instead of a rename that looks complete.
      auto now = push_lease::remote_tip(repo_path, remote.remote, old_name, new_name);
      // The remote's old name is compared with the new local name, as the old one no longer exists
      // locally. If this query fails, or the new branch contains everything found there, the
      // command goes on to the warnings and the normal answer.
      if (now && !now->contained()) {
        return unexpected(remote_commits_refused(
            answer + " and pushed it, but " + remote.remote + "/" + old_name + " was kept", *now,
            new_name, kRenameOp));
      }
    }
    if (remote.delete_error) {
      warn("Warning: failed to delete old remote branch '" + old_name +
           "': " + *remote.delete_error);
    }
    if (remote.upstream_error) {
      warn("Warning: failed to set upstream tracking: " + *remote.upstream_error);
    }
    return json(answer);
  });
}

}  // namespace

void register_branch_ops_commands(Registry& registry) {
  register_branch_ops_commands(registry, repo_pool());
}

void register_branch_ops_commands(Registry& registry, RepoPool& pool) {
  // Copied into each handler, so the handlers need the pool to stay alive but not this call's
  // parameter.
  RepoPool* const pp = &pool;

  registry.add_async("create_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    KORVANE_ARG(source, std::string, "source");
    KORVANE_ARG(checkout, bool, "checkout");
    return create_branch(*pp, *repo, std::move(*name), std::move(*source), *checkout);
  });
  registry.add_async("checkout_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    return checkout_branch(*pp, *repo, std::move(*branch));
  });
  registry.add_async("delete_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_ARG(force, bool, "force");
    KORVANE_ARG(delete_remote, bool, "deleteRemote");
    return delete_branch(*pp, *repo, std::move(*branch), *force, *delete_remote);
  });
  registry.add_async("delete_branches", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branches, std::vector<std::string>, "branches");
    return delete_branches(*pp, *repo, std::move(*branches));
  });
  registry.add_async("rename_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(old_name, std::string, "oldName");
    KORVANE_ARG(new_name, std::string, "newName");
    KORVANE_ARG(rename_remote, bool, "renameRemote");
    // Old name first, new name second: both are strings, so a swap would compile and rename in the
    // wrong direction.
    return rename_branch(*pp, *repo, std::move(*old_name), std::move(*new_name), *rename_remote);
  });
}

}  // namespace korvane::app::commands
