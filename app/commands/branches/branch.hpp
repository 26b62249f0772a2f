#pragma once
// The branch command family. Built so far: `get_branches` (the local branches with their
// upstreams, ahead/behind counts and git-flow kinds) and the git-flow settings commands
// `detect_gitflow` and `init_gitflow`.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_branch_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_branch_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
