/*
 * Asks the environment, then the password database, for the user's home directory, and lets
 * callers that need some path fall back to /tmp.
 */
#include "core/base/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvane {

std::optional<std::filesystem::path> home_dir() {
  if (const char* h = std::getenv("HOME")) return std::filesystem::path(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 when there is no fixed limit.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path home_dir_or_tmp() { return home_dir().value_or("/tmp"); }

}  // namespace korvane
