#pragma once
// What the merge editor asks when it opens a conflicted file and when it wants the AI
// service's proposals: `prepare_conflict_file`, `ai_resolve_conflict`, `ai_resolve_file`.
// None of them writes to the repository.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_conflict_prepare_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_conflict_prepare_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
