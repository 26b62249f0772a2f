#pragma once
// The GitHub account: the user, users, organisations and templates.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_github_commands(Registry& registry);

}  // namespace korvane::app::commands
