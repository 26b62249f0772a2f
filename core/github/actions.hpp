#pragma once
// GitHub Actions as the Actions view reads and steers it: the runs of a repository or of a
// branch (with the runs GitHub filed for the branch's own commits under another name), one
// run with its jobs (planned ones from the workflow file added), one job with its steps, a
// job's log, the workflow list, and re-run and cancel. Blocking: call from the blocking pool.
//
// Reads go through the ETag cache, so polling an unchanged run costs a 304. Owner and
// repository come only from the repository's GitHub remote; every other outside value
// reaches a URL as a percent-encoded query value or as a number.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::actions {

using github::WorkflowDefinition;
using github::WorkflowJob;
using github::WorkflowRun;
using github::WorkflowRunDetail;

// ---- GitHub's JSON into records (never fail: defaults for missing or mistyped members) ---

WorkflowRun run_from_rest(const nlohmann::json& value);
// `jobs` is left empty.
WorkflowRunDetail run_detail_from_rest(const nlohmann::json& value);
WorkflowJob job_from_rest(const nlohmann::json& value);
WorkflowDefinition workflow_from_rest(const nlohmann::json& value);

// ---- A branch's own runs ---------------------------------------------------------------

// The full hashes of the branch's first-parent commits that its base (the first of
// develop/master/main, in an order that depends on the branch, that exists) lacks, at most
// 50; without a base, its latest 30. Empty on any failure, and for a name starting with "-".
std::unordered_set<std::string> branch_own_shas(std::string_view repo_path, std::string_view branch);

// Appends to `runs` the runs of `latest` whose head commit is in `own` and whose id `runs`
// does not hold yet, then sorts all by "created_at", newest first (stable; none last).
void merge_own_commit_runs(nlohmann::json& runs, const std::unordered_set<std::string>& own,
                           const nlohmann::json& latest);
// The sort alone.
void sort_runs_newest_first(nlohmann::json& runs);

// ---- Commands ---------------------------------------------------------------------------

// Runs `body(0)` … `body(count - 1)`, possibly at once, returning when all have ended. The
// command layer lends pool threads; the default runs them one after another.
using ForEach = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;
void run_in_order(std::size_t count, const std::function<void(std::size_t)>& body);

Expected<std::vector<WorkflowRun>, ServiceError> get_workflow_runs(
    std::string_view repo_path, const std::optional<std::string>& branch,
    const std::optional<std::string>& status, const std::optional<std::string>& actor);

// The 10 newest runs of a branch (its own commits' runs included), each with its jobs.
Expected<std::vector<WorkflowRunDetail>, ServiceError> get_workflow_run_details(
    std::string_view repo_path, std::string_view branch, const ForEach& for_each = run_in_order);

Expected<WorkflowRunDetail, ServiceError> get_workflow_run_detail(std::string_view repo_path,
                                                                 std::uint64_t run_id);

Expected<WorkflowJob, ServiceError> get_job_steps(std::string_view repo_path, std::uint64_t job_id);

// The raw log text. GitHub answers with a redirect to the log's storage, which is followed
// without the token.
Expected<std::string, ServiceError> get_workflow_job_logs(std::string_view repo_path,
                                                         std::uint64_t job_id);

Expected<std::vector<WorkflowDefinition>, ServiceError> list_workflows(std::string_view repo_path);

Expected<void, ServiceError> rerun_workflow(std::string_view repo_path, std::uint64_t run_id);
Expected<void, ServiceError> cancel_workflow_run(std::string_view repo_path, std::uint64_t run_id);

}  // namespace korvane::actions
