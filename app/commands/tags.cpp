/*
 * Registers no commands: the registry is left just as it came.
 */
#include "app/commands/tags.hpp"

namespace korvane::app::commands {

void register_tags_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
