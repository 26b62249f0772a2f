/*
 * The registration function takes the registry and returns without touching it.
 */
#include "app/commands/github_overview.hpp"

namespace korvane::app::commands {

void register_github_overview_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
