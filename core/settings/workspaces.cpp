#include "core/settings/workspaces.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/state_file.hpp"

namespace korvane::workspaces {

Expected<nlohmann::json, ServiceError> load(const std::filesystem::path& dir) {
  auto saved = state_file::load(dir / kFileName, "workspaces");
  if (!saved) return unexpected(std::move(saved).error());
  if (!*saved) return nlohmann::json::array();
  return std::move(**saved);
}

Expected<void, ServiceError> save(const std::filesystem::path& dir, std::string_view text) {
  // A user may keep the file elsewhere behind a link; it stays theirs.
  return state_file::save(dir / kFileName, text, "workspaces", 0644, /*follow_link=*/true);
}

}  // namespace korvane::workspaces
