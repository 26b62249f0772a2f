#include "app/commands/clone.hpp"

namespace korvane::app::commands {

void register_clone_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
