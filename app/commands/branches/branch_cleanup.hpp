#pragma once
// The clean-up classification of local branches.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "core/base/result.hpp"

namespace korvane::app {
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

void register_branch_cleanup_commands(Registry& registry);
// The same; the pool is not used (tests register every family this way).
void register_branch_cleanup_commands(Registry& registry, RepoPool& pool);

// The classification answer, or the failure of the refresh fetch or current-branch query.
Expected<nlohmann::json, CommandError> get_branch_classification_inner(
    const std::string& repo_path, bool refresh_remote);

}  // namespace korvane::app::commands
