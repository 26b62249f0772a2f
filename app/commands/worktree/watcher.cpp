/*
 * Connects the page's watch commands to a WatcherState, which holds what there is to know about
 * running watches; nothing is kept here. Starting a watch goes through off_main_cmd, while the
 * other commands call the state directly.
 */
#include "app/commands/worktree/watcher.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/services/watcher.hpp"

namespace korvane::app::commands {

using nlohmann::json;

void register_watcher_commands(Registry& registry) {
  register_watcher_commands(registry, watcher_state());
}

void register_watcher_commands(Registry& registry, WatcherState& state) {
  WatcherState* watchers = &state;

  registry.add_async("watch_repo", [watchers](const Args& args) -> CommandResult {
    KORVANE_ARG(repo_path, std::string, "repoPath");
    // Scanning a large tree for its directories is file work: off the task thread.
    auto id = off_main_cmd([watchers, path = *repo_path]() { return watchers->watch(path); });
    if (!id) return unexpected(id.error());
    // The id that watch() returned is the whole answer.
    return json(*id);
  });

  registry.add_async("unwatch_repo", [watchers](const Args& args) -> CommandResult {
    KORVANE_ARG(repo_path, std::string, "repoPath");
    // Two layers: the outer result reports an argument that could not be read, and the inner
    // optional is empty when the page sent no id. unwatch() receives that optional as it is.
    auto session_id = args.optional<std::uint64_t>("sessionId");
    if (!session_id) return unexpected(session_id.error());
    watchers->unwatch(*repo_path, *session_id);
    return json(nullptr);
  });

  // Takes no repository path: the flag is set on the shared state, not on one watch.
  registry.add_async("pause_watchers", [watchers](const Args&) -> CommandResult {
    watchers->set_paused(true);
    return json(nullptr);
  });

  registry.add_async("resume_watchers", [watchers](const Args&) -> CommandResult {
    watchers->set_paused(false);
    return json(nullptr);
  });
}

}  // namespace korvane::app::commands
