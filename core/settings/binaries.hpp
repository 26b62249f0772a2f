#pragma once
// ~/.korvane/binaries.json, the user's override paths and preference for git, git-flow and
// git-lfs; together with the bundled-binaries directory it configures the binary resolver at
// start-up and after every change. Reading the file never fails (a missing or broken file
// means no overrides and "auto"); a write never replaces a file it could not read as that
// record, so a hand-edited file with a typo is reported instead of silently thrown away.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/bin_resolver.hpp"

namespace korvane::binaries {

// The content of binaries.json; an absent field is null (or missing) in the file.
struct OverrideFile {
  std::optional<std::string> git;
  std::optional<std::string> git_flow;
  std::optional<std::string> git_lfs;
  std::optional<std::string> preference;
  friend bool operator==(const OverrideFile&, const OverrideFile&) = default;
};

// The record in `text`, or why it is not one (Parse): not JSON, not an object, a value of
// one of the four keys that is neither a string nor null, or one of them given twice. Other
// keys are ignored.
Expected<OverrideFile, ServiceError> parse_overrides(std::string_view text);
// Pretty-printed, keys "git", "gitFlow", "gitLfs", "preference" in this order, absent
// fields as null, no final line feed.
std::string format_overrides(const OverrideFile& record);

// ~/.korvane/binaries.json; absent without a home directory.
std::optional<std::filesystem::path> override_file_path();
// Never fails: a missing, unreadable or broken file gives a record without any field.
OverrideFile read_overrides();
// Replaces the file with `record`. Refuses (and keeps the file byte for byte) when the
// existing file cannot be read or is not a record parse_overrides accepts.
Expected<void, ServiceError> write_overrides(const OverrideFile& record);

// "x86_64-unknown-linux-gnu", "aarch64-unknown-linux-gnu", ...: the platform the
// program was built for.
const char* target_triple();

struct BundledDir {
  std::filesystem::path path;
  // Found through the development source-directory variable (development builds only).
  // Such a directory serves the licence texts but is never handed to the resolver: the
  // environment must not choose which executable runs as git.
  bool from_environment = false;
};

// Where the application's resources live: the directory of the running executable.
std::optional<std::filesystem::path> resource_dir();
// The first existing directory of {resources}/bin/{triple}, {resources}/resources/bin/
// {triple} and (development builds, KORVANE_SOURCE_DIR set) {that}/resources/bin/{triple}.
// Explains each step on standard error in "[bin-resolver] " lines. Nothing is tried, and
// nothing printed, without a resource directory.
std::optional<BundledDir> find_bundled_dir(const std::optional<std::filesystem::path>& resources);
// find_bundled_dir(resource_dir()).
std::optional<BundledDir> bundled_binary_dir();

// Configures the resolver from binaries.json and `bundled` (which also empties its cache).
void refresh_resolver_config(const std::optional<BundledDir>& bundled);

// Accepted spellings of a kind: "git"; "git-flow", "git_flow", "gitflow"; "git-lfs",
// "git_lfs", "gitlfs". Anything else: "Unknown binary kind: {}" (Other).
Expected<bin_resolver::BinaryKind, ServiceError> parse_kind(std::string_view name);

// Whether a stored or given preference asks for the system's binaries first:
// "prefer_system", "prefer-system" or "system".
bool prefers_system(const std::optional<std::string>& preference);

// One locked read-modify-write of binaries.json: `change` edits the current record, which
// is then written back atomically. Refuses ("Cannot update {path}: {why}; fix or remove it
// first": Parse, or ServiceError::file when it cannot be read) when the existing file cannot
// be read or understood; "Failed to create config dir: {}", "Failed to write {path}: {}"
// (ServiceError::file) when the write fails; "Unable to resolve home directory" (Other).
Expected<void, ServiceError> update_overrides(const std::function<void(OverrideFile&)>& change);

// The bundled licence text of a known SPDX id ("MIT", "GPL-2.0-only", "BSD-2-Clause");
// "Unknown licence SPDX id: {}", "No bundled binaries directory available" (Other), "Failed
// to read {file}: {}" (ServiceError::file, or Parse for text that is not UTF-8) otherwise.
Expected<std::string, ServiceError> licence_text(std::string_view spdx);

// The directory given to the resolver: never one that came from the environment.
std::optional<std::filesystem::path> trusted_dir(const std::optional<BundledDir>& bundled);

}  // namespace korvane::binaries
