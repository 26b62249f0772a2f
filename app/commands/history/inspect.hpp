#pragma once
// `search_commits`, `get_commit_detail`, `blame_file`, `file_history`, `file_diff_at_commit`, `get_reflog`.

#include <string>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/history/blame.hpp"

namespace korvane::app::commands {

void register_inspect_commands(Registry& registry);
void register_inspect_commands(Registry& registry, RepoPool& pool);

// A file the blame will not read is a refusal the page shows in place of the blame, told
// apart by its details (it offers the file's history instead).
CommandError too_large_to_blame(const std::string& path, const blame::TooLarge& t);

}  // namespace korvane::app::commands
