#pragma once
// The small JSON state files Korvane keeps for the user (saved workspaces, a merge's saved
// resolution state): read whole, replaced atomically, and never overwritten when the last
// read could not use them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::state_file {

// `what` names the file in messages ("workspaces", "merge state").
// None when nothing is at `path`; a read, encoding or parse failure is an error whose text
// starts "Failed to read {what}: " or "Failed to parse {what}: ".
Expected<std::optional<nlohmann::json>, ServiceError> load(const std::filesystem::path& path,
                                                           std::string_view what);

// Replaces `path` with `text` (mode `mode`) under the file's cross-process lock. A file there
// that a load could not use is kept aside first: it may be the user's only copy. A symbolic
// link at `path` stays a link (the file it points at is replaced) with `follow_link`; else
// the link itself is replaced by a file.
Expected<void, ServiceError> save(const std::filesystem::path& path, std::string_view text,
                                  std::string_view what, mode_t mode, bool follow_link);

// Removes the file at `path` (a link there is removed, not what it points at); nothing there
// is not a failure. A failure reads "Failed to delete {what}: " and the system's reason.
Expected<void, ServiceError> remove(const std::filesystem::path& path, std::string_view what);

// Before a save replaces `path`: a regular file there that a load could not use
// (unreadable, not UTF-8, not JSON, nested too deeply) is kept aside (fs_atomic::keep_aside).
// Call it under the file's StateFileLock.
void keep_unusable(const std::filesystem::path& path);

}  // namespace korvane::state_file
