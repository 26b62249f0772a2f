#pragma once
// Release wizard: release notes, changelog, the project's own commands and the preflight checks.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_release_project_commands(Registry& registry);

}  // namespace korvane::app::commands
