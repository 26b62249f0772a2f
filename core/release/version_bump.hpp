#pragma once
// The version bump of a release: the next patch, minor or major version, a release branch
// for it, and that version written into every version file of the project (the files
// core/release/version_files.hpp lists). The files are left changed in the work tree of the new
// branch, neither staged nor committed; the release finish commits them.
//
// Only the version text changes in a rewritten file: the rest stays byte for byte (member
// order matters in package.json, and users review the diff). A file that leads out of the
// repository through a symbolic link is never written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::release {

struct BumpResult {
  std::vector<std::string> files_modified;  // relative, "/" separators, in the order written
  std::string new_version;
  std::string previous_version;  // as detected
  std::string release_branch;
};

// `bump_type`: "patch", "minor" or "major". Creates the release branch (from git-flow's
// develop branch when git-flow is detected, else from HEAD) and only then touches files.
// npm and cargo are looked up through `tool_path` (PATH of those children). A failure stops
// at once and undoes nothing written before it; its message says what failed.
GitResult<BumpResult> bump_version(const std::filesystem::path& repo, std::string_view bump_type,
                                   const std::string& tool_path);
// The same with git::enriched_path() for the tools.
GitResult<BumpResult> bump_version(const std::filesystem::path& repo, std::string_view bump_type);

// `text` with the top-level "version" member of its JSON object set to `version`: the value
// replaced in place (every occurrence of a repeated key), or, when the object has none,
// the document written again with its member order kept and the member added last. None
// when `text` is not a JSON object.
Expected<std::optional<std::string>, std::string> set_json_version(std::string_view text,
                                                                   std::string_view version);

// `text` with the first version line of the Cargo manifest's [package] table replaced by
// `version = "{version}"` (its indentation and comment go with it); every other byte stays.
// None when the table has no version line.
std::optional<std::string> set_cargo_version(std::string_view text, std::string_view version);

// The file rewriters of the bump. `repo` bounds where they may write; the error is the
// message the bump fails with ("Failed to read {file}: {cause}", "Invalid JSON in …",
// "Could not find version field in …", "Failed to write …").
Expected<void, std::string> update_json_version(const std::filesystem::path& repo,
                                                const std::filesystem::path& file,
                                                std::string_view version);
Expected<void, std::string> update_cargo_toml_version(const std::filesystem::path& repo,
                                                      const std::filesystem::path& file,
                                                      std::string_view version);

}  // namespace korvane::release
