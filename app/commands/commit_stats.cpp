/*
 * Registers nothing: the hook leaves the registry as it was.
 */
#include "app/commands/commit_stats.hpp"

namespace korvane::app::commands {

void register_commit_stats_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
