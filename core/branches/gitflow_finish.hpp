#pragma once
// Finishing git-flow feature and hotfix branches: fixed sequences of checkouts, merges, a
// tag and the branch deletion. A sequence stops at the first step that fails and says
// which step and which branch it was working on; nothing already done is undone and
// nothing is pushed. Whether a stopped merge left conflicts is the caller's question (the
// work tree's unmerged paths), never git's text.

#include <optional>
#include <string>
#include <vector>

#include "core/branches/gitflow.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::gitflow {

enum class FinishStep {
  Checkout,      // checking out the branch to merge into
  Merge,         // merging the finished branch into it
  SquashCommit,  // committing a squash merge
  Tag,           // tagging production after a hotfix merge
  Delete,        // deleting the finished branch
};

struct FinishStop {
  FinishStep step = FinishStep::Checkout;
  // The branch the step worked on: the checkout or merge target; the tag name for Tag;
  // the finished branch for SquashCommit and Delete.
  std::string target;
  GitError error;
};

struct FinishRecord {
  // The branches merged into, in merge order (also those merged before a stop).
  std::vector<std::string> merged_into;
  std::optional<std::string> tag;
  std::optional<FinishStop> stopped;
};

// Both take the configuration the caller detected (git-flow in use) and name only its
// branches.

// Merges `branch` into the develop branch (`squash`: one squashed commit with the message
// "Squash-merge {branch} into {develop}", else a merge commit) and force-deletes it: after a
// squash git does not see it as merged.
FinishRecord finish_feature(const GitBackend& backend, const GitflowConfig& config,
                            const std::string& branch, bool squash);

// Merges `branch` into production, tags the result `tag_name` (annotated when a message is
// given), merges `branch` into the first local release branch (git's order) or else into
// develop, and force-deletes it.
FinishRecord finish_hotfix(const GitBackend& backend, const GitflowConfig& config,
                           const std::string& branch, const std::string& tag_name,
                           const std::optional<std::string>& tag_message);

// The back-merge target of a hotfix: the first of `local_branches` that starts with
// `release_prefix` (byte-wise), else `develop`.
std::string hotfix_back_merge_target(const std::vector<std::string>& local_branches,
                                     const std::string& release_prefix,
                                     const std::string& develop);

}  // namespace korvane::gitflow
