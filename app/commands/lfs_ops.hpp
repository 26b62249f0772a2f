#pragma once
// LFS transfers with progress, LFS set-up and tracking.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_lfs_ops_commands(Registry& registry);

}  // namespace korvane::app::commands
