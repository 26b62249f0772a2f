#pragma once
// Exchanging commits with remotes: pushing branches, pulling (with an optional stash around
// the pull), fetching. Every run that talks to a remote carries the network stall limit, so a
// hung server or credential helper ends the run instead of holding a thread forever.
//
// Branch sources are given as full refs ("refs/heads/<b>:..."): a branch may legally be
// called "+x", and a refspec starting with "+" is a forced push.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::sync {

// Where push_branch sent a branch.
enum class PushRoute {
  NewOnOrigin,             // no upstream: a branch of its own name on origin, now tracked
  Upstream,                // to its configured upstream
  OwnInsteadOfProtected,   // its upstream is a protected branch of another name: own name
};
struct PushedBranch {
  PushRoute route = PushRoute::NewOnOrigin;
  std::string remote;
  std::string upstream;  // the upstream branch name without "refs/heads/" (empty when none)
  std::string destination;  // the full ref pushed to on `remote`
};
// Where push_branch sends `branch`, without pushing. The configured remote must be one git
// lists and the upstream a well-formed ref; refusals are BranchNotFound ("Invalid branch
// name: {}", "Invalid remote name: {}", "Invalid upstream: {}").
GitResult<PushedBranch> push_target(const std::string& repo_path, const std::string& branch);

struct PushOptions {
  // Replace the remote branch, but only while it still holds what we last saw of it and
  // that tip is or once was in the local branch (push_lease).
  bool force_with_lease = false;
};
// Pushes `branch` to push_target's destination, running git in `repo_path`.
GitResult<PushedBranch> push_branch(const std::string& repo_path, const std::string& branch,
                                    PushOptions options = {});

// Why the remote turned a push down, read from git's report.
enum class PushRefusal {
  None,            // not a refusal of this sort
  NonFastForward,  // the histories diverged (after a rebase or amend of pushed commits)
  FetchFirst,      // the remote holds commits this repository has never seen
  StaleLease,      // a lease push found the remote moved since it was last seen, or
                   // holding commits the branch never contained (push_lease)
};
PushRefusal push_refusal(std::string_view git_text);

struct PushList {
  std::string remote;
  std::vector<std::string> branches;
  bool push_tags = false;
  bool force_with_lease = false;
};
struct PushListResult {
  std::vector<std::string> pushed;  // branch names, then "(all tags)"
  std::vector<std::string> errors;  // "<branch>: <why>", "tags: <why>"
  bool changed = false;             // remote-tracking refs or the remote moved
};
// Pushes each branch to its own name on a listed remote; one failure does not stop the
// others. With a lease the remote is fetched first, and the overwritten tip must be or once
// have been in the local branch (push_lease).
GitResult<PushListResult> push_branches(const GitBackend& backend, const PushList& list);

// A stash made around a pull or merge, and what became of the local changes.
struct AutostashRun {
  bool stashed = false;                    // an entry was made (there were changes)
  std::optional<GitError> step_error;      // the pull or merge failed
  std::optional<std::string> pop_error;    // the entry could not be put back (it is kept)
};
// Stashes (untracked files included) under `message`, runs `step`, then pops exactly the
// entry it made, wherever it now stands in the list. After a failed step, `busy` is asked
// first: a text there (an operation under way) is the pop error and no pop is tried, so a
// stopped rebase or merge cannot take the pop's changes into its conflicts. A failed stash
// is the error of the call.
GitResult<AutostashRun> with_autostash(const GitBackend& backend, const std::string& message,
                                       const std::function<GitResult<void>()>& step,
                                       const std::function<std::optional<std::string>()>& busy);

// NoUpstream when `branch` has no upstream configured (branch.<b>.remote and .merge).
GitResult<void> check_upstream(const GitBackend& backend, const std::string& branch);

// "pull --rebase=merges origin <branch>": local merge commits are carried over as merges,
// not flattened into their branch's commits, so a merge the user has already resolved is
// not replayed commit by commit (and asked about again) on every pull.
GitResult<void> pull_rebase(const GitBackend& backend, const std::string& branch);
// Fast-forwards local `branch` from origin without checking it out.
GitResult<void> fast_forward_from_origin(const GitBackend& backend, const std::string& branch);
// "fetch <remote> <branch>" for a listed remote. A branch the remote lacks (there or in
// pull_rebase) is BranchNotFound "<remote>/<branch>".
GitResult<void> fetch_branch(const GitBackend& backend, const std::string& remote,
                             const std::string& branch);
// "merge <target>".
GitResult<void> merge(const GitBackend& backend, const std::string& target);
// Checks that `remote` is a listed remote ("Unknown remote: {}" otherwise).
GitResult<void> check_pull_remote(const GitBackend& backend, const std::string& remote);

// "fetch --prune" of every remote, with or without tags, and extra environment (the
// background fetch puts ssh in batch mode).
GitResult<void> fetch_all(const GitBackend& backend, bool tags,
                          const std::vector<std::pair<std::string, std::string>>& env = {});

// Every reference with the object it names, one per line, as git lists them: two readings
// that differ tell that something moved in between. None when git cannot list them.
std::optional<std::string> ref_state(const GitBackend& backend);

// Whether git's message says that local changes stood in the way of a pull or merge.
bool is_dirty_tree_error(std::string_view text);

}  // namespace korvane::sync
