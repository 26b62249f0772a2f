#include "app/commands/settings/workspace.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "core/settings/workspaces.hpp"

namespace korvane::app::commands {

using nlohmann::json;

Expected<json, CommandError> load_workspaces() {
  auto dir = korvane_config_dir();
  if (!dir) return unexpected(std::move(dir).error());
  auto saved = workspaces::load(*dir);
  if (!saved) return unexpected(CommandError::from_service_error(std::move(saved).error()));
  return std::move(*saved);
}

Expected<void, CommandError> save_workspaces(const json& value) {
  auto dir = korvane_config_dir();
  if (!dir) return unexpected(std::move(dir).error());
  std::string text;
  try {
    text = value.dump(2);
  } catch (const json::exception& e) {
    return unexpected(CommandError::serialization(e.what()));
  }
  auto saved = workspaces::save(*dir, text);
  if (!saved) return unexpected(CommandError::from_service_error(std::move(saved).error()));
  return {};
}
void register_workspace_commands(Registry& registry) {
  registry.add_async("load_workspaces", [](const Args&) -> CommandResult {
    return load_workspaces();
  });

  registry.add_async("save_workspaces", [](const Args& args) -> CommandResult {
    KORVANE_ARG(value, json, "workspaces");
    auto saved = save_workspaces(*value);
    if (!saved) return unexpected(std::move(saved).error());
    return json(nullptr);
  });
}

}  // namespace korvane::app::commands
