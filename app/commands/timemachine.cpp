/*
 * Adds nothing to the registry; the cast only silences an unused-parameter warning.
 */
#include "app/commands/timemachine.hpp"

namespace korvane::app::commands {

void register_timemachine_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
