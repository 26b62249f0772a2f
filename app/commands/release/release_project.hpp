#pragma once
// Release wizard: release notes, changelog, the project's own commands and the preflight checks.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_release_project_commands(Registry& registry);
void register_release_project_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
