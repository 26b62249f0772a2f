#pragma once
// Changes to the work tree and index that the page asks for by path or by patch: throwing
// changes away and moving a patch between the work tree and the index. Paths are relative
// to the work tree's top and read literally ("*.txt" is the file of that name).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::path_ops {

// None when `path` stays inside the work tree; else the refusal message. Paths from the page
// must be relative and must not climb out with "..".
std::optional<std::string> check_worktree_path(std::string_view path);

// Throws away every change git knows below `path`: tracked changes are checked out from the
// index (staged changes stay staged), untracked files and directories are cleaned by git
// (ignored files stay; a symbolic link is removed, never followed). A path that leaves the
// work tree is refused before git runs.
GitResult<void> discard_path(std::string_view repo, std::string_view path);

// discard_path for each of `paths`, answering one result per path in their order. A long
// list is not run path by path: one status read sorts the paths, the modified tracked files
// go back to their index content in one run, the untracked files are removed in a few, and
// only what needs git's own judgement (directories, conflicts, paths git does not know)
// takes the path-by-path route. A batch git refuses is retried path by path, so each
// refusal is told against its own path.
std::vector<GitResult<void>> discard_paths(std::string_view repo,
                                           const std::vector<std::string>& paths);

// Throws away every unstaged change and every untracked file of the work tree; staged
// changes and ignored files stay.
GitResult<void> discard_all(const GitBackend& backend);

enum class PatchDirection { Apply, Reverse };

// Applies a patch of the work tree's changes to the index (Reverse takes it back out),
// trusting the lines of its hunks over the counts in their headers. A patch that changes
// nothing fails with "the patch holds no hunk".
GitResult<void> apply_to_index(const GitBackend& backend, std::string_view patch,
                               PatchDirection direction);

}  // namespace korvane::path_ops
