#pragma once
// `start_auto_fetch` and `stop_auto_fetch`: the UI starts a repository's background fetch
// loop when it opens the repository's view and stops it when it leaves. Both answer null.

#include "app/services/auto_fetch.hpp"
#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

// {"repoPath"}: (re)starts the path's loop with the interval configured now; an interval
// of 0 only stops a running loop. A folder without a repository answers REPO_NOT_FOUND.
CommandResult start_auto_fetch(AutoFetchState& state, const Args& args);
// {"repoPath"}: stops the path's loop; a path without one is no error.
CommandResult stop_auto_fetch(AutoFetchState& state, const Args& args);

// Both commands over the process-wide state.
void register_auto_fetch_commands(Registry& registry);
// Over `state`, which must outlive the registry's use (tests).
void register_auto_fetch_commands(Registry& registry, AutoFetchState& state);

}  // namespace korvane::app::commands
