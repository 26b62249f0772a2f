#pragma once
// The refusal of deleting a branch on a remote, or renaming it away there, while it holds
// commits the local side lacks (push_lease::RemoteTip): delete_branch with deleteRemote,
// rename_branch with renameRemote and delete_remote_branch answer it before changing anything,
// or after a push whose lease the remote refused because the branch moved meanwhile.
//
// Like a push the remote refused, it is GIT_FAILURE with details naming the remote branch,
// so the page can offer to fetch it and look: {remote, remoteBranch, remoteTip, fetched,
// authors, missingCommits (when fetched), branch (the local branch checked, when one was)}.

#include <optional>
#include <string>

#include "app/commands/error.hpp"
#include "core/branches/push_lease.hpp"

namespace korvane::app::commands {

// "<head>: <what the remote branch holds>. Fetch <remote> to look at them first." (or, when
// they were fetched already, "Look at them on <remote>/<branch> first.")
CommandError remote_commits_refused(const std::string& head, const push_lease::RemoteTip& tip,
                                    const std::optional<std::string>& local,
                                    const std::string& operation);

// What `remote` holds of `branch` now, read before anything changes, for a deletion or a
// rename away of that copy: a failure to ask answers "<unreadable_head>: <why>", a copy
// holding commits the local `branch` lacks the refusal above under `refused_head`.
Expected<push_lease::RemoteTip, CommandError> remote_copy_checked(
    const std::string& repo_path, const std::string& remote, const std::string& branch,
    const std::string& unreadable_head, const std::string& refused_head, const std::string& operation);

// After a deletion push failed with `error`: when the remote refused the lease, the branch is
// read again, and if it now holds commits `local` lacks the answer is the refusal above;
// otherwise none, and the caller answers the failure as it is.
std::optional<CommandError> moved_meanwhile(const std::string& repo_path, const GitError& error,
                                            const std::string& head, const std::string& remote,
                                            const std::string& branch,
                                            const std::optional<std::string>& local,
                                            const std::string& operation);

}  // namespace korvane::app::commands
