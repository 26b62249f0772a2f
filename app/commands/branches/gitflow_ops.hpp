#pragma once
// Git-flow finishes of feature and hotfix branches.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_gitflow_ops_commands(Registry& registry);
void register_gitflow_ops_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
