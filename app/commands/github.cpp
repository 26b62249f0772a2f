/*
 * Registers no commands: the registry is accepted and left unchanged.
 */
#include "app/commands/github.hpp"

namespace korvane::app::commands {

void register_github_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
