#pragma once
// Stacked branches on GitHub: pull requests of a stack, their stack sections, submission, the merge waterfall.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_stack_prs_commands(Registry& registry);

}  // namespace korvane::app::commands
