#pragma once
// Pull-request changes: create, edit, close, merge, auto-merge, ready for review, reviewers.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_pr_changes_commands(Registry& registry);

}  // namespace korvane::app::commands
