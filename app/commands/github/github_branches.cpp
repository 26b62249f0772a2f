/*
 * Registers the commands that read a branch's protection and rename a branch on GitHub. Both move
 * their arguments into a lambda for run_github; the first answers with a record or null, the
 * second with null on success.
 */
#include "app/commands/github/github_branches.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/commands/github/github_call.hpp"

namespace korvane::app::commands {

using nlohmann::json;

// The wire key is "protected", a reserved word in C++, so the field needs another name.
json to_json(const github::BranchProtectionInfo& info) {
  return json{{"protected", info.is_protected},
              {"requiredStatusChecks", info.required_status_checks},
              {"enforceAdmins", info.enforce_admins}};
}

void register_github_branches_commands(Registry& registry) {
  using Answer = Expected<json, CommandError>;
  registry.add_async("get_branch_protection", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    return run_github(
        [repo = std::move(*repo), branch = std::move(*branch)] {
          return github::get_branch_protection(repo, branch);
        },
        [](std::optional<github::BranchProtectionInfo> info) -> Answer {
          // No protection record answers null, which the page can tell from a record whose
          // "protected" is false. The explicit json(nullptr) gives both branches the same type.
          return info ? to_json(*info) : json(nullptr);
        });
  });
  registry.add_async("rename_github_branch", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(old_name, std::string, "oldName");
    KORVANE_ARG(new_name, std::string, "newName");
    return run_github(
        [repo = std::move(*repo), old_name = std::move(*old_name),
         new_name = std::move(*new_name)] {
          return github::rename_github_branch(repo, old_name, new_name);
        },
        []() -> Answer { return json(nullptr); });
  });
}

}  // namespace korvane::app::commands
