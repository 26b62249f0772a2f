#pragma once
// Pull-request changes: create, edit, close, merge, auto-merge, ready for review, reviewers.

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "core/base/service_error.hpp"

namespace korvane::app::commands {

void register_pr_changes_commands(Registry& registry);

// A failed enable_pr_auto_merge: GitHub's failure as any other, and for a refusal of
// auto-merge itself its `reason` beside, decided from GitHub's answer.
CommandError auto_merge_failure(ServiceError error);

}  // namespace korvane::app::commands
