/*
 * The registration function adds no command and ignores its argument.
 */
#include "app/commands/revert_reset.hpp"

namespace korvane::app::commands {

void register_revert_reset_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
