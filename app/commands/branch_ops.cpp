/*
 * Creates, switches, deletes and renames branches by running git through the pooled backend. Each
 * handler unpacks its arguments and passes them to a function that, for single branches, refuses
 * bad names at once and then runs the rest as a job through with_backend. The jobs also keep other
 * state in step with git: the status cache after a switch, the stacks after a deletion and the
 * ls-remote cache after a push. Deleting and renaming may touch a remote after the local change,
 * and a failure there does not undo the local part.
 */
#include "app/commands/branch_ops.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/events.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/branch_safety.hpp"
#include "core/git_args.hpp"
#include "core/lfs.hpp"
#include "core/stack_file.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// Operation labels passed along with git_failure errors, telling a failed deletion from a failed
// rename.
constexpr const char* kDeleteOp = "delete-branch";
constexpr const char* kRenameOp = "rename-branch";

// Names and revisions refused before git runs share this one error code; the message says what was
// wrong.
Unexpected<CommandError> invalid(const std::string& message) {
  return unexpected(CommandError::structured(ErrorCode::BranchNotFound, message));
}

// A remote that git is given must be configured by that name; a value read from the
// repository's configuration could otherwise be an option or a URL.
std::optional<std::string> check_known_remote(const GitBackend& backend,
                                              const std::string& remote) {
  // An empty result means the remote may be used. The name's form is tested first, which spares a
  // git run for a malformed one. A failure of `git remote` itself also counts as a refusal, since
  // the name could not be confirmed.
  if (auto bad = git::check_remote_name(remote)) return bad;
  auto listed = backend.run_raw({"remote"});
  if (!listed) return listed.error().message();
  if (git::lists_remote(*listed, remote)) return std::nullopt;
  return "Invalid remote name: " + remote;
}

// Runs `work` on the blocking pool with the repository's backend.
template <class F>
CommandResult with_backend(RepoPool& pool, const std::string& repo_path, F work) {
  // The lambda is mutable so that `work` may change its own captures. The job receives the backend
  // as a reference, valid for the length of the call.
  return off_main_on_backend(
      pool, repo_path,
      [work = std::move(work)](const Backend& backend, const std::string&) mutable {
        return work(*backend);
      });
}

// Tells the page about files still holding LFS pointers where content is expected. It ends quietly
// when the repository has no LFS, when LFS is not installed or when nothing is stale, so the event
// never carries an empty list.
void report_stale_lfs_pointers(const std::string& repo_path) {
  if (!lfs::detect_lfs(repo_path).has_lfs) return;
  if (!lfs::is_lfs_installed()) return;
  std::vector<std::string> files = lfs::detect_stale_pointers(repo_path);
  if (files.empty()) return;
  // Taken before `files` is moved into the event.
  const std::size_t count = files.size();
  emit("lfs-stale-pointers", json{{"count", count}, {"files", std::move(files)}});
}

CommandResult create_branch(RepoPool& pool, const std::string& repo_path, std::string name,
                            std::string source, bool checkout) {
  // The new name must be a valid branch name, while the source may be any revision, such as a tag
  // or a commit, and so gets the wider check.
  if (auto bad = git::check_branch_name(name)) return invalid(*bad);
  if (auto bad = git::check_revision(source)) return invalid(*bad);
  // The captures are copies, so the job does not depend on the caller's strings staying alive.
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    if (auto made = backend.create_branch(name, source); !made) {
      return unexpected(CommandError::from_git_error(made.error()));
    }
    if (!checkout) return json("Created branch " + name);
    auto switched = backend.checkout_branch(name);
    // Dropped before the result is looked at, so the next status is read afresh even when the
    // switch failed. In that case the new branch still exists, although the command reports an
    // error.
    invalidate_status_cache(repo_path);
    if (!switched) return unexpected(CommandError::from_git_error(switched.error()));
    return json("Created and switched to " + name);
  });
}

CommandResult checkout_branch(RepoPool& pool, const std::string& repo_path, std::string branch) {
  if (auto bad = git::check_branch_name(branch)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    auto switched = backend.checkout_branch(branch);
    invalidate_status_cache(repo_path);
    if (!switched) return unexpected(CommandError::from_git_error(switched.error()));
    // Runs only after a successful switch, when the files of the new branch are in place. Its
    // findings travel as an event and do not affect the answer.
    report_stale_lfs_pointers(repo_path);
    return json("Switched to " + branch);
  });
}

// The steps run in a fixed order: find and check the remote, delete locally, clean the stacks,
// then delete remotely. A local failure therefore ends the command before the remote is touched.
CommandResult delete_branch(RepoPool& pool, const std::string& repo_path, std::string branch,
                            bool force, bool delete_remote) {
  if (auto bad = git::check_branch_name(branch)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    // Read before the local deletion, which takes the branch's configuration with it; and
    // checked before it, so that a remote we would refuse deletes nothing at all.
    std::string remote = "origin";
    if (delete_remote) {
      auto configured = backend.config_get("branch." + branch + ".remote");
      // A failed lookup, a missing value and a blank one all leave "origin" in place, which must
      // then pass the same check as a configured name.
      if (configured && *configured && !text::trim(**configured).empty()) {
        remote = std::string(text::trim(**configured));
      }
      if (auto bad = check_known_remote(backend, remote)) {
        return unexpected(CommandError::git_failure(
            "Cannot delete remote branch '" + branch + "': " + *bad, kDeleteOp));
      }
    }
    if (auto gone = backend.delete_branch(branch, force); !gone) {
      return unexpected(CommandError::git_failure(
          "Failed to delete local branch '" + branch + "': " + gone.error().message(), kDeleteOp));
    }
    // The branch no longer exists locally, so no stack may keep it, whatever the remote says.
    stack::remove_branch_from_stacks(repo_path, branch);
    if (delete_remote) {
      // The end-of-options marker makes git read the remote and the branch as plain arguments.
      auto pushed = backend.run_raw(
          {"push", "--delete", std::string(git::kEndOfOptions), remote, branch});
      if (!pushed) {
        // The local deletion stands at this point, so the message says so; otherwise the user
        // might look for the branch and try again.
        return unexpected(CommandError::git_failure("Local branch '" + branch +
                                                        "' deleted, but failed to delete remote: " +
                                                        pushed.error().message(),
                                                    kDeleteOp));
      }
      // A cached remote listing would go on showing the branch just deleted.
      branch_safety::invalidate_ls_remote_cache(repo_path);
    }
    return json("Deleted branch '" + branch + "'");
  });
}

// One bad name does not stop the others: each input ends up in either deleted or failed, in input
// order. The command itself succeeds even if every deletion failed, so callers must read the
// failed list.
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
    if (!valid.empty()) results = backend.delete_branches(valid, true);

    json deleted = json::array();
    json failed = json::array();
    std::size_t next = 0;
    for (std::size_t i = 0; i < branches.size(); ++i) {
      std::optional<std::string> error = refused[i];
      if (!error) {
        if (next < results.size() && !results[next]) error = results[next].error().message();
        // A result list shorter than the accepted names counts as a failure, so a branch is never
        // reported deleted, or taken out of its stacks, without confirmation.
        if (next >= results.size()) error = "No result for branch";
        ++next;
      }
      if (error) {
        failed.push_back(json{{"branch", branches[i]}, {"error", *error}});
        continue;
      }
      stack::remove_branch_from_stacks(repo_path, branches[i]);
      deleted.push_back(branches[i]);
    }
    return json{{"deleted", std::move(deleted)}, {"failed", std::move(failed)}};
  });
}

void warn(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The local rename comes first and is kept whatever follows. With rename_remote the new name is
// pushed before the old one is deleted, so the remote does not lose the branch if the push fails.
// Only a failed rename, remote check or push fails the command; the later steps just warn.
CommandResult rename_branch(RepoPool& pool, const std::string& repo_path, std::string old_name,
                            std::string new_name, bool rename_remote) {
  if (auto bad = git::check_branch_name(old_name)) return invalid(*bad);
  if (auto bad = git::check_branch_name(new_name)) return invalid(*bad);
  return with_backend(pool, repo_path, [=](GitBackend& backend) -> Expected<json, CommandError> {
    const std::string eoo(git::kEndOfOptions);
    if (auto moved = backend.run_raw({"branch", "-m", eoo, old_name, new_name}); !moved) {
      return unexpected(CommandError::git_failure(moved.error().message(), kRenameOp));
    }
    const std::string answer = "Renamed '" + old_name + "' to '" + new_name + "'";
    if (!rename_remote) return json(answer);

    std::string remote = "origin";
    // Looked up under the new name because `git branch -m` has already moved the branch's
    // configuration there. A failed or blank lookup leaves "origin".
    if (auto configured = backend.run_raw({"config", "branch." + new_name + ".remote"});
        configured && !text::trim(*configured).empty()) {
      remote = std::string(text::trim(*configured));
    }
    std::optional<std::string> push_error = check_known_remote(backend, remote);
    if (!push_error) {
      // Full refs: a branch may be called "+x", and a refspec starting with "+" forces.
      auto pushed = backend.run_raw(
          {"push", eoo, remote, "refs/heads/" + new_name + ":refs/heads/" + new_name});
      if (!pushed) push_error = pushed.error().message();
    }
    // Covers both a refused remote and a failed push; in either case the old remote branch has not
    // been touched.
    if (push_error) {
      return unexpected(CommandError::git_failure(
          "Local branch renamed to '" + new_name + "', but failed to push to remote: " +
              *push_error,
          kRenameOp));
    }
    // Dropped now for the branch just pushed, and again below once the old one is gone, so a
    // listing cached in between does not linger.
    branch_safety::invalidate_ls_remote_cache(repo_path);

    // The new branch is already on the remote, so a leftover old one is worth a warning but not an
    // error.
    if (auto removed = backend.run_raw({"push", "--delete", eoo, remote, old_name}); !removed) {
      warn("Warning: failed to delete old remote branch '" + old_name +
           "': " + removed.error().message());
    } else {
      branch_safety::invalidate_ls_remote_cache(repo_path);
    }
    // Must follow the push: git refuses an upstream whose remote-tracking ref does not exist, and
    // the push is what creates it.
    if (auto tracked = backend.run_raw(
            {"branch", "--set-upstream-to=" + remote + "/" + new_name, eoo, new_name});
        !tracked) {
      warn("Warning: failed to set upstream tracking: " + tracked.error().message());
    }
    return json(answer);
  });
}

}  // namespace

void register_branch_ops_commands(Registry& registry) {
  register_branch_ops_commands(registry, repo_pool());
}

void register_branch_ops_commands(Registry& registry, RepoPool& pool) {
  // The handlers copy this pointer, so the pool has to outlive every call made through the
  // registry.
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
    return rename_branch(*pp, *repo, std::move(*old_name), std::move(*new_name), *rename_remote);
  });
}

}  // namespace korvane::app::commands
