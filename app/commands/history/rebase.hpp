#pragma once
// `interactive_rebase`.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the command above over the process-wide repository pool.
void register_rebase_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_rebase_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
