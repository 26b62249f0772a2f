#pragma once
// Where a repository's work tree is, as git sees it from a directory.

#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::work_tree {

// The top of the work tree that `repo` lies in, as git prints it (bytes, without the line
// end). Paths git lists (status, ls-files, conflicts) are relative to it.
GitResult<std::string> top(std::string_view repo);

// Whether the backend's repository path lies inside a work tree: false in a bare
// repository and inside a git directory, where git still runs.
GitResult<bool> inside(const GitBackend& backend);

}  // namespace korvane::work_tree
