#pragma once
// Pull-request lists with their CI status, CI status per ref and per branch, one pull request
// with its CI and its detail pane, and what the new-pull-request form asks first: the default
// base branch, the branch's context against a base, and an AI-written title and body.

#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

void register_pull_requests_commands(Registry& registry);

}  // namespace korvane::app::commands
