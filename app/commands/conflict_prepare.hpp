#pragma once
// `prepare_conflict_file`, `ai_resolve_conflict`, `ai_resolve_file`.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_conflict_prepare_commands(Registry& registry);

}  // namespace korvane::app::commands
