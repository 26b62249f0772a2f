#pragma once
// GitHub Actions: runs, jobs, workflow files, dispatch, job logs and run control.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_actions_commands(Registry& registry);

}  // namespace korvane::app::commands
