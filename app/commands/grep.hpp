/*
 * Declares the registration function, which takes the registry by reference.
 */
#pragma once
// `grep_files`.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_grep_commands(Registry& registry);

}  // namespace korvane::app::commands
