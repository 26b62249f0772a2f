#include "app/commands/issues.hpp"

namespace korvane::app::commands {

void register_issues_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
