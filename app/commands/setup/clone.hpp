#pragma once
// Cloning: destination and URL checks, the clone with its progress events, remote refs of a URL, shallow clones.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_clone_commands(Registry& registry);
// The same over `pool` (tests).
void register_clone_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
