#pragma once
// The conflict radar: pair analysis, scans and branch comparison.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_radar_commands(Registry& registry);

}  // namespace korvane::app::commands
