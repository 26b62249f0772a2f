#pragma once
// Bringing another branch into the current one: `merge_branch` (strategies "squash",
// "ff-only", otherwise a merge commit), `rebase_branch` and the read-only `merge_preview`.
//
// A merge or rebase that stops on conflicts answers the shared conflict result, so the
// page goes straight to resolving files. Neither starts while another operation (or an
// unmerged path it left) is in the work tree: its conflicts would be reported under the
// wrong operation.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_merge_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_merge_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
