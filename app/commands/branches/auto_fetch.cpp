/*
 * Reads a repository path from a command's arguments and hands it to an AutoFetchState, which does
 * the starting and stopping; the handlers keep nothing themselves. Both registrations bind the
 * same two functions and differ only in where the state comes from: a reference given by the
 * caller, or auto_fetch_state().
 */
#include "app/commands/branches/auto_fetch.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace korvane::app::commands {

CommandResult start_auto_fetch(AutoFetchState& state, const Args& args) {
  KORVANE_ARG(repo_path, std::string, "repoPath");
  // The error of a failed start is moved out unchanged as the command's answer.
  if (auto started = state.start(*repo_path); !started) {
    return unexpected(std::move(started).error());
  }
  return nlohmann::json(nullptr);
}

CommandResult stop_auto_fetch(AutoFetchState& state, const Args& args) {
  KORVANE_ARG(repo_path, std::string, "repoPath");
  state.stop(*repo_path);
  return nlohmann::json(nullptr);
}

void register_auto_fetch_commands(Registry& registry, AutoFetchState& state) {
  registry.add_async("start_auto_fetch",
                     [&state](const Args& args) { return start_auto_fetch(state, args); });
  registry.add_async("stop_auto_fetch",
                     [&state](const Args& args) { return stop_auto_fetch(state, args); });
}

void register_auto_fetch_commands(Registry& registry) {
  // The state is created on the first call, not at registration time.
  registry.add_async("start_auto_fetch", [](const Args& args) {
    return start_auto_fetch(auto_fetch_state(), args);
  });
  registry.add_async("stop_auto_fetch", [](const Args& args) {
    return stop_auto_fetch(auto_fetch_state(), args);
  });
}

}  // namespace korvane::app::commands
