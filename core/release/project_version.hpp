#pragma once
// Which version a project is at: the version fields of the usual manifests and version
// files at the top of the repository, in a fixed order, then the highest "v*" tag. Also the
// small readers the version listing and the bump share: whether a manifest carries a
// version and what it says.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::release {

// Three dot-separated unsigned 64-bit decimal numbers, each optionally led by one "+";
// anything else (a pre-release or build suffix, a leading "v") is not.
bool is_valid_semver(std::string_view version);

struct SemverParts {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};
// The three numbers of a version text: the dot-separated parts that read as unsigned
// numbers, when exactly three do.
std::optional<SemverParts> semver_parts(std::string_view version);

struct NextVersions {
  std::string major;
  std::string minor;
  std::string patch;
};
// Plain decimal, so "01.02.03" gives patch "1.2.4"; none when a number would overflow.
std::optional<NextVersions> next_versions(const SemverParts& parts);

struct DetectedVersion {
  std::string version;  // "0.0.0" when nothing was found
  // "package.json", "Cargo.toml", "composer.json", "pyproject.toml", "setup.cfg",
  // "pubspec.yaml", "VERSION", "version.txt", "git-tag" or "none".
  std::string source;
  friend bool operator==(const DetectedVersion&, const DetectedVersion&) = default;
};

// The first source that gives a valid version wins; missing, unreadable or malformed
// sources and invalid versions pass on to the next. Never fails.
DetectedVersion detect_current_version(const std::filesystem::path& repo);

// The root sources that no package tool owns, in detection's order: the version bump
// rewrites them in place and the version file listing shows them.
inline constexpr std::array<std::string_view, 5> kInPlaceVersionSources = {
    "pyproject.toml", "setup.cfg", "pubspec.yaml", "VERSION", "version.txt"};

// The version the root source `source` (a file name detection tries, "package.json" …
// "version.txt") holds in `text`, read exactly as detection reads it, unchecked; none when
// the text gives none or `source` is no such name.
std::optional<std::string> source_version(std::string_view source, std::string_view text);
// The same for the file `source` at the top of `repo`; none when it cannot be read.
std::optional<std::string> read_source_version(const std::filesystem::path& repo,
                                               std::string_view source);

// The top-level "version" string of a JSON object file, unchecked.
std::optional<std::string> read_json_version(const std::filesystem::path& file);
// The version string of a Cargo manifest's [package] table, unchecked; none for a version
// inherited from the workspace.
std::optional<std::string> read_cargo_toml_version(const std::filesystem::path& file);

// Whether dir/package.json, dir/composer.json carry a top-level "version" string.
bool pkg_has_version(const std::filesystem::path& dir);
bool composer_has_version(const std::filesystem::path& dir);
// Whether the Cargo manifest's [package] table sets a version, its own or the workspace's.
bool cargo_toml_has_version(const std::filesystem::path& file);

struct ReleasePreview {
  DetectedVersion current;
  NextVersions next;
};
// The detected version and its three successors; fails "Unsupported semver version: {}".
Expected<ReleasePreview, ServiceError> release_preview(const std::filesystem::path& repo);

}  // namespace korvane::release
