#pragma once
// Where a repository's work tree is, as git sees it from a directory.

#include <cstdint>
#include <filesystem>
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

// ---- The index lock ------------------------------------------------------------------

// The index lock of the work tree at `repo_path`: `{repo_path}/.git/index.lock`, or in the
// git directory a linked worktree's `.git` file names ("gitdir: <path>"). Read from the
// file rather than asked of git, so it costs no git run and works before any.
std::filesystem::path index_lock_path(std::string_view repo_path);

// A lock file is taken as abandoned once it is this old: younger ones are assumed to
// belong to a git process that is still running.
inline constexpr std::uint64_t kStaleLockSeconds = 30;

struct StaleLockTest {
  bool stale = false;
  std::uint64_t age_seconds = 0;  // whole seconds; 0 when there is no lock
};

// Looks at the work tree's index lock. Missing, unreadable or dated in the future: not
// stale.
StaleLockTest detect_stale_index_lock(std::string_view repo_path);

// Deletes the index lock; "Failed to remove {path}: {reason}" when it cannot (a lock that
// is already gone included).
Expected<void, std::string> remove_index_lock(std::string_view repo_path);

}  // namespace korvane::work_tree
