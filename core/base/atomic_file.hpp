#pragma once
// Whole-file reads and crash-safe replacement of small files. A replacement goes through a
// temporary file beside the target that is synced and then renamed over it, so a reader (or
// the next start after a crash) sees either the old content or the new one, never a part.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/result.hpp"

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

// Moves a file that could not be read or understood out of the way, to
// "{name}.corrupt-{unix seconds}" beside it ("-1", "-2"... appended while that is taken), so
// that the next save cannot destroy what it held. The name is claimed by the move itself
// (a rename that refuses an existing name), so two copies kept at once never share one. The
// new path; none when nothing moved, with errno saying why.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path);

// The same for a copy kept under another tag, possibly elsewhere: `path` goes to
// "{name}.{tag}-{unix seconds}" ("-1", "-2"... while taken). Across file systems it is
// copied into a file created exclusively under that name, and removed once the copy is
// synced.
std::optional<std::filesystem::path> keep_aside_as(const std::filesystem::path& path,
                                                   const std::filesystem::path& name,
                                                   std::string_view tag);

// Guards every read-modify-write of one state file, among the threads of this process and
// against other processes of the same user (a second window, browser mode): a per-file
// mutex, then an advisory flock on a lock file named by the file's path hash in a private
// directory of the user below /tmp (never beside the file: a repository's settings file would leave one in
// the work tree). The data file itself cannot carry the flock, as a replacement renames a
// new inode over it.
// Lockable: hold it with std::lock_guard. When no lock file can be opened the mutex alone
// still orders this process's threads.
class StateFileLock {
 public:
  // One object per file for the whole process; two spellings of one path share it.
  static StateFileLock& of(const std::filesystem::path& file);

  void lock();
  void unlock();

  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

 private:
  explicit StateFileLock(std::string key) : key_(std::move(key)) {}
  friend struct StateFileLockMaker;

  std::string key_;  // the file's resolved path
  std::mutex threads_;
  int fd_ = -1;  // open while locked
};

}  // namespace korvane::fs_atomic
