#pragma once
// What the settings page lists: every key with the layer it comes from, and the known keys
// with their value in each scope. Values are configuration values (any JSON the files
// hold); a credential's string value is masked ("••••" and its last four characters).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::config {

// One key of the merged configuration.
struct ConfigEntry {
  std::string key;
  std::string source;  // the winning layer's label ("default", "~/.korvane/korvanerc", …)
  nlohmann::json value;
  friend bool operator==(const ConfigEntry&, const ConfigEntry&) = default;
};

// Environment: no file sets the key, and the program takes it from an environment variable
// (GITHUB_TOKEN, ANTHROPIC_API_KEY).
enum class ConfigScope { Default, Global, Repo, Environment };
// "default", "global", "repo", "environment".
const char* to_string(ConfigScope scope);

// One known key in each scope. Within a scope the settings file is asked before the
// credentials file.
struct ConfigKeyDetail {
  std::string key;
  bool is_array = false;
  bool is_credential = false;
  nlohmann::json effective_value;  // null when no scope sets it
  ConfigScope effective_source = ConfigScope::Default;
  std::optional<nlohmann::json> default_value;  // absent: the scope does not set the key
  std::optional<nlohmann::json> global_value;
  std::optional<nlohmann::json> repo_value;
  bool global_config_exists = false;  // ~/.korvane/korvanerc is there
  // The variable the value comes from when effective_source is Environment; the value itself
  // is only ever masked.
  std::optional<std::string> environment_variable;
  friend bool operator==(const ConfigKeyDetail&, const ConfigKeyDetail&) = default;
};

// Every key in any layer, in key order.
std::vector<ConfigEntry> config_entries_with_sources(std::string_view repo_path);
// The 28 known keys, in the order of known_keys().
std::vector<ConfigKeyDetail> config_detailed(std::string_view repo_path);

}  // namespace korvane::config
