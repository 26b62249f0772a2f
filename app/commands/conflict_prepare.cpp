/*
 * Registers nothing: the registry passed in stays unchanged.
 */
#include "app/commands/conflict_prepare.hpp"

namespace korvane::app::commands {

void register_conflict_prepare_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
