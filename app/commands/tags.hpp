#pragma once
// Tags: listing, creating, pushing and deleting.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_tags_commands(Registry& registry);

}  // namespace korvane::app::commands
