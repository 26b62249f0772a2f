#pragma once
// A release finish that was stopped part-way (the program ended, a step failed and the
// wizard was closed): recognising it on the next start, and finishing it or rolling it back
// from where it stopped.
//
// The finish writes a small progress record in the repository's data directory while it
// runs; recognition reads it for the release's names and for the early steps that leave no
// trace in the refs, and otherwise reads the refs themselves (the release branch, production,
// develop, the tag, a merge in progress), which are the truth when the two disagree: the
// program may have ended between a step and its record. Without a record, only what the
// finish alone makes is recognised (its merge in progress, or its release commit merged into
// production). Finishing and rolling back look again before they act and refuse rather than
// drop anything made since: unresolved conflicts, commits on top of the release merges, a tag
// of the release's name that names another commit. Blocking: call from the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"
#include "core/release/release_flow.hpp"

namespace korvane::release {

// What the finish has done so far, as it wrote it after each action.
struct FinishRecord {
  std::string version;
  ReleaseNames names;
  std::string master_oid_before;
  std::string develop_oid_before;
  std::vector<std::string> files;  // what the finish stages
  std::vector<std::string> done;   // the actions done, in order ("on_branch" first)
};

std::filesystem::path finish_record_path(std::string_view repo_path);
// None when there is none; an unreadable one is an error (and is kept aside by the next save).
Expected<std::optional<FinishRecord>, ServiceError> load_finish_record(std::string_view repo_path);
Expected<void, ServiceError> save_finish_record(std::string_view repo_path,
                                                const FinishRecord& record);
Expected<void, ServiceError> remove_finish_record(std::string_view repo_path);

// Where an interrupted finish stands, in the order the finish gets there.
enum class UnfinishedState {
  NotCommitted,        // on the release branch, the release commit not made yet (record only)
  NotMerged,           // release commit made, production not merged yet (record only)
  MergingProduction,   // the merge into production is in progress (conflicts, or stopped)
  NotTagged,           // production holds the release merge, no tag yet
  DevelopNotMerged,    // tagged, the release branch not merged into develop
  MergingDevelop,      // the merge into develop is in progress
  BranchNotDeleted,    // merged everywhere and tagged, the release branch still there
};
// "not_committed", "not_merged", "merging_production", "not_tagged", "develop_not_merged",
// "merging_develop", "branch_not_deleted".
std::string_view state_name(UnfinishedState state);

struct UnfinishedRelease {
  UnfinishedState state = UnfinishedState::NotTagged;
  std::string version;
  ReleaseNames names;
  // Where production and develop were before the finish; empty when that is not known.
  std::string master_oid_before;
  std::string develop_oid_before;
  bool recorded = false;                // the finish's own record was found
  std::vector<std::string> conflicts;   // unmerged paths of the merge in progress
  std::optional<std::string> finish_blocked;    // why finishing is refused now
  std::optional<std::string> rollback_blocked;  // why rolling back is refused now
};

// The interrupted finish of this repository; none when there is none. A record the refs show
// as finished (or gone) is removed.
GitResult<std::optional<UnfinishedRelease>> find_unfinished_release(const GitBackend& backend);

// Carries the interrupted finish of `version` on from where it stopped: the merge in progress
// committed (once its conflicts are resolved), the tag made on the release merge, develop
// merged, the release branch deleted, develop checked out, as the finish would have. The step
// log has the actions run now; a refusal or a failure is a failed step, as in git_flow().
GitFlowResult finish_unfinished_release(const GitBackend& backend, const std::string& version);

// Rolls the interrupted release of `version` back as the wizard's rollback does after a
// failed finish: a merge in progress aborted, the tag of the release merge deleted,
// production and develop reset to their commits from before the finish, the release branch
// deleted when it holds only the release, develop checked out. The rollback's log; an error
// (kind Other) when nothing of `version` is unfinished or something made since would be lost.
GitResult<std::string> roll_back_unfinished_release(const GitBackend& backend,
                                                    const std::string& version);

}  // namespace korvane::release
