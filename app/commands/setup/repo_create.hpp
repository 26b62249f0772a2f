#pragma once
// New repositories from templates, the install id and path resolution.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_repo_create_commands(Registry& registry);
// The same over `pool` (tests use a pool of their own; these commands do not use it).
void register_repo_create_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
