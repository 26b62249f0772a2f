/*
 * The registration function does nothing with the registry it is given.
 */
#include "app/commands/github_repos.hpp"

namespace korvane::app::commands {

void register_github_repos_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
