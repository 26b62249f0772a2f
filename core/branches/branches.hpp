#pragma once
// Local branches as the branch list shows them, and the renaming of a branch together with
// its remote counterpart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/branches/push_lease.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::branches {

struct LocalBranch {
  std::string name;
  std::string tracking_remote;  // the upstream up to its first "/"; empty without one
  std::string remote_branch;    // the rest (the whole upstream when it has no "/")
  bool has_remote = false;
  bool current = false;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  friend bool operator==(const LocalBranch&, const LocalBranch&) = default;
};

// The local branches in ref order; none is current while HEAD is detached.
GitResult<std::vector<LocalBranch>> list_local(const GitBackend& backend);

// The same rows built from what the branch listing reader gives (tests use it directly).
LocalBranch local_branch_of(const BranchInfo& info);

// The current branch; DetachedHead "HEAD is detached" when there is none.
GitResult<std::string> current_or_detached(const GitBackend& backend);

// "git branch -m": the local rename only.
GitResult<void> rename_local(const GitBackend& backend, const std::string& old_name,
                             const std::string& new_name);

// What became of the remote side of a rename; each failure is git's text (or the refusal
// of the remote), none when that step succeeded.
struct RemoteRename {
  std::string remote;
  std::optional<std::string> push_error;       // the new name could not be pushed: fatal
  std::optional<std::string> delete_error;     // the old remote branch stays: a warning
  bool delete_refused = false;                 // ...because it no longer holds the checked tip
  std::optional<std::string> upstream_error;   // the upstream was not moved: a warning
  bool remote_changed = false;                 // something on the remote moved
};
// Pushes `new_name` to `old`'s remote, deletes the old name there while it still holds the
// tip `old` was checked at (old.contained(), by remote_tip) and makes the pushed branch the
// upstream. Stops after a failed push; an old name the remote did not have is left alone.
RemoteRename rename_on_remote(const GitBackend& backend, const push_lease::RemoteTip& old,
                              const std::string& new_name);

// The remote a branch is pushed to and deleted from: the one its configuration names,
// origin by default. Refused unless `git remote` lists it, since the configuration is
// content of a clone ("Invalid remote name: {}").
GitResult<std::string> remote_of(const GitBackend& backend, const std::string& branch);

// "push --force-with-lease=refs/heads/<branch>:<tip> --delete <remote> refs/heads/<branch>",
// a network run: the remote deletes the branch only while it still holds `tip`, the tip the
// caller checked (push_lease::remote_tip) or the user confirmed. A lease that no longer holds
// is git's "[rejected] ... (stale info)", which sync::push_refusal reads as a stale lease.
GitResult<void> delete_on_remote(const GitBackend& backend, const std::string& remote,
                                 const std::string& branch, const std::string& tip);

}  // namespace korvane::branches
