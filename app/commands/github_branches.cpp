/*
 * Calling the registration function adds no commands, as its body is empty.
 */
#include "app/commands/github_branches.hpp"

namespace korvane::app::commands {

void register_github_branches_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
