#pragma once
// Release wizard, local steps: current version and preview, version files, version bump and release branch.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_release_local_commands(Registry& registry);

}  // namespace korvane::app::commands
