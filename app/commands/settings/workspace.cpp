#include "app/commands/settings/workspace.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/state_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/os_error.hpp"
#include "core/base/text.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kWorkspacesFile = "workspaces.json";

CommandError internal(std::string message) {
  return CommandError::structured(ErrorCode::Internal, std::move(message));
}

}  // namespace

Expected<json, CommandError> load_workspaces() {
  auto dir = korvane_config_dir();
  if (!dir) return unexpected(std::move(dir).error());
  const fs::path file = *dir / kWorkspacesFile;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return json::array();

  auto content = read_state_file(file);
  if (!content) {
    return unexpected(
        internal("Failed to read workspaces: " + os_error_text(content.error())));
  }
  if (!text::is_valid_utf8(*content)) {
    return unexpected(internal("Failed to read workspaces: stream did not contain valid UTF-8"));
  }
  auto parsed = json_input::parse(*content);
  if (!parsed) {
    std::string why = std::move(parsed).error();
    if (why.starts_with("[json.exception.")) {
      if (const auto p = why.find("] "); p != std::string::npos) why.erase(0, p + 2);
    }
    return unexpected(internal("Failed to parse workspaces: " + why));
  }
  return std::move(*parsed);
}

Expected<void, CommandError> save_workspaces(const json& value) {
  auto dir = korvane_config_dir();
  if (!dir) return unexpected(std::move(dir).error());
  const fs::path file = *dir / kWorkspacesFile;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    return unexpected(
        internal("Failed to create ~/.korvane: " + os_error_text(ec.value())));
  }
  std::string text;
  try {
    text = value.dump(2);
  } catch (const json::exception& e) {
    return unexpected(CommandError::serialization(e.what()));
  }
  // A linked file stays linked: the new content replaces the file the link points at.
  fs::path real = fs::weakly_canonical(file, ec);
  if (ec) real = file;
  // Another window may save at the same moment; and a file the last load could not use is
  // the user's only copy of their workspaces, kept aside rather than overwritten.
  std::lock_guard lock(state_file_lock(real));
  keep_unusable_state_file(real);
  if (auto written = replace_state_file(real, text); !written) {
    return unexpected(
        internal("Failed to write workspaces: " + os_error_text(written.error())));
  }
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
