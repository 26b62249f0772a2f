#pragma once
// One walk of the history of every local branch, answering for a whole batch of branches
// which other branches contain each one and which commits are its alone.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git.hpp"

namespace korvane::branch_safety {

// What one walk of the history of all local branches tells about a branch.
struct WalkFacts {
  // The other local branches whose history contains its tip, in the order
  // `git branch --contains` lists them.
  std::vector<std::string> containing;
  // Commits reachable from it and from no other local branch.
  std::uint32_t own_commits = 0;
};

// The facts above for each of `branches` that exists. One walk of the history of all
// branches answers the whole batch, where asking per branch walks the history once or twice
// per branch. None when the repository has fewer than `min_branches` local branches (asking
// per branch is then cheaper than one whole walk); a GitError when the listing or the walk
// fails.
GitResult<std::optional<std::map<std::string, WalkFacts>>> walk_branches(
    std::string_view repo_path, const std::vector<std::string>& branches,
    std::size_t min_branches = 0);

// Asking `git branch --contains` for each of `asked` branches walks the history once per
// local branch and asked branch; one walk of the whole history costs about as much as a
// hundred of those (measured: 2 s against 0.7 s for one branch among 300 over 100k
// commits). The number of local branches from which the walk is cheaper:
constexpr std::size_t walk_threshold(std::size_t asked) { return (100 + asked - 1) / asked; }

}  // namespace korvane::branch_safety
