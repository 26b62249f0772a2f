#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvane::fs_atomic {

namespace fs = std::filesystem;

Expected<std::string, int> read_file(const fs::path& path, bool no_follow) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  if (fd < 0) return unexpected(errno);
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return unexpected(err);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Expected<void, int> replace_file(const fs::path& target, std::string_view bytes, mode_t mode) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Unique per writer, so two saves that overlap never write into each other's file.
  // mkostemp creates it 0600: content meant to stay private is never readable by others,
  // not even for the moment before the mode is set.
  std::string tmp = (dir / ("." + target.filename().native() + ".tmp-XXXXXX")).native();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(errno);
  const auto abandon = [&](int err, bool open) -> Expected<void, int> {
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    return unexpected(err);
  };
  if (::fchmod(fd, mode) != 0) return abandon(errno, true);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno, true);
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename: otherwise a crash soon after could leave the new name
  // pointing at a file whose data never reached the disk.
  if (::fsync(fd) != 0) return abandon(errno, true);
  if (::close(fd) != 0) return abandon(errno, false);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return abandon(errno, false);
  // Makes the rename itself durable. The new content is in place already, so a file system
  // that cannot sync a directory is no reason to report a failure.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace korvane::fs_atomic
