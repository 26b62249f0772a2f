/*
 * Adds no command: the registration function leaves the registry it receives untouched.
 */
#include "app/commands/actions.hpp"

namespace korvane::app::commands {

void register_actions_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
