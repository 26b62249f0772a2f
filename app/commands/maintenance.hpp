#pragma once
// Repository upkeep: submodules, worktrees, ignore-file entries and guarded deletion of a repository folder.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_maintenance_commands(Registry& registry);

}  // namespace korvane::app::commands
