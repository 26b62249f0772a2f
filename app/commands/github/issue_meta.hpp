#pragma once
// GitHub issue comments, labels, milestones and collaborators.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_issue_meta_commands(Registry& registry);

}  // namespace korvane::app::commands
