#pragma once
// The AI commands: the usage statistics and price overrides of the settings screen
// (`get_token_usage`, `reset_token_usage`, `get_pricing_overrides`, `set_pricing_override`,
// `delete_pricing_override`) and the commit bar's `generate_commit_message`. The first run
// their file work on the blocking pool; generate_commit_message runs on the network pool.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_ai_commands(Registry& registry);

}  // namespace korvane::app::commands
