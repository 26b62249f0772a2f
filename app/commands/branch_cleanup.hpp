#pragma once
// The clean-up classification of local branches and the default base branch.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_branch_cleanup_commands(Registry& registry);

}  // namespace korvane::app::commands
