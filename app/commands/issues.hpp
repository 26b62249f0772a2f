#pragma once
// GitHub issues: lists, batches, branch from an issue, creation, edits, types and hierarchy.

#include "app/registry.hpp"

namespace korvane::app::commands {

void register_issues_commands(Registry& registry);

}  // namespace korvane::app::commands
