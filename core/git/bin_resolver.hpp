#pragma once
// Finds git, git-flow and git-lfs: an override path, the bundled-binaries directory or
// the search path, and the version each reports.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::bin_resolver {

enum class BinaryKind { Git, GitFlow, GitLfs };

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
  std::string to_string() const;
  // major > M, or major == M and minor >= m; the patch is never compared.
  bool meets(std::uint32_t min_major, std::uint32_t min_minor) const;
};

enum class BinarySource { Override, System, Bundled, NotFound };

struct BinaryResolution {
  std::filesystem::path path;
  std::optional<Version> version;
  BinarySource source = BinarySource::NotFound;
  friend bool operator==(const BinaryResolution&, const BinaryResolution&) = default;
};

struct ResolverConfig {
  std::optional<std::filesystem::path> bundled_dir;
  std::map<BinaryKind, std::filesystem::path> overrides;
  bool prefer_system = false;
};

const char* executable_name(BinaryKind kind);
// The minimum (major, minor), absent for git-flow.
std::optional<Version> minimum_version(BinaryKind kind);
const char* to_string(BinarySource source);

// The search path for child processes: "/usr/local/bin" then the inherited PATH.
std::string probe_path();
// Reads a version from "--version" output (exposed for tests).
std::optional<Version> parse_version(std::string_view output);
std::optional<Version> detect_version(const std::filesystem::path& executable);

BinaryResolution resolve(BinaryKind kind);
void set_config(ResolverConfig config);
ResolverConfig config();
void reset_cache();

}  // namespace korvane::bin_resolver
