#pragma once
// Bringing remote work in: `pull_branch`, `pull_current_branch`, `pull_remote_into_current`
// and `fetch_remote`.
//
// A pull that stashes local changes first pops only the stash entry it made itself (none
// is made when there is nothing to stash), and when it cannot put the changes back it
// says where they are: in the stash list under "Auto-stash before pull on <branch>".

#include <string>
#include <string_view>

#include "app/commands/error.hpp"

namespace korvane {
class GitError;
}  // namespace korvane

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_pull_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_pull_commands(Registry& registry, RepoPool& pool);

// Whether git's message `text` says that local changes stood in the way of a pull or merge.
bool is_dirty_tree_error(std::string_view text);

// A failed pull or merge that stashed nothing: DIRTY_WORKING_TREE with details {branch} when
// local changes stood in the way, else git's failure as it is.
CommandError pull_failure(const GitError& error, const std::string& branch);

// A pull that could not put the stashed changes back: `code` and `message` say what
// happened, the details {branch, popError, stashMessage} where the changes are kept.
CommandError stash_kept(ErrorCode code, std::string message, const std::string& branch,
                        const std::string& pop_error, const std::string& stash_message);

}  // namespace korvane::app::commands
