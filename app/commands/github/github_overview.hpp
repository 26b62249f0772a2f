#pragma once
// A GitHub repository's overview and an organisation's billing.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_github_overview_commands(Registry& registry);

}  // namespace korvane::app::commands
