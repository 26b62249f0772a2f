#pragma once
// GitHub Actions: runs, jobs, workflow files, dispatch, job logs and run control.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_actions_commands(Registry& registry);

}  // namespace korvane::app::commands
