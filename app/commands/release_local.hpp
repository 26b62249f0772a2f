#pragma once
// Release wizard, local steps: version, version files, bump, notes, changelog, project commands, preflight.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_release_local_commands(Registry& registry);

}  // namespace korvane::app::commands
