#pragma once
// Driving git's bisection from the history view: `bisect_start`, `bisect_mark` (good, bad
// or skip), `bisect_reset`, `bisect_log`.
//
// After a start or a verdict the answer is where the bisection stands, or the culprit once
// git names it. A verdict git recorded is always answered as recorded, even when reading
// the new state partly fails.

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_bisect_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_bisect_commands(Registry& registry, RepoPool& pool);

}  // namespace korvane::app::commands
