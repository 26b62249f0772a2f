#pragma once
// GitHub repositories: pickers, creating, forking, transferring, deleting, settings, name availability.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_github_repos_commands(Registry& registry);

}  // namespace korvane::app::commands
