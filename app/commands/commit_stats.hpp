#pragma once
// Commit statistics: the dashboard across repositories and per-repository figures.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_commit_stats_commands(Registry& registry);

}  // namespace korvane::app::commands
