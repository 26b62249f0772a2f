#pragma once
// The user's environment: health check, SSH connection test, desktop openers, git identity and SSH keys.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_environment_commands(Registry& registry);

}  // namespace korvane::app::commands
