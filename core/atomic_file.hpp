#pragma once
// Whole-file reads and crash-safe replacement of small files. A replacement goes through a
// temporary file beside the target that is synced and then renamed over it, so a reader (or
// the next start after a crash) sees either the old content or the new one, never a part.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace korvane::fs_atomic {

// The whole file; the error is the errno of the failing call. With `no_follow` a symbolic
// link at `path` is refused (ELOOP) instead of read through.
Expected<std::string, int> read_file(const std::filesystem::path& path, bool no_follow = false);

// Replaces `target` with `bytes`, the new file having exactly `mode` (the umask does not
// apply); the error is the errno of the failing step. On failure the target is untouched
// and no temporary file is left behind. A symbolic link at `target` is itself replaced by
// a file, never written through, so callers that must keep links resolve them first.
Expected<void, int> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                 mode_t mode);

}  // namespace korvane::fs_atomic
