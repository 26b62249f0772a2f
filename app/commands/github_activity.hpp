#pragma once
// GitHub notifications and activity.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_github_activity_commands(Registry& registry);

}  // namespace korvane::app::commands
