#pragma once
// `watch_repo`, `unwatch_repo`, `pause_watchers`, `resume_watchers`.

#include "app/dispatch/registry.hpp"

namespace korvane::app {
class WatcherState;
}

namespace korvane::app::commands {

// Over the process-wide watcher_state().
void register_watcher_commands(Registry& registry);
// Over `state`, which must outlive the registry's use (tests).
void register_watcher_commands(Registry& registry, WatcherState& state);

}  // namespace korvane::app::commands
