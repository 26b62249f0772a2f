/*
 * Declares the function that register_all_commands calls for this command family.
 */
#pragma once
// `interactive_rebase`.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_rebase_commands(Registry& registry);

}  // namespace korvane::app::commands
