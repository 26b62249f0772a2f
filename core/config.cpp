#include "core/config.hpp"

#include "core/home.hpp"

namespace korvane::config {

// Placeholder until the configuration module lands.
std::filesystem::path repo_data_dir(std::string_view repo_path) {
  return home_dir_or_tmp() / ".korvane" / "repos" /
         std::filesystem::path(repo_path).filename();
}

}  // namespace korvane::config
