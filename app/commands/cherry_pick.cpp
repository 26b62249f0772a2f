#include "app/commands/cherry_pick.hpp"

namespace korvane::app::commands {

void register_cherry_pick_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
