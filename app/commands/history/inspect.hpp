#pragma once
// `search_commits`, `get_commit_detail`, `blame_file`, `file_history`, `file_diff_at_commit`, `get_reflog`.

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::app::commands {

void register_inspect_commands(Registry& registry);
void register_inspect_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
