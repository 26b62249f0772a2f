/*
 * Registers no commands; the cast just silences the unused-parameter warning.
 */
#include "app/commands/repo_create.hpp"

namespace korvane::app::commands {

void register_repo_create_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
