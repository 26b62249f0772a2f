#pragma once
// Where a repository's work tree is, as git sees it from a directory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/service_error.hpp"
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

// A lock file is taken as abandoned once it is this old and no live process holds it
// open: git keeps the lock open while it works, however long a clean filter or a hook
// takes, so age alone would take a working git's lock away from it.
inline constexpr std::uint64_t kStaleLockSeconds = 30;

struct StaleLockTest {
  bool stale = false;
  std::uint64_t age_seconds = 0;  // whole seconds; 0 when there is no lock
};

// Looks at the work tree's index lock. Missing, unreadable, dated in the future or held
// open by a live process: not stale. When the holders cannot be read, age alone decides
// here (the removal below still refuses).
StaleLockTest detect_stale_index_lock(std::string_view repo_path);

// The id of a live process that holds `file` open, found in /proc/<pid>/fd by device and
// inode (a lock removed and made again is another file); none when no process does. The
// error says why it cannot tell: no readable /proc, or a process of the file's owner whose
// descriptors cannot be read. Processes of other users that cannot be read are passed
// over: a lock is opened by the process that created it, so its owner's processes are the
// ones that matter. Not being allowed to read them is a Permission failure.
Expected<std::optional<int>, ServiceError> process_holding(const std::filesystem::path& file);

struct LockKept {
  enum class Why { NotStale, Held, CannotTell, Failed };
  Why why = Why::Failed;
  std::string message;
};

// Deletes the index lock when it is stale: old enough and held open by no live process.
// Otherwise it stays, and why:
//   NotStale   "Lock is no longer stale (may now be held by an active git operation)"
//              (younger than kStaleLockSeconds, or gone);
//   Held       "The index lock is held open by a running process (pid {}); it was kept";
//   CannotTell "Cannot tell whether a running process holds {path} open ({reason}); it was
//              kept. Remove it by hand once no git command is running";
//   Failed     "Failed to remove {path}: {reason}".
Expected<void, LockKept> remove_stale_index_lock(std::string_view repo_path);

}  // namespace korvane::work_tree
