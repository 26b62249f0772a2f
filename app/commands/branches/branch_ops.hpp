#pragma once
// Commands that change local branches: create_branch, checkout_branch, delete_branch,
// delete_branches and rename_branch. Every branch name and remote a command hands to git
// is checked first, so that none can be read as an option: an unacceptable branch name is
// answered BRANCH_NOT_FOUND "Invalid branch name: {}", and a remote must be one that
// `git remote` lists.

#include <string>

#include "app/commands/error.hpp"

namespace korvane {
class GitError;
}  // namespace korvane

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the five commands over the process-wide repository pool.
void register_branch_ops_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_branch_ops_commands(Registry& registry, RepoPool& pool);

// The branch stays when only the switch to it fails, so the answer says which step failed:
// the checkout's own code and details (a checkout conflict's files, a stale lock's age) for
// the page's hints and actions, and `createdBranch` naming the branch that now exists.
CommandError created_but_not_switched(const std::string& name, const GitError& error);

}  // namespace korvane::app::commands
