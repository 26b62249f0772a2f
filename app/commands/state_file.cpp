#include "app/commands/state_file.hpp"

#include <map>

#include "core/atomic_file.hpp"

namespace korvane::app::commands {

namespace fs = std::filesystem;

Expected<std::string, int> read_state_file(const fs::path& path) {
  return fs_atomic::read_file(path);
}

Expected<void, int> replace_state_file(const fs::path& target, std::string_view bytes,
                                       mode_t mode) {
  return fs_atomic::replace_file(target, bytes, mode);
}

std::mutex& state_file_lock(const fs::path& path) {
  static std::mutex guard;
  static std::map<std::string, std::mutex> locks;
  std::error_code ec;
  fs::path key = fs::weakly_canonical(path, ec);
  if (ec) key = path.lexically_normal();
  std::lock_guard lock(guard);
  return locks[key.native()];
}

}  // namespace korvane::app::commands
