#pragma once
// Where a repository stands: the full status of the open repository (get_repo_status) and
// a lighter summary for repository lists (get_repo_summary). Both count untracked files
// through one process-wide cache keyed by the repository path text as the page sent it.

#include <string_view>

namespace korvane::app {
class Registry;
}

namespace korvane::app::commands {

// Registers get_repo_status and get_repo_summary.
void register_status_commands(Registry& registry);

// Forgets the cached untracked listing of `repo_path` (the path text exactly as the page
// sends it), so the next status or summary lists untracked files afresh. Call it after
// every change the program itself makes to the working tree or index (stage, unstage,
// discard, stash, commit, reset): the cache would otherwise serve the old count for up to
// six seconds. Cheap, never fails, safe from any thread.
void invalidate_status_cache(std::string_view repo_path);

}  // namespace korvane::app::commands
