#pragma once
// The release finish of the git-flow model, step by step with rollback ids.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_release_finish_commands(Registry& registry);
void register_release_finish_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
