#pragma once
#include <filesystem>
#include <optional>

namespace korvane {

// The user's home directory: HOME when set (used as it stands), else the password
// database entry of the current user; absent when neither gives one.
std::optional<std::filesystem::path> home_dir();

// home_dir(), or "/tmp" when there is none.
std::filesystem::path home_dir_or_tmp();

}  // namespace korvane
