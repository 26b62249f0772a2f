/*
 * Registers five asynchronous commands that read a GitHub repository's issue data or add a comment
 * to it. A handler reads its arguments first, then copies them into a closure that calls the
 * matching issue_meta function. `run` hands that closure to run_github together with one shared
 * shaper, which turns the outcome into JSON.
 */
#include "app/commands/github/issue_meta.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/github/github_call.hpp"
#include "app/commands/github/github_json.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "core/github/issue_meta.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// A list answers as a list; nothing as null.
template <class Work>
CommandResult run(Work work) {
  // The shaper takes a parameter pack so that one lambda accepts both work that yields a value and
  // work that yields none.
  return run_github(std::move(work), [](const auto&... value) -> json {
    // Has to be decided at compile time: for an empty pack, a plain `if` would still have to
    // compile to_json_list with no arguments.
    if constexpr (sizeof...(value) == 0) {
      return nullptr;
    } else {
      return to_json_list(value...);
    }
  });
}

}  // namespace

void register_issue_meta_commands(Registry& registry) {
  registry.add_async("list_issue_comments_for_issue", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    return run([repo = *repo, number = *number] {
      return issue_meta::list_issue_comments_for_issue(repo, number);
    });
  });
  registry.add_async("create_comment_on_issue", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    KORVANE_ARG(body, std::string, "body");
    // The closure owns copies of its arguments, so it does not depend on `args` outliving the
    // handler.
    return run([repo = *repo, number = *number, body = *body] {
      return issue_meta::create_comment_on_issue(repo, number, body);
    });
  });
  registry.add_async("list_repo_labels", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return issue_meta::list_repo_labels(repo); });
  });
  registry.add_async("list_milestones", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return issue_meta::list_milestones(repo); });
  });
  registry.add_async("list_collaborators", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return issue_meta::list_collaborators(repo); });
  });
}

}  // namespace korvane::app::commands
