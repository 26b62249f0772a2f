#pragma once
// Tags: `get_tags`, `create_tag`, `delete_tag`, `push_tag`, `push_all_tags`, `fetch_tag`.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_tags_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_tags_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
