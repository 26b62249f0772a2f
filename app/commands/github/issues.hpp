#pragma once
// GitHub issues: lists, counts, batches, branch from an issue, creation, edits, types and
// hierarchy.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_issues_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_issues_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
