#pragma once
// Cloning: destination and URL checks, the clone with its progress events, remote refs of a URL, shallow clones.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_clone_commands(Registry& registry);

}  // namespace korvane::app::commands
