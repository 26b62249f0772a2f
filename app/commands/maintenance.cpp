/*
 * The registration function adds no commands to the registry it receives.
 */
#include "app/commands/maintenance.hpp"

namespace korvane::app::commands {

void register_maintenance_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
