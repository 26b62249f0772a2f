#pragma once
// New repositories from templates, the install id and path resolution.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_repo_create_commands(Registry& registry);

}  // namespace korvane::app::commands
