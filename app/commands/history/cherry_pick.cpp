/*
 * Registers two commands over a repository pool: one applies a commit to the current branch, the
 * other asks for the next story id. Both run their work through off_main_on_backend. A failed
 * cherry-pick is not reported at once: it first passes through conflict_if_stopped, which gets the
 * chance to answer it as a conflict.
 */
#include "app/commands/history/cherry_pick.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/merge/stopped_operation.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/history/cherry_pick_ops.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

Answer cherry_pick(const Backend& backend, const std::string& repo, const std::string& commit) {
  // Must come before the pick: an operation already under way would otherwise be mixed with this
  // one, and a later stop could not be told from the earlier one.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  auto done = cherry_pick_ops::cherry_pick(*backend, commit);
  // Comes before the result is checked because a pick that stops on a conflict has changed the
  // working tree too.
  invalidate_status_cache(repo);
  if (!done) {
    return conflict_if_stopped(repo, ConflictOperation::CherryPick,
                               CommandError::from_git_error(done.error()));
  }
  // The message repeats the caller's own spelling: "abc1234" gives "Cherry-picked abc1234".
  return json{{"message", "Cherry-picked " + commit}, {"success", true}};
}

Answer next_story_id(const Backend& backend) {
  auto id = cherry_pick_ops::next_story_id(*backend);
  if (!id) return unexpected(CommandError::from_git_error(id.error()));
  return json(std::move(*id));
}

}  // namespace

void register_cherry_pick_commands(Registry& registry) {
  register_cherry_pick_commands(registry, repo_pool());
}

void register_cherry_pick_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("cherry_pick", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(commit, std::string, "commitHash");
    return off_main_on_backend(
        *pp, *repo,
        [commit = std::move(*commit)](const Backend& backend, const std::string& repo_path) {
          return cherry_pick(backend, repo_path, commit);
        });
  });
  registry.add_async("get_next_story_id", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // Needs no path, as it neither drops the cached status nor checks for an operation in
    // progress.
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) {
      return next_story_id(backend);
    });
  });
}

}  // namespace korvane::app::commands
