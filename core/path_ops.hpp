#pragma once
// Changes to the work tree and index that the page asks for by path or by patch: throwing
// changes away and moving a patch between the work tree and the index. Paths are relative
// to the work tree's top and read literally ("*.txt" is the file of that name).

#include <optional>
#include <string>
#include <string_view>

#include "core/git_backend.hpp"

namespace korvane::path_ops {

// None when `path` stays inside the work tree; else the refusal message. Paths from the page
// must be relative and must not climb out with "..".
std::optional<std::string> check_worktree_path(std::string_view path);

// Throws away every change git knows below `path`: tracked changes are checked out from the
// index (staged changes stay staged), untracked files and directories are cleaned by git
// (ignored files stay; a symbolic link is removed, never followed). A path that leaves the
// work tree is refused before git runs.
GitResult<void> discard_path(std::string_view repo, std::string_view path);

// Throws away every unstaged change and every untracked file of the work tree; staged
// changes and ignored files stay.
GitResult<void> discard_all(const GitBackend& backend);

enum class PatchDirection { Apply, Reverse };

// Applies a patch of the work tree's changes to the index (Reverse takes it back out),
// trusting the lines of its hunks over the counts in their headers.
GitResult<void> apply_to_index(const GitBackend& backend, std::string_view patch,
                               PatchDirection direction);

}  // namespace korvane::path_ops
