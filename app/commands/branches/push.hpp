#pragma once
// Sending local branches to a remote: `push_branch`, `push_current_branch` and
// `push_branches`.
//
// A branch pushed by name goes where its upstream says, except that a branch tracking a
// protected branch of another name (a feature branch made from main) is pushed to a
// branch of its own name instead. Sources are always given as full refs
// ("refs/heads/<b>:..."): a branch may legally be called "+x", and a refspec starting with
// "+" is a forced push. A forced push with lease also requires that what it overwrites was
// once in the local branch (--force-if-includes): the fetch before it would otherwise
// make any lease match and other people's commits would be lost.
//
// `push_branch` takes `forceWithLease` for the same destination after a refusal. A push the
// remote refused keeps its code and git's text, with details {rejected: "non-fast-forward" |
// "fetch-first" | "stale-lease", branch, remote, remoteBranch}.

#include <string>

#include "app/commands/error.hpp"
#include "core/branches/sync.hpp"

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_push_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_push_commands(Registry& registry, RepoPool& pool);

// The refusal above, made from git's own failure (`failed` keeps its code and text) so the
// page can offer a pull or a push with lease to the same destination; `destination` is the
// remote ref the push went to, a full or a short branch name.
CommandError push_refused(const CommandError& failed, sync::PushRefusal refusal,
                          const std::string& branch, const std::string& remote,
                          std::string destination);

}  // namespace korvane::app::commands
