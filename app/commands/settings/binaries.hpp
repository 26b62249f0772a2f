#pragma once
// `get_resolved_binaries`, `set_binary_preference`, `set_binary_override`,
// `get_license_text`: which git, git-flow and git-lfs the user sees and chooses. The
// overrides file and the bundled-binaries directory are core's (core/settings/binaries).

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_binaries_commands(Registry& registry);

}  // namespace korvane::app::commands
