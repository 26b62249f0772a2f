#include "app/commands/stacks.hpp"

namespace korvane::app::commands {

void register_stacks_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
