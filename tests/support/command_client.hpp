#pragma once
// Calls commands the way the page does: through a registry of the test's own, holding one
// command family over a repository pool of its own, and waits for the answer. Header-only,
// so the test-support library needs no link to the command layer.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/ipc.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"

namespace korvane::testing {

struct CommandAnswer {
  bool ok = false;
  nlohmann::json value;

  // A refusal's "code" and "message"; empty for an answer that is not an object.
  std::string code() const { return member("code"); }
  std::string message() const { return member("message"); }

  bool operator==(const CommandAnswer&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const CommandAnswer& a) {
    return os << (a.ok ? "ok " : "rejected ") << a.value.dump();
  }

 private:
  std::string member(const char* key) const {
    return value.is_object() ? value.value(key, std::string()) : std::string();
  }
};

// What to do with a name the registry does not hold.
enum class Unregistered {
  Reject,  // answer with the registry's "Command {} not found" rejection, as the shell does
  Fail,    // the command must be registered: a test failure when dispatch does not take it
};

struct DispatchOptions {
  std::chrono::seconds timeout{60};
  std::string window = "main";
  Unregistered unregistered = Unregistered::Reject;
};

// An answer as the page receives it: the JSON text, unparsed.
struct RawAnswer {
  bool ok = false;
  std::string text;
};

// Dispatches `command` with `payload_json` through `registry` and waits for the answer. When
// none comes (the call was not taken, or the timeout passed) the test fails and the result
// is {false, ""}: a command stuck on a prompt must fail the test, not hang the whole run.
inline RawAnswer dispatch_and_wait_raw(const app::Registry& registry, const std::string& command,
                                       std::string payload_json,
                                       const DispatchOptions& options = {}) {
  auto promise = std::make_shared<std::promise<RawAnswer>>();
  auto answer = promise->get_future();
  app::Invocation inv;
  inv.window = options.window;
  inv.command = command;
  inv.payload_json = std::move(payload_json);
  inv.reply = [promise](bool ok, std::string value) {
    promise->set_value(RawAnswer{ok, std::move(value)});
  };
  if (options.unregistered == Unregistered::Reject) {
    registry.dispatch_or_reject(std::move(inv));
  } else if (!registry.dispatch(std::move(inv))) {
    ADD_FAILURE() << command << " is not registered";
    return {};
  }
  if (answer.wait_for(options.timeout) != std::future_status::ready) {
    ADD_FAILURE() << command << " never answered";
    return {};
  }
  return answer.get();
}

// The answer to a refused argument: an INTERNAL CommandError carrying the refusal text.
inline nlohmann::json arg_refusal(std::string message) {
  return nlohmann::json{{"code", "INTERNAL"}, {"message", std::move(message)}};
}

// `raw` parsed; {false, null} for the empty text of an answer that never came.
inline CommandAnswer parse_answer(const RawAnswer& raw, const std::string& command) {
  if (raw.text.empty()) return {raw.ok, nullptr};
  nlohmann::json value = nlohmann::json::parse(raw.text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(value.is_discarded()) << command << " answered with invalid JSON: " << raw.text;
  return {raw.ok, std::move(value)};
}

// dispatch_and_wait_raw with the answer parsed.
inline CommandAnswer dispatch_and_wait(const app::Registry& registry, const std::string& command,
                                       const nlohmann::json& payload,
                                       const DispatchOptions& options = {}) {
  return parse_answer(dispatch_and_wait_raw(registry, command, payload.dump(), options), command);
}

class CommandClient {
 public:
  // `register_family(registry, pool)` adds the commands under test.
  template <class RegisterFamily>
  explicit CommandClient(RegisterFamily register_family) {
    register_family(registry_, pool_);
  }

  CommandAnswer call(const std::string& command, const nlohmann::json& payload,
                    const DispatchOptions& options = {}) const {
    return dispatch_and_wait(registry_, command, payload, options);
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
