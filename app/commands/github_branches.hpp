#pragma once
// GitHub branch protection and branch renaming.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_github_branches_commands(Registry& registry);

}  // namespace korvane::app::commands
