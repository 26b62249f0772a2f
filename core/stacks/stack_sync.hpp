#pragma once
// Bringing a stack up to date in the user's work tree: every branch that is behind the
// branch below it (the bottom one: the base) is rebased onto it, bottom first. The first
// rebase that stops is aborted, the files both sides changed are named, and the branch
// that was checked out before is checked out again. The dry run says, from the stack's
// status, what a sync would do with each branch, and changes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::stack {

struct SyncResult {
  std::vector<std::string> branches_rebased;  // in stack order
  std::optional<std::string> conflict_at;     // the branch whose rebase stopped
  std::vector<std::string> conflict_files;
  bool success() const { return !conflict_at.has_value(); }
};

// Fails with "Invalid stacks file", "Stack '{}' not found", a check_stack_order refusal of
// the stored list (before any git run that changes something), a refusal when a rebase, merge
// or similar is under way or tracked files have uncommitted changes (checked before the
// first checkout, only when a branch needs a rebase), or "Failed to checkout '{}': {}".
// A sync that got that far records a "stack_sync" event, also when it stopped at a
// conflict.
GitResult<SyncResult> sync_stack(std::string_view repo_path, const std::string& name);

enum class PlanAction { Rebase, Skip, Conflict, Waiting, Error };

// "rebase", "skip", "conflict", "waiting", "error".
std::string_view to_string(PlanAction action);

struct PlanItem {
  std::string name;
  std::string parent_branch;
  PlanAction action = PlanAction::Skip;
  std::string reason;
  std::vector<std::string> conflict_files;  // only for Conflict
};

struct SyncPlan {
  std::string stack_name;
  std::vector<PlanItem> branches;
  // What would stop the sync before its first rebase, as the sync itself would refuse
  // (uncommitted changes to tracked files, an operation under way); none when nothing
  // blocks it or no branch needs a rebase.
  std::optional<GitError> blocker;
};

// Fails only as the stack status does.
GitResult<SyncPlan> sync_stack_dry_run(std::string_view repo_path, const std::string& name);

}  // namespace korvane::stack
