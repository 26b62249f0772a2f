/*
 * Adds no commands; the registry passed in is left unchanged.
 */
#include "app/commands/radar.hpp"

namespace korvane::app::commands {

void register_radar_commands(Registry& registry) {
  (void)registry;
}

}  // namespace korvane::app::commands
