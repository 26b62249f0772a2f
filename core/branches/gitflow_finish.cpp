/*
 * Runs the git-flow finish sequences through a GitBackend and reports the outcome in a
 * FinishRecord. Checkout and merge go together through merge_into, which either adds the target to
 * the record or stores the failed step there and returns false, so the caller returns the record
 * at once. Later steps rely on HEAD being where merge_into left it: the hotfix tag goes on HEAD,
 * and the finished branch is deleted from another branch.
 */
#include "core/branches/gitflow_finish.hpp"

#include <utility>

#include "core/branches/gitflow.hpp"
#include "core/merge/merge_ops.hpp"

namespace korvane::gitflow {

namespace {

// Takes the record by value and hands it back, so the merges and the tag from before the failure
// stay in it.
FinishRecord stop(FinishRecord record, FinishStep step, std::string target, GitError error) {
  record.stopped = FinishStop{step, std::move(target), std::move(error)};
  return record;
}

// Checks out `target` and merges `branch` into it; on success `target` joins merged_into.
bool merge_into(const GitBackend& backend, FinishRecord& record, const std::string& target,
                const std::string& branch, merge_ops::MergeStrategy strategy) {
  if (auto out = backend.checkout_branch(target); !out) {
    record = stop(std::move(record), FinishStep::Checkout, target, std::move(out).error());
    return false;
  }
  if (auto out = merge_ops::merge(backend, branch, strategy); !out) {
    record = stop(std::move(record), FinishStep::Merge, target, std::move(out).error());
    return false;
  }
  record.merged_into.push_back(target);
  return true;
}

}  // namespace

std::string hotfix_back_merge_target(const std::vector<std::string>& local_branches,
                                     const std::string& release_prefix,
                                     const std::string& develop) {
  for (const std::string& name : local_branches) {
    // With release/1.2 and release/1.3 both present, the one listed first gets the back-merge and
    // the other gets nothing.
    if (name.starts_with(release_prefix)) return name;
  }
  return develop;
}

FinishRecord finish_feature(const GitBackend& backend, const GitflowConfig& config,
                            const std::string& branch, bool squash) {
  FinishRecord record;
  const std::string& develop = config.develop_branch;
  if (!merge_into(backend, record, develop, branch,
                  squash ? merge_ops::MergeStrategy::Squash
                         : merge_ops::MergeStrategy::MergeCommit)) {
    return record;
  }
  // The squash merge leaves its result uncommitted, so the commit is made here; if that fails,
  // develop is already in merged_into.
  if (squash) {
    if (auto out = backend.create_commit("Squash-merge " + branch + " into " + develop, false);
        !out) {
      return stop(std::move(record), FinishStep::SquashCommit, branch, std::move(out).error());
    }
  }
  // HEAD is on develop since merge_into, which matters because git refuses to delete the branch
  // that is checked out.
  if (auto out = backend.delete_branch(branch, true); !out) {
    return stop(std::move(record), FinishStep::Delete, branch, std::move(out).error());
  }
  return record;
}

FinishRecord finish_hotfix(const GitBackend& backend, const GitflowConfig& config,
                           const std::string& branch, const std::string& tag_name,
                           const std::optional<std::string>& tag_message) {
  FinishRecord record;
  const std::string& production = config.production_branch;
  if (!merge_into(backend, record, production, branch, merge_ops::MergeStrategy::MergeCommit)) {
    return record;
  }
  // HEAD is the production merge here. Tagging has to come before the back-merge, which checks out
  // its own target.
  if (auto out = backend.create_tag(tag_name, "HEAD", tag_message); !out) {
    return stop(std::move(record), FinishStep::Tag, tag_name, std::move(out).error());
  }
  record.tag = tag_name;

  // A failed listing leaves no release branch to find: the back-merge goes into develop.
  const std::string target =
      hotfix_back_merge_target(list_local_branches(backend.repo_path().string()),
                               config.prefixes.release, config.develop_branch);
  // A stop here leaves the production merge and the tag in place, and the record names both.
  if (!merge_into(backend, record, target, branch, merge_ops::MergeStrategy::MergeCommit)) {
    return record;
  }
  // A back-merge into production itself (a release prefix that matches it) is no second
  // target.
  if (record.merged_into.size() == 2 && record.merged_into[1] == record.merged_into[0]) {
    record.merged_into.pop_back();
  }
  if (auto out = backend.delete_branch(branch, true); !out) {
    return stop(std::move(record), FinishStep::Delete, branch, std::move(out).error());
  }
  return record;
}

}  // namespace korvane::gitflow
