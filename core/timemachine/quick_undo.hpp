#pragma once
// The one-step undo the time machine offers: moving HEAD back to where it was before the
// newest step of its reflog. Only proposes; the restore itself is done elsewhere.

#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::quick_undo {

struct Proposal {
  bool available = false;
  // Set only when available.
  std::string current_hash;  // where HEAD is now
  std::string description;   // "Undo commit: Fix login", "Undo merge: Merge branch 'topic'"
  std::string target_hash;   // where HEAD was before the newest step
  std::string type;          // "commit", "amend", "merge", "reset", "rebase" or "cherry_pick"
};

// Offered for a clean work tree when the newest step is of a kind above, moved HEAD at all,
// and has not been pushed: no remote-tracking branch, nor the branch's upstream, holds any
// of the commits the undo takes off the branch. A rebase counts as one step:
// the proposal goes back to before its first entry, not one entry back. Fails only when
// the reflog or the status cannot be read.
GitResult<Proposal> get_quick_undo(std::string_view repo_path);

}  // namespace korvane::quick_undo
