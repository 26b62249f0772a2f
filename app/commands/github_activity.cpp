/*
 * The registration function has an empty body, so calling it leaves the registry unchanged.
 */
#include "app/commands/github_activity.hpp"

namespace korvane::app::commands {

void register_github_activity_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
