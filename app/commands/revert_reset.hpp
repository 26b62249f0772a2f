#pragma once
// `revert_commit`, `reset_to_commit`, `is_merge_commit`, `count_commits_between`, `list_tracked_files`.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_revert_reset_commands(Registry& registry);

}  // namespace korvane::app::commands
