/*
 * Registration is an empty function here, so it adds no commands.
 */
#include "app/commands/github_releases.hpp"

namespace korvane::app::commands {

void register_github_releases_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
