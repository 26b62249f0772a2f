#pragma once
// Who is on each side of an operation git stopped half-way, named the way a user knows them:
// the branch being merged and the branch it goes into, the branch being rebased and the one it
// is rebased onto, the commit being cherry-picked or reverted and the branch it lands on.
//
// Read from the files git keeps while the operation is under way (MERGE_HEAD and MERGE_MSG,
// the rebase directory's head-name and onto, CHERRY_PICK_HEAD, REVERT_HEAD), located by git
// itself, so a linked worktree reads its own. A commit that no file names is named by the
// branch (else remote branch, else tag) pointing at it, else by its abbreviated id.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::merge_ops {

struct OperationSides {
  // What comes in: the branch merged, the branch being rebased, or the abbreviated id of the
  // commit cherry-picked or reverted. Absent when git's files do not say.
  std::optional<std::string> incoming;
  // The subject line of that commit, for a cherry-pick or a revert.
  std::optional<std::string> incoming_subject;
  // Where it goes: the current branch, or for a rebase the branch (or commit) it is rebased
  // onto. Absent on a detached HEAD outside a rebase.
  std::optional<std::string> target;
  friend bool operator==(const OperationSides&, const OperationSides&) = default;
};

// The sides of `operation` ("merge", "rebase", "cherry-pick", "revert", as
// detect_in_progress_op names it) in the work tree at `repo`. Never fails: what cannot be
// read stays absent (any other operation, "bisect" included, answers all absent).
OperationSides operation_sides(std::string_view repo, std::string_view operation);

// The name in the first line of a merge message git prepared ("Merge branch 'topic'",
// "Merge remote-tracking branch 'origin/x' into main", "Merge tag 'v1'", "Merge commit
// 'abc'"), or nothing for a message of another shape (one the user wrote).
std::optional<std::string> merged_name_in_message(std::string_view message);

}  // namespace korvane::merge_ops
