#pragma once
// Commit statistics: the dashboard across repositories and per-repository figures.

#include <chrono>
#include <functional>

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_commit_stats_commands(Registry& registry);

// With the clock the answer cache measures its entries' age by (tests move it instead of
// waiting) and the wall clock the window ends at ("now"); each registration keeps a cache of
// its own.
void register_commit_stats_commands(
    Registry& registry, std::function<std::chrono::steady_clock::time_point()> now,
    std::function<std::chrono::system_clock::time_point()> wall =
        [] { return std::chrono::system_clock::now(); });

}  // namespace korvane::app::commands
