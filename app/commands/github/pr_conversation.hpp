#pragma once
// A pull request's conversation: reviews and comments.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_pr_conversation_commands(Registry& registry);

}  // namespace korvane::app::commands
