#pragma once
// Undoing a release that went wrong part-way, as far as it can be undone locally: the
// completed wizard steps are walked from the last to the first and each one's changes are
// taken back. Every undo action is attempted whatever became of the others, and the log
// says what each step did or why it could not: a failure never ends the rollback.
//
// The rollback takes back only what this release made. The version, tag and release branch
// are the ones the run recorded when the caller sends them; otherwise the version is read
// once from the work tree, before the first step, so every step aims at the release branch
// and tag of the version being released. A release branch that may hold other work is kept,
// a GitHub release this run did not create is kept, and the version bump is not undone over
// other uncommitted work. Pushed branches stay on the remote; the release tag does not, when
// this run's push or the GitHub release it created put it there and it still names the
// release commit. Blocking: call from the blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::release {

struct RollbackRequest {
  // The version before the release; its release branch is never the one this release made.
  std::string previous_version;
  // The version this run released and the release branch it made, as the bump reported
  // them; absent: the version is read from the work tree and the branch named after it. A
  // version that is no release version stops the rollback before it does anything.
  std::optional<std::string> version;
  std::optional<std::string> release_branch;
  // Wizard step names in the order they completed: "bump", "changelog", "git_flow", "push",
  // "github_release"; other names are skipped. After "push", or a "github_release" this run
  // created (GitHub makes a missing tag with the release), the tag is deleted on "origin"
  // when it names the same commit there as here.
  std::vector<std::string> completed_steps;
  // The commits production and develop are reset to; empty: that branch stays.
  std::string master_oid;
  std::string develop_oid;
  // Whether this run created or published the GitHub release of the tag; absent: it did
  // not, and the release stays.
  std::optional<bool> github_release_created;
  // The files the version bump reported as written; absent or empty: the release files
  // found in the work tree now.
  std::optional<std::vector<std::string>> files_modified;
  // The step log of a finish that failed part-way ("git_flow" is then not among the
  // completed steps): what it shows as done is undone before the completed steps. Its
  // release branch names the version being released.
  struct FinishStep {
    std::string action;
    std::string detail;
    bool done = false;
  };
  std::optional<std::vector<FinishStep>> failed_finish;
};

// The log lines joined with "\n"; empty when no known step was given.
std::string rollback(const std::string& repo_path, const RollbackRequest& request);

// Finds the GitHub release of `tag` and deletes it. The errors: those of resolving the
// repository and the token, "Failed to find GitHub release for tag {}: {}", "No release ID
// found for tag {}", and the deletion's own.
Expected<void, ServiceError> delete_github_release(std::string_view repo_path, std::string_view tag);

}  // namespace korvane::release
