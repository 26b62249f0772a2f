#pragma once
// Restoring to an earlier step: safety analysis, preview and execution.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_restore_commands(Registry& registry);

}  // namespace korvane::app::commands
