/*
 * Registers no commands: the registry passed in is deliberately ignored.
 */
#include "app/commands/gitflow_ops.hpp"

namespace korvane::app::commands {

void register_gitflow_ops_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
