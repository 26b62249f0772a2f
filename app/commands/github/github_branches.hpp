#pragma once
// GitHub branch protection and branch renaming.

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "core/github/github_branches.hpp"

namespace korvane::app::commands {

void register_github_branches_commands(Registry& registry);

nlohmann::json to_json(const github::BranchProtectionInfo& info);

}  // namespace korvane::app::commands
