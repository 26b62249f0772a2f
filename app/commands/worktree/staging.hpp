#pragma once
// Moving changes between the work tree and the index, throwing them away, and removing a
// stale `.git/index.lock`: `stage_files`, `unstage_files`, `stage_hunk`, `unstage_hunk`,
// `discard_file`, `discard_files`, `discard_all`, `remove_stale_index_lock`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"
#include "core/git/work_tree.hpp"
#include "core/worktree/path_ops.hpp"

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_staging_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_staging_commands(Registry& registry, RepoPool& pool);

// The index lock's test lives with the work tree's other facts in core.
using work_tree::detect_stale_index_lock;
using work_tree::kStaleLockSeconds;
using work_tree::StaleLockTest;

// STALE_INDEX_LOCK with `operation` and details {ageSeconds, lockPath}.
CommandError stale_lock_error(std::string_view repo_path, std::uint64_t age_seconds,
                              std::string_view operation);

// A rename entry "old → new" becomes "old", "new" (each trimmed; a third piece is dropped);
// any other entry passes unchanged.
std::vector<std::string> expand_rename_paths(const std::vector<std::string>& paths);

// None when `path` stays inside the work tree; else the refusal message.
using path_ops::check_worktree_path;

}  // namespace korvane::app::commands
