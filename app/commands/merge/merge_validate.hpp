#pragma once
// `validate_merge_content`: checks a merged text before it is written.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_merge_validate_commands(Registry& registry);

}  // namespace korvane::app::commands
