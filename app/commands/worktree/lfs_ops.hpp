#pragma once
// LFS transfers with progress, LFS set-up and tracking.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_lfs_ops_commands(Registry& registry);
// The same over `pool` (tests use a pool of their own).
void register_lfs_ops_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
