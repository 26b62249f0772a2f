#pragma once
// Organisation projects and the pull requests linked to an issue.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_projects_commands(Registry& registry);

}  // namespace korvane::app::commands
