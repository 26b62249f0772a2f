/*
 * Adds nothing to the registry, so calling it has no effect.
 */
#include "app/commands/release_local.hpp"

namespace korvane::app::commands {

void register_release_local_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
