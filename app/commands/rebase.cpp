/*
 * Adds no commands; the registry passed in is left unchanged.
 */
#include "app/commands/rebase.hpp"

namespace korvane::app::commands {

void register_rebase_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
