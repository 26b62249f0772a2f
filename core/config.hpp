#pragma once
// Korvane's own layered settings and credentials (not Git's configuration).

#include <filesystem>
#include <string_view>

namespace korvane::config {

// The per-repository data directory: ~/.korvane/repos/{name}-{hash}.
std::filesystem::path repo_data_dir(std::string_view repo_path);

}  // namespace korvane::config
