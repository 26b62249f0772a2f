/*
 * The registration function adds no commands to the registry it receives.
 */
#include "app/commands/issue_meta.hpp"

namespace korvane::app::commands {

void register_issue_meta_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
