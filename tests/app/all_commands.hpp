#pragma once
// Every command family in one registry over the process-wide pool, for the tests that go
// through the whole command surface. Built on first use and never destroyed, as tasks may
// outlive a test.

#include "app/commands/register_all.hpp"
#include "app/dispatch/registry.hpp"

namespace korvane::testing {

inline const app::Registry& all_commands() {
  static const app::Registry* registry = [] {
    auto* r = new app::Registry();
    app::register_all_commands(*r);
    return r;
  }();
  return *registry;
}

}  // namespace korvane::testing
