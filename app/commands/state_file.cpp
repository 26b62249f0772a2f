#include "app/commands/state_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"

namespace korvane::app::commands {

namespace fs = std::filesystem;

Expected<std::string, int> read_state_file(const fs::path& path) {
  return fs_atomic::read_file(path);
}

Expected<void, int> replace_state_file(const fs::path& target, std::string_view bytes,
                                       mode_t mode) {
  return fs_atomic::replace_file(target, bytes, mode);
}

fs_atomic::StateFileLock& state_file_lock(const fs::path& path) {
  return fs_atomic::StateFileLock::of(path);
}

void keep_unusable_state_file(const fs::path& path) {
  // Only a file is kept aside: anything else in the way (a directory) makes the save fail
  // and stays as it is.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  auto content = fs_atomic::read_file(path);
  if (!content) {
    if (content.error() != ENOENT && content.error() != ENOTDIR) (void)fs_atomic::keep_aside(path);
    return;
  }
  if (!text::is_valid_utf8(*content) || !json_input::accept(*content)) {
    (void)fs_atomic::keep_aside(path);
  }
}

}  // namespace korvane::app::commands
