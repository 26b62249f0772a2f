#pragma once
// Paths that the page names inside a work tree. A path is always relative to the work
// tree's top and must stay inside it: no absolute path, no ".." step, no step into the git
// directory, and nothing on disk is reached through a symbolic link on the way. The entry
// itself is looked at without following it: a symbolic link is read as its target text,
// which is what git stores for it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::worktree {

// The refusal "Invalid path: {}" for a text that is empty, absolute, holds a NUL, or has a
// "." "." or ".git" step; nothing when the path may be used.
std::optional<std::string> check_path(std::string_view rel);

// The pathspec that names exactly `rel`: wildcards and magic in the name stay literal, so
// "*.txt" never matches "a.txt". Put it after "--".
std::string literal_pathspec(std::string_view rel);

enum class EntryKind { Missing, Regular, Symlink, Directory, Other };

// What is at `rel` below `root` (lstat: the entry itself is not followed). A path that
// passes through a symbolic link or a non-directory on the way, or that check_path
// refuses, is Missing.
EntryKind entry_kind(const std::filesystem::path& root, std::string_view rel);

struct Entry {
  EntryKind kind = EntryKind::Missing;
  // A regular file's bytes, or a symbolic link's target text.
  std::string content;
};

// Reads the entry at `rel` below `root` the way git would hash it. Fails for anything but a
// regular file or a symbolic link, and for a path entry_kind calls Missing (Other); a call
// the system refuses is a file failure ("open: {strerror}"). Never follows a symbolic link.
Expected<Entry, ServiceError> read_entry(const std::filesystem::path& root, std::string_view rel);

}  // namespace korvane::worktree
