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

  // A refusal's "code" and "message"; empty for an answer that is not an object.
  std::string code() const { return member("code"); }
  std::string message() const { return member("message"); }

 private:
  std::string member(const char* key) const {
    return value.is_object() ? value.value(key, std::string()) : std::string();
  }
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

// The client of one command family, named by its registering function:
// FamilyClient<register_push_commands>.
template <void (*Register)(app::Registry&, app::RepoPool&)>
class FamilyClient : public CommandClient {
 public:
  FamilyClient() : CommandClient([](app::Registry& r, app::RepoPool& p) { Register(r, p); }) {}
};

}  // namespace korvane::testing
