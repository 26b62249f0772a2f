#pragma once
// Release management on GitHub: version conflict checks, GitHub status, release publication.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_release_github_commands(Registry& registry);
void register_release_github_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
