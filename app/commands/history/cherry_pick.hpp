#pragma once
// Cherry-pick and story ids: `cherry_pick`, `get_next_story_id`.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_cherry_pick_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_cherry_pick_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
