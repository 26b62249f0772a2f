#pragma once
// Stacked branches: stack records, order detection and suggestions, status, sync.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_stacks_commands(Registry& registry);

}  // namespace korvane::app::commands
