/*
 * Registers the commands for the GitHub account: token check, user lookup, organisations and
 * templates. Apart from the token check, which answers directly in its handler, each one captures
 * its arguments by value and hands the call to run_github together with a function that turns the
 * result into JSON.
 */
#include "app/commands/github/github.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "core/github/github_account.hpp"
#include "core/github/github_client.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

template <class Work, class Shape>
CommandResult run(Work work, Shape shape) {
  return run_github(std::move(work), std::move(shape));
}

// The parentheses matter: with braces the JSON library may wrap the value in a one-element array.
const auto as_is = [](auto value) { return json(std::move(value)); };

}  // namespace

void register_github_commands(Registry& registry) {
  registry.add_async("has_github_token", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // This runs in the handler itself, without run_github, so has_github_token's result is the
    // whole answer and no error path follows it.
    return json(github::has_github_token(*repo));
  });
  registry.add_async("get_authenticated_user", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return github::get_authenticated_user(repo); }, as_is);
  });
  registry.add_async("github_api_get_user", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(username, std::string, "username");
    // AccountUser gets its own shape here, which sends just the login and the type; the parameter
    // is taken by value so both strings can be moved out.
    return run([repo = *repo, name = *username] { return github::get_github_user(repo, name); },
               [](github::AccountUser user) -> Answer {
                 return json{{"login", std::move(user.login)}, {"type", std::move(user.type)}};
               });
  });
  registry.add_async("list_github_orgs", [](const Args& args) -> CommandResult {
    // A missing repoPath is no error for this command or the two template lists: value_or supplies
    // a fallback. An argument that cannot be read still fails.
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    return run([repo = repo->value_or("")] { return github::list_github_orgs(repo); }, as_is);
  });
  registry.add_async("list_gitignore_templates", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    return run([repo = repo->value_or("")] { return github::list_gitignore_templates(repo); },
               as_is);
  });
  registry.add_async("list_license_templates", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    return run([repo = repo->value_or("")] { return github::list_license_templates(repo); },
               as_is);
  });
}

}  // namespace korvane::app::commands
