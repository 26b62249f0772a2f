#pragma once
// What deleting branches would lose, for the page: `check_branch_safety` (one branch) and
// `check_branches_safety` (several, in the given order).

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_branch_safety_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_branch_safety_commands(Registry& registry, RepoPool& pool);

// The blocking work of each command (run on the blocking pool by the commands). A name git
// could read as an option is refused as BRANCH_NOT_FOUND "Invalid branch name: {}".
Expected<nlohmann::json, CommandError> check_branch_safety_inner(const std::string& repo_path,
                                                                 const std::string& branch);
Expected<nlohmann::json, CommandError> check_branches_safety_inner(
    const std::string& repo_path, const std::vector<std::string>& branches);

}  // namespace korvane::app::commands
