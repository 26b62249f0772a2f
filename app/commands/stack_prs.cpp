/*
 * Defines a registration function with an empty body, so calling it adds no commands.
 */
#include "app/commands/stack_prs.hpp"

namespace korvane::app::commands {

void register_stack_prs_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
