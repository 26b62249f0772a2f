/*
 * Registers the commands that read and control GitHub Actions runs, jobs and workflow files. Each
 * handler reads its arguments first and returns an error for a bad one; the work itself is a
 * lambda that owns copies of them and goes through off_main_answer to run_github. What the work
 * yields is turned into JSON by the shape overloads. Two commands check more before they hand work
 * over: reading dispatch inputs asks the repository pool, and triggering a dispatch examines the
 * inputs object.
 */
#include "app/commands/github/actions.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/commands/github/github_json.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/github/actions.hpp"
#include "core/github/workflow_files.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// The run lists of a branch and the jobs of its (at most 10) runs are read at once.
constexpr std::size_t kParallelReads = 10;

// The overloads are picked by type: text matches this plain function ahead of the templates, a
// vector takes the more specialised template, and other types fall to the last one. They must stay
// above off_main_answer, because for standard library types its call finds only the overloads
// declared before it.
json shape(const std::string& text) { return text; }
template <class T>
json shape(const std::vector<T>& list) {
  return to_json_list(list);
}
template <class T>
json shape(const T& record) {
  return to_json(record);
}

// GitHub and file work, run as every GitHub call is; a value answers in its shape above,
// nothing as null.
template <class Work>
CommandResult off_main_answer(Work work) {
  // The parameter pack lets one callback serve work with and without a result: with no value the
  // pack is empty and the answer is null. The branch must be if constexpr, as shape() with no
  // argument would not compile.
  return run_github(std::move(work), [](const auto&... value) -> json {
    if constexpr (sizeof...(value) == 0) {
      return nullptr;
    } else {
      return shape(value...);
    }
  });
}

// Fits parallel_for to the two-argument form that get_workflow_run_details expects, with the limit
// fixed here, so the core code gets its parallelism from outside.
void parallel_reads(std::size_t count, const std::function<void(std::size_t)>& body) {
  parallel_for(count, kParallelReads, body);
}

}  // namespace

void register_actions_commands(Registry& registry) {
  registry.add_async("get_workflow_runs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // Two layers are involved: the outer result holds an error if the argument could not be read,
    // the inner optional is empty if it was not given. Only the outer one is checked, so a missing
    // filter travels on as an empty optional.
    auto branch = args.optional<std::string>("branch");
    if (!branch) return unexpected(branch.error());
    auto status = args.optional<std::string>("status");
    if (!status) return unexpected(status.error());
    auto actor = args.optional<std::string>("actor");
    if (!actor) return unexpected(actor.error());
    return off_main_answer([repo = *repo, branch = *branch, status = *status, actor = *actor] {
      return actions::get_workflow_runs(repo, branch, status, actor);
    });
  });
  registry.add_async("get_workflow_run_details", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    // The lambda holds its own copies, since args is only a reference to the caller's object and
    // the work should not depend on how long that lives.
    return off_main_answer([repo = *repo, branch = *branch] {
      return actions::get_workflow_run_details(repo, branch, parallel_reads);
    });
  });
  registry.add_async("get_workflow_run_detail", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(run_id, std::uint64_t, "runId");
    return off_main_answer(
        [repo = *repo, id = *run_id] { return actions::get_workflow_run_detail(repo, id); });
  });
  registry.add_async("get_job_steps", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(job_id, std::uint64_t, "jobId");
    return off_main_answer([repo = *repo, id = *job_id] { return actions::get_job_steps(repo, id); });
  });
  registry.add_async("get_workflow_dispatch_inputs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "workflowPath");
    // The file is read by path below the folder, repository or not: ask the pool first, so
    // a folder without one answers as such and not as a workflow file that is missing.
    if (auto backend = repo_pool().get(*repo); !backend) {
      // The backend itself is not used further; the lookup serves only to return the pool's error
      // before any file is read.
      return unexpected(std::move(backend).error());
    }
    return off_main_answer([repo = *repo, path = *path] {
      return workflow_files::get_workflow_dispatch_inputs(repo, path);
    });
  });
  registry.add_async("trigger_workflow_dispatch", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(workflow_id, std::uint64_t, "workflowId");
    KORVANE_ARG(git_ref, std::string, "gitRef");
    KORVANE_ARG(inputs, json, "inputs");
    if (!inputs->is_object()) {
      return unexpected(
          args.refuse("inputs", "invalid type: " + describe_found(*inputs) + ", expected a map"));
    }
    // Every value must already be a string, as nothing is converted: {"debug":"true"} passes and
    // {"debug":true} is refused. The first bad value ends the check, and the refusal names the
    // argument "inputs", not the inner key. An empty object passes.
    for (const auto& [name, value] : inputs->items()) {
      if (!value.is_string()) {
        return unexpected(args.refuse(
            "inputs", "invalid type: " + describe_found(value) + ", expected a string"));
      }
    }
    // The inputs are copied only after both checks, so the work can rely on an object whose values
    // are all strings.
    return off_main_answer([repo = *repo, id = *workflow_id, ref = *git_ref, inputs = *inputs] {
      return workflow_files::trigger_workflow_dispatch(repo, id, ref, inputs);
    });
  });
  registry.add_async("get_workflow_job_logs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(job_id, std::uint64_t, "jobId");
    return off_main_answer(
        [repo = *repo, id = *job_id] { return actions::get_workflow_job_logs(repo, id); });
  });
  registry.add_async("list_workflows", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_answer([repo = *repo] { return actions::list_workflows(repo); });
  });
  registry.add_async("rerun_workflow", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(run_id, std::uint64_t, "runId");
    return off_main_answer([repo = *repo, id = *run_id] { return actions::rerun_workflow(repo, id); });
  });
  registry.add_async("cancel_workflow", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(run_id, std::uint64_t, "runId");
    return off_main_answer(
        [repo = *repo, id = *run_id] { return actions::cancel_workflow_run(repo, id); });
  });
}

}  // namespace korvane::app::commands
