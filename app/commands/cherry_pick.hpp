#pragma once
// Cherry-pick and story ids.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_cherry_pick_commands(Registry& registry);

}  // namespace korvane::app::commands
