#pragma once
// The configuration and credential commands: `get_config_list`, `get_config_detailed`,
// `get_config_value_unmasked`, `set_config_value`, `unset_config_value`,
// `config_add_to_array`, `config_remove_from_array`, `validate_credential`.
//
// The functions below do the blocking work of each command (file reads and writes, one
// HTTP request) on the calling thread; the registered commands run them on the blocking
// pool.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "core/base/result.hpp"

namespace korvane::app::commands {

using ConfigAnswer = Expected<nlohmann::json, CommandError>;

// [{key, source, value}] over every layer, credentials masked.
ConfigAnswer get_config_list(const std::string& repo_path);
// The 28 known keys with their value in each scope, credentials masked.
ConfigAnswer get_config_detailed(const std::string& repo_path);
// The merged text value in full; INTERNAL "No value found for key: {}" when there is none.
ConfigAnswer get_config_value_unmasked(const std::string& repo_path, const std::string& key);
// Stores `value` as a JSON string; answers "Config updated".
ConfigAnswer set_config_value(const std::string& repo_path, const std::string& key,
                              const std::string& value, bool global);
// The three answer the path of the file written.
ConfigAnswer unset_config_value(const std::string& repo_path, const std::string& key,
                                bool global);
ConfigAnswer config_add_to_array(const std::string& repo_path, const std::string& key,
                                 const std::string& value, bool global);
ConfigAnswer config_remove_from_array(const std::string& repo_path, const std::string& key,
                                      const std::string& value, bool global);

void register_config_commands(Registry& registry);

}  // namespace korvane::app::commands
