#pragma once
// Git-flow starts and finishes of feature and hotfix branches.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_gitflow_ops_commands(Registry& registry);

}  // namespace korvane::app::commands
