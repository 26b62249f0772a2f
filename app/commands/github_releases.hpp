#pragma once
// GitHub releases and their assets.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_github_releases_commands(Registry& registry);

}  // namespace korvane::app::commands
