#pragma once
// Pull-request text and the system prompts the AI features use, with prompt trials.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_prompts_commands(Registry& registry);

}  // namespace korvane::app::commands
