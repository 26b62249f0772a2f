#pragma once
// Finishing a release branch the git-flow way: commit the release files on the release
// branch, merge it into production, tag the merge "v{version}", merge it back into
// develop and delete it. Every action is logged as a step; the finish never fails as a
// call, its outcome and git's message travel in the record. The production and develop
// ids from before the finish let a rollback move both back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/branches/gitflow.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::release {

// Where the desktop shell's configuration file lives, relative to the repository root; the
// version bump rewrites it and the `Cargo.toml` beside it.
inline constexpr std::string_view kShellConfigDir = "app/native";
inline constexpr std::string_view kShellConfigName = "shell.json";

struct GitFlowStep {
  std::string action;  // "on_branch", "stage", "commit", "checkout_production", ...
  std::string detail;
  bool done = false;
  std::optional<std::string> error;  // set when the step failed
  friend bool operator==(const GitFlowStep&, const GitFlowStep&) = default;
};

struct GitFlowResult {
  bool success = false;
  std::vector<GitFlowStep> steps;
  std::string master_oid_before;   // empty when production could not be resolved
  std::string develop_oid_before;  // the same for develop
  std::optional<std::string> error;  // the failed step's error
};

// `1.4.0`, `2.0.0-rc.1`, `1.0.0+build.5`.
bool is_release_version(std::string_view version);

// The branch releases start from and merge back into: git-flow's develop branch when
// git-flow is detected and names one, else "develop".
std::string release_develop_branch(const gitflow::GitflowConfig& config);

// The release files that exist in the work tree at `repo_path`, in the order they are
// staged: the fixed list first, then the root files the version bump also rewrites.
std::vector<std::string> release_files(const std::string& repo_path);

// What the finish stages: the files the version bump reported it wrote, and CHANGELOG.md,
// those of them that exist; without a report from the bump, release_files().
std::vector<std::string> files_to_stage(const std::string& repo_path,
                                        const std::optional<std::vector<std::string>>& bumped);

// Runs the finish for `version` in the backend's repository. The version, and the release
// branch and tag made from it, are checked before git sees them; a bad one is a failed
// first step. `bumped`: the files the version bump reported as written.
//
// The finish keeps a progress record in the repository's data directory while it runs
// (release_resume.hpp): a finish that is killed part-way is recognised from it on the next
// start and can be finished or rolled back from there. A finish that completes removes it.
GitFlowResult git_flow(const GitBackend& backend, const std::string& version,
                       const std::optional<std::vector<std::string>>& bumped = std::nullopt);

// The same, stopping after the action `stop_after` ("stage" ... "cleanup") as though the
// program had been ended there: the record says what was done, nothing more runs. The
// recovery of an interrupted finish is tested with it.
GitFlowResult git_flow(const GitBackend& backend, const std::string& version,
                       const std::optional<std::vector<std::string>>& bumped,
                       std::string_view stop_after);

// The actions after the branch check, in the order the finish runs them.
inline constexpr std::string_view kFinishActions[] = {
    "stage", "commit",           "checkout_production", "merge_production",
    "tag",   "checkout_develop", "merge_develop",       "cleanup"};

// The names one release works with: the model's production and develop branches, the
// release branch (prefix and version) and the tag "v{version}".
struct ReleaseNames {
  std::string production;
  std::string develop;
  std::string release_branch;
  std::string tag;
};
ReleaseNames release_names(const std::string& repo_path, const std::string& version);

// What a run of the finish's actions needs.
struct FinishPlan {
  std::string version;
  ReleaseNames names;
  std::vector<std::string> files;  // what "stage" adds
  // What "tag" tags: HEAD right after the merge into production, or that merge's id when a
  // finish is carried on from elsewhere.
  std::string tag_target = "HEAD";
  std::string master_oid_before;
  std::string develop_oid_before;
  // The actions done before this run, when a finish is carried on: the record keeps them.
  std::vector<std::string> done_before;
};

// Runs the actions named `from` to `through` (kFinishActions order) and appends their step
// records to `result`, writing the progress record after each one that is done; a failed
// action ends the run and sets the result's error. True when every action ran.
bool run_finish_actions(const GitBackend& backend, const FinishPlan& plan, std::string_view from,
                        std::string_view through, GitFlowResult& result);

}  // namespace korvane::release
