#pragma once
// The time machine: event log, reflog timeline, event detail and quick undo.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_timemachine_commands(Registry& registry);

}  // namespace korvane::app::commands
