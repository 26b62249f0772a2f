/*
 * The registration function adds no commands to the registry it receives.
 */
#include "app/commands/lfs_ops.hpp"

namespace korvane::app::commands {

void register_lfs_ops_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
