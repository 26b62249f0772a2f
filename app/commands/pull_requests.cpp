/*
 * Adds no commands; the registry passed in is left unchanged.
 */
#include "app/commands/pull_requests.hpp"

namespace korvane::app::commands {

void register_pull_requests_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
