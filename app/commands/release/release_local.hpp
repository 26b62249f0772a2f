#pragma once
// Release wizard, local steps: current version and preview, version files, version bump and release branch.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_release_local_commands(Registry& registry);
void register_release_local_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
