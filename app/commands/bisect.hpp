#pragma once
// `bisect_start`, `bisect_mark`, `bisect_reset`, `bisect_log`.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_bisect_commands(Registry& registry);

}  // namespace korvane::app::commands
