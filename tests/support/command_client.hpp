#pragma once
// Calls commands the way the page does: through a registry of the test's own, holding one
// command family over a repository pool of its own, and waits for the answer. Header-only,
// so the test-support library needs no link to the command layer.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ipc.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"

namespace korvane::testing {

struct CommandAnswer {
  bool ok = false;
  nlohmann::json value;
};

class CommandClient {
 public:
  // `register_family(registry, pool)` adds the commands under test.
  template <class RegisterFamily>
  explicit CommandClient(RegisterFamily register_family) {
    register_family(registry_, pool_);
  }

  CommandAnswer call(const std::string& command, const nlohmann::json& payload) const {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = promise->get_future();
    app::Invocation inv;
    inv.command = command;
    inv.payload_json = payload.dump();
    inv.reply = [promise](bool ok, std::string value) {
      promise->set_value(CommandAnswer{ok, nlohmann::json::parse(value)});
    };
    registry_.dispatch_or_reject(std::move(inv));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << command << " never answered";
    return answer.get();
  }

 private:
  app::RepoPool pool_;
  app::Registry registry_;
};

}  // namespace korvane::testing
