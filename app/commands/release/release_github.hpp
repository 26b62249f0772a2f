#pragma once
// Release management on GitHub: version conflict checks, GitHub status, release publication.

#include "app/registry.hpp"
#include "app/repo_pool.hpp"

namespace korvane::app::commands {

void register_release_github_commands(Registry& registry);
void register_release_github_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
