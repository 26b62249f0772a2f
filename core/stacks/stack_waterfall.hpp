#pragma once
// The merge waterfall: once the pull request of a stack's bottom branch is merged, that
// branch leaves the stack, the next branch's pull request is retargeted onto the stack's
// base, and the rest of the stack is rebased in order. The check only reads the pull
// requests' states.
//
// Blocking (git runs, the stacks file, GitHub requests): call from the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"
#include "core/stacks/stack_sync.hpp"

namespace korvane::stack {

struct WaterfallCheck {
  enum class Kind { Nothing, Available, Inconsistent };
  Kind kind = Kind::Nothing;
  std::string merged_branch;              // Available
  std::uint64_t merged_pr_number = 0;     // Available
  std::optional<std::string> next_branch; // Available
  std::string message;                    // Inconsistent
};

// Fails with "Invalid stacks file" or "Stack '{}' not found".
GitResult<WaterfallCheck> check_merge_waterfall(std::string_view repo_path,
                                                const std::string& name);

struct PrBaseUpdate {
  std::string new_base;
  std::uint64_t pr_number = 0;
};

struct WaterfallResult {
  std::string removed_branch;
  SyncResult sync_result;
  std::optional<PrBaseUpdate> updated_pr_base;
  // What went wrong without stopping the waterfall (a pull request left on its old base).
  std::vector<std::string> warnings;
};

// Removes the bottom branch (whatever its pull request's state), retargets the next
// branch's pull request, syncs the stack. Fails with "Invalid stacks file", "Stack '{}'
// not found", "Stack has no branches", or a failure of the stack update or the sync.
// Records a "stack_merge_waterfall" event.
GitResult<WaterfallResult> execute_merge_waterfall(std::string_view repo_path,
                                                   const std::string& name);

}  // namespace korvane::stack
