/*
 * The registration function adds no commands to the registry it receives.
 */
#include "app/commands/inspect.hpp"

namespace korvane::app::commands {

void register_inspect_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
