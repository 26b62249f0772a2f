#pragma once
// The commit panel: what the next commit would hold (`get_commit_context`), recording it
// (`create_commit`), replacing the HEAD commit (`amend_commit`) and what an amend starts
// from (`get_amend_context`).
//
// Paths reach the page exactly as they are on disk (git's raw -z listings), so the page can
// hand them back to git. A rename or copy is shown as "old → new".

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/worktree/commit_context.hpp"
#include "core/worktree/commit_ops.hpp"
#include "core/worktree/file_kind.hpp"

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_commit_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_commit_commands(Registry& registry, RepoPool& pool);

// The tracked-change rows ({added, binary, file, removed, status}) of one side, from the
// outputs of `git diff ... --numstat -z` and the matching `git diff ... --name-status -z`,
// in the numstat order.
nlohmann::json parse_numstat_with_status(std::string_view numstat_z,
                                         std::string_view name_status_z);

// The panel's rules, where the tests of the commands reach them: is_binary_file (by the
// file's extension, else a zero byte in its first 8192 bytes), lfs_suggest_threshold (the
// `lfsSuggestThreshold` setting in bytes) and first_commit_hook (a hook that makes git,
// not the in-process commit, record the commit).
using file_kind::is_binary_file;
using commit_context::lfs_suggest_threshold;
using commit_ops::first_commit_hook;

}  // namespace korvane::app::commands
