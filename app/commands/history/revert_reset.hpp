#pragma once
// Undoing commits and the history questions asked before it: `revert_commit`,
// `reset_to_commit`, `get_reset_overwrites`, `is_merge_commit`, `count_commits_between`,
// `is_last_commit_pushed`, `list_tracked_files`.
//
// A revert that stops on conflicts answers the shared conflict result; one git refused
// answers its error. A revert does not start while another operation (or an unmerged path
// it left) is in the work tree.
//
// A hard reset that would write over untracked or ignored files (`get_reset_overwrites`
// lists them) is refused unless `stashUntracked` is true; then they go into a stash entry
// of their own first, and the answer says so.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_revert_reset_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_revert_reset_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
