/*
 * Adds nothing to the registry; the cast only marks the parameter as used.
 */
#include "app/commands/bisect.hpp"

namespace korvane::app::commands {

void register_bisect_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
