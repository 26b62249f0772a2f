/*
 * Adds no commands; the registry passed in is left unchanged.
 */
#include "app/commands/pr_conversation.hpp"

namespace korvane::app::commands {

void register_pr_conversation_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
