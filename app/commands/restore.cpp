/*
 * Leaves the registry untouched, so no command comes from here.
 */
#include "app/commands/restore.hpp"

namespace korvane::app::commands {

void register_restore_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
