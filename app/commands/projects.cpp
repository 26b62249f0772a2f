/*
 * Adds no commands; the registry passed in is left unchanged.
 */
#include "app/commands/projects.hpp"

namespace korvane::app::commands {

void register_projects_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
