/*
 * Adds nothing to the registry; the cast only marks the parameter as used.
 */
#include "app/commands/branch_cleanup.hpp"

namespace korvane::app::commands {

void register_branch_cleanup_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
