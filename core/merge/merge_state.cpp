#include "core/merge/merge_state.hpp"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/state_file.hpp"
#include "core/settings/config.hpp"

namespace korvane::merge_state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "merge-state.json";
constexpr std::string_view kWhat = "merge state";

fs::path file_of(std::string_view repo_path) {
  return config::repo_data_dir(repo_path) / kFileName;
}

}  // namespace

Expected<std::optional<nlohmann::json>, ServiceError> load(std::string_view repo_path) {
  return state_file::load(file_of(repo_path), kWhat);
}

Expected<void, ServiceError> save(std::string_view repo_path, std::string_view text) {
  // Only the editor reads it: private to the user, and a link in its place is replaced.
  return state_file::save(file_of(repo_path), text, kWhat, 0600, /*follow_link=*/false);
}

Expected<void, ServiceError> remove(std::string_view repo_path) {
  return state_file::remove(file_of(repo_path), kWhat);
}

}  // namespace korvane::merge_state
