#pragma once
// The version bump of a release: the next patch, minor or major version, a release branch
// for it, and that version written into every version file of the project (the files
// core/release/version_files.hpp lists), every root source the version was detected from
// among them. The files are left changed in the work tree of the new branch, neither
// staged nor committed; the release finish commits them.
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
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::release {

struct BumpResult {
  // Relative, "/" separators, in the order written; the root's lock files are listed with
  // its package.json even where they hold no version to change.
  std::vector<std::string> files_modified;
  std::string new_version;
  std::string previous_version;  // as detected
  std::string release_branch;
};

// `bump_type`: "patch", "minor" or "major". Creates the release branch (from git-flow's
// develop branch when git-flow is detected, else from HEAD) and only then touches files.
// Refused with nothing made while a merge, rebase, cherry-pick, revert or bisect is under
// way, and when any file could not be rewritten (unreadable, no version to be found in it,
// a link out of the repository): every file is read and its new text made before the
// branch is created. No package tool runs, so no script of the repository does either.
// A failure after the branch was made (a file that cannot be written) ends where the bump
// started: the written files get their bytes back, the original branch or commit is
// checked out again and the release branch is deleted. The error's message is the cause,
// then a line saying it was rolled back, or what the undoing could not undo.
GitResult<BumpResult> bump_version(const std::filesystem::path& repo, std::string_view bump_type);

// `text` with the top-level "version" member of its JSON object set to `version`: the value
// replaced in place (every occurrence of a repeated key), or, when the object has none,
// the document written again with its member order kept and the member added last. None
// when `text` is not a JSON object. A text the writer cannot write again (bytes that are
// not UTF-8) is a Parse failure with the writer's words.
Expected<std::optional<std::string>, ServiceError> set_json_version(std::string_view text,
                                                                    std::string_view version);

// `text` with the version of the first version line of the Cargo manifest's [package]
// table set to `version`. A plain one-line string keeps its quotes, indentation and comment;
// anything else (`version.workspace = true`, an escaped string) becomes the whole line
// `version = "{version}"`. Every other byte stays. None when the table has no version line.
std::optional<std::string> set_cargo_version(std::string_view text, std::string_view version);

// `text` of the root source `source` (one of kInPlaceVersionSources) with the version
// detection reads there set to `version` and every other byte kept: its quotes, the "v"
// before it in VERSION and version.txt, the "+build" number after it in pubspec.yaml,
// comments and line ends. Found in [project], else [tool.poetry], of pyproject.toml, on
// the version line of setup.cfg's [metadata], on the top-level `version:` line of
// pubspec.yaml. None when that text cannot be found where detection read it (a dotted
// key, a flow mapping, an escaped or tagged value), or the result would not read back as
// `version`.
std::optional<std::string> set_source_version(std::string_view source, std::string_view text,
                                              std::string_view version);

// package-lock.json: the root package's version, which the lock records at the top and
// under packages[""], set to `version`; every other byte kept. None when the text is not
// JSON or records neither.
std::optional<std::string> set_npm_lock_version(std::string_view text, std::string_view version);

// Cargo.lock: the locked version of each package named in `crates` that comes from the
// workspace (no `source`), and the dependency lists' "name version" references to it, set
// to `version`; every other byte kept. None when no such package is locked.
std::optional<std::string> set_cargo_lock_versions(std::string_view text,
                                                   const std::vector<std::string>& crates,
                                                   std::string_view version);

// The file rewriters of the bump. `repo` bounds where they may write; the error's message
// is the one the bump fails with: "Failed to read {file}: {cause}" and "Failed to write
// {file}: {cause}" are file failures (Permission when refused for lack of rights), a write
// out of the repository through a link Other, "Invalid JSON in …" and "Failed to serialize
// …" Parse, "Could not find version field in …" Other.
Expected<void, ServiceError> update_json_version(const std::filesystem::path& repo,
                                                 const std::filesystem::path& file,
                                                 std::string_view version);
Expected<void, ServiceError> update_cargo_toml_version(const std::filesystem::path& repo,
                                                       const std::filesystem::path& file,
                                                       std::string_view version);

}  // namespace korvane::release
