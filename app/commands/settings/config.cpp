/*
 * Connects the settings commands to core's configuration functions. A handler reads its arguments
 * and passes copies to `run`, which carries out the matching function away from the task thread;
 * that function calls core and turns the result or error into a `ConfigAnswer`. The commands that
 * write first ask `repository_scope_refusal`, so a repository write with no usable repository ends
 * before any work is queued. `validate_credential` has no such function of its own and calls core
 * from its closure.
 */
#include "app/commands/settings/config.hpp"

#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/settings/config.hpp"
#include "core/settings/config_listing.hpp"
#include "core/settings/credential_check.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// Shared by the writers that answer a path: a service error becomes a command error, a success the
// path as a JSON string.
ConfigAnswer path_or_error(config::Result<std::string> written) {
  if (!written) return unexpected(CommandError::from_service_error(std::move(written).error()));
  return json(std::move(*written));
}

// Runs a command's work on the blocking pool and answers with its result.
CommandResult run(std::function<ConfigAnswer()> work) {
  auto answer = off_main_cmd(std::move(work));
  if (!answer) return unexpected(std::move(answer.error()));
  return std::move(*answer);
}

// A write to the repository's own layer needs a repository there: the pool's refusal names
// the folder (and says when it is gone), as every repository command does. The global layer
// needs none. A key that is no setting is refused as such first, wherever it was to go.
std::optional<CommandError> repository_scope_refusal(const std::string& repo_path,
                                                     const std::string& key, bool global) {
  // Nullopt says that this check has no objection, not that the write is valid: an unknown key
  // passes on so that the write itself refuses it.
  if (global || !config::is_known_key(key)) return std::nullopt;
  // Called just for its error; the backend is dropped on return.
  auto backend = repo_pool().get(repo_path);
  if (!backend) return std::move(backend).error();
  return std::nullopt;
}

}  // namespace

// Values go out as core delivers them, so masking is up to `config_entries_with_sources`. The
// fields are moved out, which leaves an entry unusable once its row is built.
ConfigAnswer get_config_list(const std::string& repo_path) {
  json out = json::array();
  for (auto& entry : config::config_entries_with_sources(repo_path)) {
    out.push_back(json{{"key", std::move(entry.key)},
                       {"source", std::move(entry.source)},
                       {"value", std::move(entry.value)}});
  }
  return out;
}

ConfigAnswer get_config_detailed(const std::string& repo_path) {
  // A layer that does not set the key becomes JSON null, so `default`, `global` and `repo` are
  // present in every entry. The value is moved out of the optional, so pass each one just once.
  const auto layer = [](std::optional<json>& value) {
    return value ? std::move(*value) : json(nullptr);
  };
  json out = json::array();
  for (auto& detail : config::config_detailed(repo_path)) {
    json entry = json{
        {"key", std::move(detail.key)},
        {"type", detail.is_array ? "array" : "string"},
        {"isCredential", detail.is_credential},
        {"effectiveValue", std::move(detail.effective_value)},
        {"effectiveSource", config::to_string(detail.effective_source)},
        {"layers",
         json{{"default", layer(detail.default_value)},
              {"global", layer(detail.global_value)},
              {"repo", layer(detail.repo_value)}}},
        {"globalConfigExists", detail.global_config_exists},
    };
    // Unlike the layers, this key is absent rather than null when there is no variable, so a
    // reader has to test for it.
    if (detail.environment_variable) entry["environmentVariable"] = *detail.environment_variable;
    out.push_back(std::move(entry));
  }
  return out;
}

// The value goes out in full, credentials included, unlike in the two listings above. A key
// without a value is an error here, not a null, and its message repeats the key alone.
ConfigAnswer get_config_value_unmasked(const std::string& repo_path, const std::string& key) {
  auto value = config::config_value_unmasked(repo_path, key);
  if (!value) {
    return unexpected(
        CommandError::structured(ErrorCode::Internal, "No value found for key: " + key));
  }
  return json(std::move(*value));
}

ConfigAnswer set_config_value(const std::string& repo_path, const std::string& key,
                              const std::string& value, bool global) {
  // The text is wrapped as a JSON string whatever it looks like: `42` is handed on as the string
  // "42", not as a number, and `true` not as a boolean. What a successful write returns is dropped
  // in favour of a fixed text, while the three functions below answer a path.
  auto written = config::write_config_value(repo_path, key, json(value), global);
  if (!written) return unexpected(CommandError::from_service_error(std::move(written).error()));
  return json("Config updated");
}

ConfigAnswer unset_config_value(const std::string& repo_path, const std::string& key,
                                bool global) {
  return path_or_error(config::unset_config_value(repo_path, key, global));
}

ConfigAnswer config_add_to_array(const std::string& repo_path, const std::string& key,
                                 const std::string& value, bool global) {
  return path_or_error(config::add_to_array(repo_path, key, value, global));
}

ConfigAnswer config_remove_from_array(const std::string& repo_path, const std::string& key,
                                      const std::string& value, bool global) {
  return path_or_error(config::remove_from_array(repo_path, key, value, global));
}

// The closures capture copies such as `repo = *repo` because the arguments are locals of the
// handler, while the work runs on another thread. In the writing commands all arguments are read
// before the repository check, so a bad argument is reported ahead of a missing repository.
void register_config_commands(Registry& registry) {
  registry.add_async("get_config_list", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return get_config_list(repo); });
  });
  registry.add_async("get_config_detailed", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return get_config_detailed(repo); });
  });
  registry.add_async("get_config_value_unmasked", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(key, std::string, "key");
    return run([repo = *repo, key = *key] { return get_config_value_unmasked(repo, key); });
  });
  registry.add_async("set_config_value", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(key, std::string, "key");
    KORVANE_ARG(value, std::string, "value");
    KORVANE_ARG(global, bool, "global");
    // Asked before `run`, so with `global` false and a folder that holds no repository nothing is
    // queued or written. With `global` true the path is not checked here.
    if (auto refused = repository_scope_refusal(*repo, *key, *global)) return unexpected(std::move(*refused));
    return run([repo = *repo, key = *key, value = *value, global = *global] {
      return set_config_value(repo, key, value, global);
    });
  });
  registry.add_async("unset_config_value", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(key, std::string, "key");
    KORVANE_ARG(global, bool, "global");
    // Removing a value changes a file as well, so it passes the same check as setting one.
    if (auto refused = repository_scope_refusal(*repo, *key, *global)) return unexpected(std::move(*refused));
    return run([repo = *repo, key = *key, global = *global] {
      return unset_config_value(repo, key, global);
    });
  });
  registry.add_async("config_add_to_array", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(key, std::string, "key");
    KORVANE_ARG(value, std::string, "value");
    KORVANE_ARG(global, bool, "global");
    // The array commands change one element of a list, yet follow the same scope rule: `global`
    // picks the layer, and the repository layer needs a repository.
    if (auto refused = repository_scope_refusal(*repo, *key, *global)) return unexpected(std::move(*refused));
    return run([repo = *repo, key = *key, value = *value, global = *global] {
      return config_add_to_array(repo, key, value, global);
    });
  });
  registry.add_async("config_remove_from_array", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(key, std::string, "key");
    KORVANE_ARG(value, std::string, "value");
    KORVANE_ARG(global, bool, "global");
    if (auto refused = repository_scope_refusal(*repo, *key, *global)) return unexpected(std::move(*refused));
    return run([repo = *repo, key = *key, value = *value, global = *global] {
      return config_remove_from_array(repo, key, value, global);
    });
  });
  // HTTP work waits on the network pool (app/commands/network_commands), not on a task thread.
  registry.add_async("validate_credential", [](const Args& args) -> CommandResult {
    // Takes no repository path and stores nothing itself: the value is tried as given, so a
    // credential can be tested before it is saved.
    KORVANE_ARG(key, std::string, "key");
    KORVANE_ARG(value, std::string, "value");
    return run([key = *key, value = *value]() -> ConfigAnswer {
      // The outcome of the check is answered as text, so a credential that fails it is still a
      // normal reply and not a command error.
      return json(config::to_string(config::validate_credential(key, value)));
    });
  });
}

}  // namespace korvane::app::commands
