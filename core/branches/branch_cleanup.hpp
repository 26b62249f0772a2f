#pragma once
// Which local branches a clean-up may delete, and which branch a pull request should
// target when the user has not chosen one.
//
// The remote both use comes from the repository's own settings file, which a hostile clone
// may carry: it reaches git only when it is a configured remote name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/branches/branch_safety.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::branch_cleanup {

// A branch kept for now: the current branch (no report), or one whose remote copy differs
// from it (its "caution" report).
struct KeptBranch {
  std::string name;
  // "current"; or how the branch stands against its remote copy: "on remote (ahead)" (the
  // remote lacks local commits), "on remote (behind)" (the remote has newer commits) or
  // "on remote (diverged)".
  std::string reason;
  std::optional<branch_safety::BranchSafetyReport> report;
};

struct Classification {
  std::string current_branch;  // empty when HEAD is detached
  std::vector<KeptBranch> kept;
  std::vector<std::string> protected_branches;
  std::vector<branch_safety::BranchSafetyReport> safe;
  std::vector<branch_safety::BranchSafetyReport> unsafe;
};

// The part of a classification before the assessments: the refresh fetch (when asked),
// the current branch and the branches to assess, with the facts they share.
struct ClassificationPlan {
  std::string current_branch;
  std::vector<KeptBranch> kept;
  std::vector<std::string> protected_branches;
  std::vector<std::string> to_assess;  // in listing order
  branch_safety::SafetyBatch batch;
};

// Fails when the refresh fetch or the current-branch query fails (git's message). A
// default remote that is not a configured remote fails the fetch without reaching git.
GitResult<ClassificationPlan> plan_classification(std::string_view repo_path, bool fetch);

// Places the reports of `plan.to_assess` (same order) into their groups.
Classification place(ClassificationPlan plan,
                     std::vector<branch_safety::BranchSafetyReport> reports);

// The configured `prBaseBranch` (when it is a usable branch name), else the default branch
// recorded for the default remote, else the first of "main", "master", "develop" that
// exists locally, else "main". Never fails.
std::string detect_default_base_branch(std::string_view repo_path);

}  // namespace korvane::branch_cleanup
