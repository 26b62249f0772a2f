#pragma once
// The one handler of every IPC invocation: it finds the command by its exact name and
// runs it, synchronously on the calling (main) thread, or on the runtime's network pool
// (the commands app/commands/network_commands.cpp lists) or blocking pool, and answers the
// invocation exactly once.
//
// Lookup allocates nothing: entries are kept sorted by (length, name), a name whose length
// lies outside the registered range is rejected at once, and the rest is a binary search of
// whole-name comparisons. The registry is filled before the first invocation and is not
// changed afterwards (adding is not synchronised with dispatching).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/dispatch/ipc.hpp"
#include "core/base/result.hpp"

namespace korvane::app {

// Why a command produced no result: a CommandError (answered as its JSON object) or a
// refused argument (answered as an INTERNAL CommandError carrying the refusal text).
class Failure {
 public:
  Failure(CommandError error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose
  Failure(ArgRefusal refusal) : v_(std::move(refusal)) {}  // NOLINT
  const CommandError* error() const noexcept { return std::get_if<CommandError>(&v_); }
  const ArgRefusal* refusal() const noexcept { return std::get_if<ArgRefusal>(&v_); }
  // The rejection value sent to the page.
  std::string to_json_string() const;

 private:
  std::variant<CommandError, ArgRefusal> v_;
};

// What a command answers: its JSON result (null for commands without one) or a Failure.
// Return `unexpected(command_error)` or `unexpected(arg.error())` to fail.
using CommandResult = Expected<nlohmann::json, Failure>;

// A result that is already JSON text, answered as it stands. For the few large answers
// (a log page with its graph) whose tens of thousands of small JSON objects would cost more
// to build and serialise than the git work behind them. The text must be valid JSON.
nlohmann::json raw_json(std::string text);

enum class CommandKind { Sync, Async };

class Registry {
 public:
  // Reads its arguments from `args` (in parameter order; return the first refusal), runs,
  // answers through the result. A sync handler runs on the main thread and must not block.
  // An exception escaping a handler is answered as INTERNAL "Task join error: {}".
  using Handler = std::function<CommandResult(const Args& args)>;

  struct Entry {
    std::string name;
    CommandKind kind;
    std::shared_ptr<const Handler> handler;
  };

  // Registers `name`; false (and nothing changes) when the name is already registered or
  // empty.
  bool add(std::string name, CommandKind kind, Handler handler);
  bool add_sync(std::string name, Handler handler) {
    return add(std::move(name), CommandKind::Sync, std::move(handler));
  }
  bool add_async(std::string name, Handler handler) {
    return add(std::move(name), CommandKind::Async, std::move(handler));
  }

  // The entry registered under exactly `name`, or nullptr. Allocates nothing.
  const Entry* find(std::string_view name) const noexcept;
  bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }
  std::size_t size() const noexcept { return entries_.size(); }
  // Registered names, shortest first (for diagnostics and tests).
  std::vector<std::string_view> names() const;

  // Takes the invocation when its command is registered and returns true; a sync command
  // has been answered by then, an async one answers later from its pool (arguments
  // are parsed there, never here). Returns false and leaves `inv` untouched when the name is
  // not registered: the caller answers it (see not_found_rejection).
  bool dispatch(Invocation&& inv) const;
  // dispatch, answering an unregistered name with the "Command {} not found" rejection.
  void dispatch_or_reject(Invocation inv) const;

 private:
  std::vector<Entry> entries_;  // sorted by (size, bytes)
  std::size_t min_len_ = 0;
  std::size_t max_len_ = 0;
};

// The process-wide registry; filled by register_all_commands() (app/commands/register_all.hpp).
Registry& registry();

// On the process-wide registry.
bool dispatch(Invocation&& inv);
void dispatch_or_reject(Invocation inv);

// The rejection value for an unregistered name: the JSON string "Command {name} not found".
std::string not_found_rejection(std::string_view name);

// Runs `handler` over `inv`'s payload and answers `inv.reply` exactly once, catching any
// exception. What an entry does on its thread; exposed for shells that run a command
// themselves.
void run_and_answer(const Registry::Handler& handler, Invocation& inv);

}  // namespace korvane::app
