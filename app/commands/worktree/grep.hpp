#pragma once
// `grep_files`: searching the text of the work tree, or of a commit's tree, with context
// lines, a cap on the records and the whole number of matching lines.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the command above over the process-wide repository pool.
void register_grep_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_grep_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
