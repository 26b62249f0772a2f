#pragma once
// The directories a project keeps its packages in: the repository root, the members of a
// pnpm workspace and of a Cargo workspace, and the directories inside the conventional
// member folders (apps, packages, crates, libs, modules). The release steps read and
// rewrite version files and run package commands there, so a directory only counts when it
// lies inside the repository once symbolic links are resolved: a cloned repository whose
// workspace file names "../elsewhere", an absolute path or a link out of the tree must not
// make a release touch files outside it.

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::release {

struct ProjectDir {
  std::filesystem::path dir;  // the repository path as given, joined with `relative`
  // The directory below the repository's top with "/" separators, links resolved; empty for
  // the root itself.
  std::string relative;
  friend bool operator==(const ProjectDir&, const ProjectDir&) = default;
};

// The packages pnpm-workspace.yaml lists under `packages` that hold a package.json, in the
// file's order: a plain entry names one directory, an entry ending in "/*" every directory
// directly inside that folder (by name). Other patterns (a "**", a star inside a name,
// "!" exclusions) name no directory here. Each directory appears once. An unreadable or
// malformed file lists nothing.
std::vector<ProjectDir> discover_pnpm_workspaces(const std::filesystem::path& repo);

// Every directory the release steps treat as a package, each once: the root first, then the
// pnpm members, then the existing directories named by `members` of the root Cargo.toml's
// [workspace] (glob patterns are not expanded), then the directories directly inside apps/,
// packages/, crates/, libs/ and modules/ of the root, each folder's by name. A repository path
// that does not exist gives the root alone.
std::vector<ProjectDir> collect_scan_dirs(const std::filesystem::path& repo);

}  // namespace korvane::release
