/*
 * Registers the handlers that read and change an issue's links to projects and pull requests. Each
 * handler reads its arguments, then hands two callables through run to run_github: the work, which
 * makes the core call, and the shape, which turns that call's result into the JSON answer.
 */
#include "app/commands/github/projects.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/github_call.hpp"
#include "app/commands/github/github_json.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "core/github/projects.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// Both callables are taken by value and moved on, so the work must own what it uses: the handlers
// below capture copies of the arguments, not references to their locals.
template <class Work, class Shape>
CommandResult run(Work work, Shape shape) {
  return run_github(std::move(work), std::move(shape));
}

}  // namespace

void register_projects_commands(Registry& registry) {
  registry.add_async("list_issue_project_data", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    return run(
        [repo = *repo, number = *number] { return projects::list_issue_project_data(repo, number); },
        [](projects::IssueProjectData data) -> Answer {
          // Starts as an object with both keys then set, so the page finds linkedItems and
          // orgProjects even when a list has no entries.
          json out = json::object();
          out["linkedItems"] = to_json_list(data.linked_items);
          out["orgProjects"] = to_json_list(data.org_projects);
          return out;
        });
  });
  registry.add_async("add_issue_to_project", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    KORVANE_ARG(project, std::string, "projectId");
    return run(
        [repo = *repo, number = *number, project = *project] {
          return projects::add_issue_to_project(repo, number, project);
        },
        [](std::string item_id) -> Answer { return json{{"itemId", std::move(item_id)}}; });
  });
  // Takes an itemId, the key add_issue_to_project answers under, instead of an issue number.
  registry.add_async("remove_issue_from_project", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(project, std::string, "projectId");
    KORVANE_ARG(item, std::string, "itemId");
    // The removal has no value to pass on, so the shape takes no parameter and answers a fixed
    // {"ok": true}.
    return run(
        [repo = *repo, project = *project, item = *item] {
          return projects::remove_issue_from_project(repo, project, item);
        },
        []() -> Answer { return json{{"ok", true}}; });
  });
  registry.add_async("list_linked_prs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    return run([repo = *repo, number = *number] { return projects::list_linked_prs(repo, number); },
               [](std::vector<github::LinkedPr> prs) -> Answer { return to_json_list(prs); });
  });
}

}  // namespace korvane::app::commands
