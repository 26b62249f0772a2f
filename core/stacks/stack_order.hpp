#pragma once
// Working out stacks from history: a bottom-to-top order for a set of branches, and whole
// stacks proposed from the ancestry of all local branches. Neither touches the stacks file.

#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::stack {

// The branches sorted by the number of commits in their history, fewest first; equal
// numbers, and names git cannot count (which count 0), keep their given order.
std::vector<std::string> detect_stack_order(std::string_view repo_path,
                                            const std::vector<std::string>& branches);

struct Suggestion {
  std::string name;
  std::string base;  // empty when the chain starts on no protected branch
  std::vector<std::string> branches;  // lowest first, at least two
};

// Chains of local branches, each based on the one before it, the first based on a
// protected branch (or on none). A branch's parent is its nearest ancestor among the
// other branches (fewest commits between); failing that, the protected branch it forked
// from most recently. Where a branch has several children only the first, in git's branch
// order, continues the chain. Fails only when the branches cannot be listed.
GitResult<std::vector<Suggestion>> suggest_stacks(std::string_view repo_path,
                                                  const std::vector<std::string>& protected_names);

// The name for a chain: the branches' longest common prefix (whole characters) without
// trailing "-", "/", "_" and digits; "stack" when fewer than three bytes remain.
std::string suggestion_name(const std::vector<std::string>& branches);

}  // namespace korvane::stack
