#pragma once
// `set_debug_logging`, `get_debug_log_path`, `clear_debug_log`, `append_debug_log`.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_debug_log_commands(Registry& registry);

}  // namespace korvane::app::commands
