#pragma once
// Every file in which a project records its version, with the version each holds now: the
// manifests of each package directory (core/release/project_members.hpp), the root's other
// version sources that hold a valid version (pyproject.toml, setup.cfg, pubspec.yaml,
// VERSION, version.txt), the root's lock files and the desktop shell's configuration file.
// The version bump rewrites the same files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::release {

// The type of the desktop shell's configuration file (core/release/release_flow.hpp has its path).
inline constexpr std::string_view kShellConfigType = "shell";

struct VersionFile {
  std::string file;  // relative to the repository's top, "/" separators
  // "npm", "composer", "cargo", "python" (pyproject.toml, setup.cfg), "dart" (pubspec.yaml),
  // "text" (VERSION, version.txt), kShellConfigType or "lock"
  std::string type;
  // Manifests say what they hold (none when they hold no version string); lock files, and
  // the shell configuration found only at its fixed path, are listed without it.
  bool has_current = false;
  std::optional<std::string> current_version;
  friend bool operator==(const VersionFile&, const VersionFile&) = default;
};

// Never fails: unreadable files and manifests without a version contribute nothing.
std::vector<VersionFile> detect_version_files(const std::filesystem::path& repo);

}  // namespace korvane::release
