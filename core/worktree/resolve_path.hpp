#pragma once
// A path inside a repository joined to the repository's path and normalised without
// touching the file system.

#include <filesystem>
#include <string_view>

namespace korvane::paths {

struct Resolved {
  std::filesystem::path path;
  bool exists = false;  // something is there, symbolic links followed
};

// `relative` joined to `repo` (an absolute `relative` replaces it), then "." dropped and
// each ".." taking back the component before it. A ".." at the root stays at the root, and
// the leading ".." of a relative result is kept, so the answer never changes meaning. No
// link is resolved and nothing confines the result to the repository: a caller that opens
// it must check that itself.
std::filesystem::path normalise(const std::filesystem::path& joined);
Resolved resolve(std::string_view repo, std::string_view relative);

}  // namespace korvane::paths
