/*
 * Registers no commands: the function leaves the registry it is given untouched.
 */
#include "app/commands/environment.hpp"

namespace korvane::app::commands {

void register_environment_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
