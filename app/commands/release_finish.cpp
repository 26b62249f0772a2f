#include "app/commands/release_finish.hpp"

namespace korvane::app::commands {

void register_release_finish_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
