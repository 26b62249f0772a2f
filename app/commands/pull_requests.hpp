#pragma once
// Pull-request lists with their CI status, and CI status per ref and per branch.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_pull_requests_commands(Registry& registry);

}  // namespace korvane::app::commands
