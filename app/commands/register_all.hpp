#pragma once
// Fills a registry with every command family that is built.

#include "app/dispatch/registry.hpp"

namespace korvane::app {

// Every family into `registry`.
void register_all_commands(Registry& registry);
// Fills the process-wide registry(); the shells call it once at start, before the first
// invocation. Further calls do nothing.
void register_all_commands();

}  // namespace korvane::app
