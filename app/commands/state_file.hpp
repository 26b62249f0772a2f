#pragma once
// Reading and replacing the small JSON state files in ~/.korvane (binaries.json,
// workspaces.json). A replacement never leaves a half-written file behind: the bytes go to
// a temporary file beside the target, are synced and then renamed over it, so a reader (or
// the next start after a crash) sees either the old content or the new one.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/atomic_file.hpp"
#include "core/base/result.hpp"

namespace korvane::app::commands {

// The whole file; the error is the errno of the failing call.
Expected<std::string, int> read_state_file(const std::filesystem::path& path);

// Replaces `target` with `bytes` (mode `mode`); the error is the errno of the failing step.
// On failure the target is untouched and no temporary file is left behind. A symbolic link
// at `target` is replaced by a file, so callers that must keep links resolve them first.
Expected<void, int> replace_state_file(const std::filesystem::path& target,
                                       std::string_view bytes, mode_t mode = 0644);

// One lock per path, across threads and processes: a read-modify-write of one file holds
// it, so two concurrent updates run one after the other instead of losing one of them.
fs_atomic::StateFileLock& state_file_lock(const std::filesystem::path& path);

// Before a save replaces `path`: a regular file there that a load could not use
// (unreadable, not UTF-8, not JSON, nested too deeply) is kept aside (fs_atomic::keep_aside) instead of
// being overwritten. Call it under state_file_lock.
void keep_unusable_state_file(const std::filesystem::path& path);

}  // namespace korvane::app::commands
