/*
 * Defines the one-argument registration, whose empty body adds no command.
 */
#include "app/commands/release_project.hpp"

namespace korvane::app::commands {

void register_release_project_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
