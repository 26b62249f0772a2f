#pragma once
// Repository upkeep: submodules, worktrees, ignore-file entries and guarded deletion of a repository folder.
// `list_submodules`, `add_submodule`, `update_submodule`, `sync_submodule`,
// `set_submodule_branch`, `remove_submodule`, `list_worktrees`, `add_worktree`,
// `remove_worktree`, `add_to_gitignore`, `delete_directory`.

#include <string>
#include <vector>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"

namespace korvane::app {
class RepoPool;
class WatcherState;
}  // namespace korvane::app

namespace korvane::app::commands {

// Over the process-wide repository pool and watchers.
void register_maintenance_commands(Registry& registry);
// Over `pool` and `watchers` (tests), which must outlive the registry's use of them. A deleted
// folder leaves neither a pool entry nor a watcher behind.
void register_maintenance_commands(Registry& registry, RepoPool& pool, WatcherState& watchers);

// remove_worktree without `force` on a worktree holding `changes` (paths as git lists them):
// DIRTY_WORKING_TREE naming the first few, with every one in details {paths}.
CommandError worktree_has_changes(const std::string& path, const std::vector<std::string>& changes);

}  // namespace korvane::app::commands
