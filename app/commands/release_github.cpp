/*
 * Registers no commands: the function leaves the registry as it was.
 */
#include "app/commands/release_github.hpp"

namespace korvane::app::commands {

void register_release_github_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
