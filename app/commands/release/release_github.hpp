#pragma once
// Release management on GitHub: version conflict checks, GitHub status, release publication.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_release_github_commands(Registry& registry);

}  // namespace korvane::app::commands
