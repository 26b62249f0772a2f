/*
 * Leaves the registry it is given unchanged and registers no command.
 */
#include "app/commands/merge_validate.hpp"

namespace korvane::app::commands {

void register_merge_validate_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
