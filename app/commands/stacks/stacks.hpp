#pragma once
// Stacked branches: stack records, order detection and suggestions, status, sync.

#include <nlohmann/json_fwd.hpp>

#include "app/dispatch/registry.hpp"

namespace korvane::stack {
struct StackStatus;
struct SyncResult;
}  // namespace korvane::stack

namespace korvane::app::commands {

void register_stacks_commands(Registry& registry);

// The answers of stack_status and stack_sync, also the parts of the answers of the stack
// commands that reach GitHub.
nlohmann::json stack_status_json(const stack::StackStatus& status);
nlohmann::json stack_sync_json(const stack::SyncResult& result);

}  // namespace korvane::app::commands
