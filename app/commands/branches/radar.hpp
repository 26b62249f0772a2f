#pragma once
// The conflict radar: pair analysis, scans and branch comparison.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_radar_commands(Registry& registry);
void register_radar_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
