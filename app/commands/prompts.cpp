/*
 * Adds no commands; the registry passed in is left unchanged.
 */
#include "app/commands/prompts.hpp"

namespace korvane::app::commands {

void register_prompts_commands(Registry& /*registry*/) {}

}  // namespace korvane::app::commands
