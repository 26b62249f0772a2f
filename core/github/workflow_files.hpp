#pragma once
// The workflow files of a working tree, read for two things: the jobs a workflow declares
// (so the CI views can show jobs GitHub has not created yet, "planned", in the file's job
// order) and the inputs of a manual run. Plus the request that starts such a run.
//
// Both readers are small line readers, not YAML parsers: indentation, "key: value" lines,
// "- item" lines, quotes around a value and, for a job's name, a trailing comment.
//
// A workflow path comes from GitHub (a run's `path`) or from the page: it is taken only as a
// relative path without "..", and the file it names must lie inside the working tree once
// links are resolved. Anything else is never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::workflow_files {

using github::CiCheckRun;
using github::WorkflowDispatchInput;
using github::WorkflowJob;

// One job a workflow declares: its key in `jobs` and its display name (the key when the job
// has no `name:`).
struct WorkflowJobDef {
  std::string key;
  std::string name;
  bool operator==(const WorkflowJobDef&) const = default;
};

// The jobs of the first top-level `jobs:` block, in file order. Never fails.
std::vector<WorkflowJobDef> parse_workflow_job_definitions(std::string_view text);

// Whether a check-run or job name belongs to a declared job: the name or key itself, a
// matrix form "{name} (…)" / "{key} (…)", or the name or key in another letter case.
bool job_matches_def(std::string_view name, const WorkflowJobDef& def);

// The file a workflow path names inside `work_tree`, or why it is refused: an empty,
// absolute or ".."-holding path, or one that leads outside the working tree through a link.
// The file need not exist (a missing file is the reader's failure, not a refusal).
Expected<std::filesystem::path, ServiceError> workflow_file_path(std::string_view work_tree,
                                                                std::string_view workflow_path);

// Planned check runs for the jobs that the workflow files of `runs` (their `path` members)
// declare and no check run covers yet; then the list in the files' job order. Unreadable or
// refused files add nothing; no declared job at all leaves the list untouched.
void augment_ci_from_runs(std::string_view work_tree, const nlohmann::json& runs,
                          std::vector<CiCheckRun>& check_runs);

// The same for the jobs of one run that has not completed.
void augment_jobs_with_planned(std::string_view work_tree,
                               const std::optional<std::string>& workflow_path,
                               std::string_view run_status, std::vector<WorkflowJob>& jobs);

// The `workflow_dispatch` inputs of a workflow file's text, in file order. The inputs sit at
// whatever indentation the file uses below `inputs:` (two columns, four, a tab…).
std::vector<WorkflowDispatchInput> parse_workflow_dispatch_inputs(std::string_view text);

// The inputs of the workflow file at `workflow_path` in the working tree. "Failed to read
// workflow file {path}: {reason}" when it is refused or cannot be read.
Expected<std::vector<WorkflowDispatchInput>, ServiceError> get_workflow_dispatch_inputs(
    std::string_view work_tree, std::string_view workflow_path);

// Starts a manual run of workflow `workflow_id` on `git_ref` with `inputs` (an object of
// texts). Blocking. The repository and token messages as they are; "Failed to trigger
// workflow dispatch: {}" when no answer came, "... " and `read_error` for a refusal.
Expected<void, ServiceError> trigger_workflow_dispatch(std::string_view repo_path,
                                                      std::uint64_t workflow_id,
                                                      std::string_view git_ref,
                                                      const nlohmann::json& inputs);

}  // namespace korvane::workflow_files
