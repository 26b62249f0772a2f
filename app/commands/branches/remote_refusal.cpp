/*
 * Turns commits that a remote branch holds and the local side lacks into one error, with text for
 * the user and details for the page. `remote_copy_checked` serves before a change and
 * `moved_meanwhile` after a failed push; both read the remote's tip and build the refusal with
 * `remote_commits_refused`, so it has the same form at either moment.
 */
#include "app/commands/branches/remote_refusal.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/branches/sync.hpp"

namespace korvane::app::commands {

CommandError remote_commits_refused(const std::string& head, const push_lease::RemoteTip& tip,
                                    const std::optional<std::string>& local,
                                    const std::string& operation) {
  // The singular needs a known count, so it applies only after a fetch. With remote origin and
  // branch topic, one missing commit ends in "Look at it on origin/topic first."; unfetched, the
  // text ends in "Fetch origin to look at them first."
  const bool one = tip.fetched && tip.missing == 1;
  // Commits already here need no fetch: the user looks at them where they are.
  const std::string what = one ? "it" : "them";
  std::string message = head + ": " + push_lease::uncontained_text(tip, local) + ". " +
                        (tip.fetched ? "Look at " + what + " on " + tip.remote + "/" + tip.branch
                                     : "Fetch " + tip.remote + " to look at " + what) +
                        " first.";
  nlohmann::json details{{"remote", tip.remote},
                         {"remoteBranch", tip.branch},
                         {"remoteTip", tip.tip.value_or("")},
                         {"fetched", tip.fetched},
                         {"authors", tip.authors}};
  // Left out when nothing was fetched, so that an unknown count cannot be read as a real one.
  if (tip.fetched) details["missingCommits"] = tip.missing;
  if (local) details["branch"] = *local;
  return CommandError::structured(ErrorCode::GitFailure, std::move(message), operation,
                                  std::move(details));
}

Expected<push_lease::RemoteTip, CommandError> remote_copy_checked(
    const std::string& repo_path, const std::string& remote, const std::string& branch,
    const std::string& unreadable_head, const std::string& refused_head, const std::string& operation) {
  // `branch` is passed twice, as the branch on the remote and as the local one it is compared
  // with.
  auto tip = push_lease::remote_tip(repo_path, remote, branch, branch);
  if (!tip) {
    const CommandError failed = CommandError::from_git_error(tip.error());
    // Keeps the code of the failure, so callers can still tell its kind.
    return unexpected(CommandError::structured(failed.code(), unreadable_head + ": " + failed.message(),
                                               operation));
  }
  if (!tip->contained()) return unexpected(remote_commits_refused(refused_head, *tip, branch, operation));
  return std::move(*tip);
}

std::optional<CommandError> moved_meanwhile(const std::string& repo_path, const GitError& error,
                                            const std::string& head, const std::string& remote,
                                            const std::string& branch,
                                            const std::optional<std::string>& local,
                                            const std::string& operation) {
  // Other failures end here without a second read of the remote.
  if (sync::push_refusal(error.message()) != sync::PushRefusal::StaleLease) return std::nullopt;
  auto now = push_lease::remote_tip(repo_path, remote, branch, local);
  // A failed second read gives none as well, so it does not hide the push error.
  if (!now || now->contained()) return std::nullopt;
  return remote_commits_refused(head, *now, local, operation);
}

}  // namespace korvane::app::commands
