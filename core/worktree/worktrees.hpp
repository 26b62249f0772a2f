#pragma once
// The linked worktrees of a repository: listing, adding and removing them. A worktree path
// and a start point reach git after "--end-of-options", so neither is read as an option.
// A new worktree's path is absolute and outside every work tree of the repository; a path
// given for removal may be relative, meaning what git takes it for, a path below the
// repository's work tree.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::worktrees {

struct Worktree {
  std::string path;
  std::string head;
  // The branch without "refs/heads/" (a value without that prefix stays whole); "" for none.
  std::string branch;
  bool bare = false;
  bool detached = false;
  bool is_main = false;
};

// The NUL-separated porcelain listing ("worktree list --porcelain -z"), so a path holding
// a line break stays whole. Lines that mark a worktree locked or prunable are skipped.
std::vector<Worktree> parse_porcelain(std::string_view listing);

GitResult<std::vector<Worktree>> list(const GitBackend& backend);

// Why `path` cannot take a new worktree, as destination::refuse_local_path words it for a
// text that is not an absolute path ("Invalid path: …"), or "Invalid path: {path} is inside
// the work tree {tree}" for one at or below the work tree of the repository or of one of
// its worktrees (symbolic links resolved); nothing when it may.
std::optional<std::string> refuse_new_path(const GitBackend& backend, const std::string& path);

// new_branch: creates `branch` at `start_point` (HEAD when absent or empty) and checks it
// out in the new worktree; otherwise checks out `branch` (any commit name) there. A path
// refuse_new_path refuses fails (kind Other, its text) before anything is made.
GitResult<void> add(const GitBackend& backend, const std::string& path, const std::string& branch,
                    bool new_branch, const std::optional<std::string>& start_point);

// What removing the linked worktree at `path` would delete: its modified, deleted and
// untracked files (ignored ones are not counted, as git does not), relative to its top,
// in git's order. Empty when `path` is no linked worktree of the repository: git's own
// refusal then says so.
GitResult<std::vector<std::string>> uncommitted_changes(const GitBackend& backend,
                                                        const std::string& path);

// Removes the worktree, then its parent folder when that is left holding nothing but the
// desktop junk files ".DS_Store", "Thumbs.db" or "desktop.ini": those files go, then the
// folder itself with a plain rmdir, so anything that appears in it meanwhile keeps it. A
// failed clean-up is not an error. Without `force` git refuses a worktree with changes;
// with it they are deleted. A locked worktree is refused either way (git wants it unlocked
// first).
GitResult<void> remove(const GitBackend& backend, const std::string& path, bool force);

// `path` as git reads it: a relative one is taken below the repository's work tree.
std::filesystem::path resolve(const GitBackend& backend, const std::string& path);

}  // namespace korvane::worktrees
