#pragma once
// The release finish of the git-flow model, step by step with rollback ids.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_release_finish_commands(Registry& registry);

}  // namespace korvane::app::commands
