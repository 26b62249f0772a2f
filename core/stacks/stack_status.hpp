#pragma once
// The health of a stack, branch by branch, from local refs only: whether each branch
// exists, how far it is ahead of and behind the branch below it (the bottom one: the
// stack's base), whether it must be rebased (itself behind, or a branch below it must
// be), whether that rebase would stop at a conflict, and the size of its change. Nothing
// is fetched or changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::stack {

enum class Health { Synced, NeedsRebase, Conflict, Error };
enum class BehindReason { None, Direct, Transitive };

// "synced", "needs_rebase", "conflict", "error".
std::string_view to_string(Health health);
// The hint shown for a health; none for Synced.
std::optional<std::string_view> action_needed(Health health);
// "direct", "transitive"; none for None.
std::optional<std::string_view> to_string(BehindReason reason);

struct DiffStats {
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::uint64_t files = 0;
};

struct BranchStatus {
  std::string name;
  std::uint64_t position = 0;  // from 1 at the bottom
  bool exists_locally = false;
  std::uint64_t commits_ahead = 0;
  std::uint64_t commits_behind = 0;
  bool needs_rebase = false;
  BehindReason behind_reason = BehindReason::None;  // not shown for a missing branch
  bool has_conflict = false;
  DiffStats diff_stats;
};

struct StackStatus {
  std::string name;
  std::string base;
  std::vector<BranchStatus> branches;  // bottom first
  Health health = Health::Synced;
};

// Fails with "Invalid stacks file" or "Stack '{}' not found"; a failing git run only
// makes its branch missing or its figures zero.
GitResult<StackStatus> get_stack_status(std::string_view repo_path, const std::string& name);

// The paths both `branch` and `parent` changed since they parted, each once, sorted.
// Never fails: a failing run gives fewer paths or none.
std::vector<std::string> get_conflict_file_names(std::string_view repo_path,
                                                 const std::string& branch,
                                                 const std::string& parent);

}  // namespace korvane::stack
