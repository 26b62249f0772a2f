#include "core/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>

#include "core/base/siphash.hpp"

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

namespace {

// Moves `from` to `to` only when nothing is there: a name checked first and renamed onto
// afterwards could be taken in between, and the rename would destroy what took it. False
// with errno set (EEXIST: the name is taken).
bool move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that flag: a hard link refuses an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  (void)::unlink(from.c_str());
  return true;
}

// Across file systems: a copy in a file created exclusively at `to`, synced, and only then
// the original removed. False with errno set (EEXIST: the name is taken).
bool copy_no_replace(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {  // only a file is copied
    ::close(in);
    errno = EINVAL;
    return false;
  }
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  int err = 0;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      else done += w;
    }
    if (err != 0) break;
  }
  if (err == 0 && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  if (err != 0) {
    (void)::unlink(to.c_str());
    errno = err;
    return false;
  }
  (void)::unlink(from.c_str());
  return true;
}

// More kept copies of one file in one second than anyone could want to look through.
constexpr int kAsideNames = 10000;

}  // namespace

std::optional<fs::path> keep_aside(const fs::path& path) {
  return keep_aside_as(path, path, "corrupt");
}

std::optional<fs::path> keep_aside_as(const fs::path& path, const fs::path& name,
                                      std::string_view tag) {
  const std::string base =
      name.native() + "." + std::string(tag) + "-" + std::to_string(std::time(nullptr));
  for (int n = 0; n < kAsideNames; ++n) {
    const std::string target = n == 0 ? base : base + "-" + std::to_string(n);
    if (move_no_replace(path, target)) return fs::path(target);
    if (errno == EXDEV) {
      if (copy_no_replace(path, target)) return fs::path(target);
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

struct StateFileLockMaker {
  static std::unique_ptr<StateFileLock> make(std::string key) {
    return std::unique_ptr<StateFileLock>(new StateFileLock(std::move(key)));
  }
};

StateFileLock& StateFileLock::of(const fs::path& file) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(file, ec);
  if (ec) key = fs::absolute(file, ec).lexically_normal();
  if (ec) key = file;
  static std::mutex guard;
  // Never destroyed: a detached task may still hold one during static destruction.
  static auto* locks = new std::map<std::string, std::unique_ptr<StateFileLock>>;
  std::lock_guard hold(guard);
  auto& slot = (*locks)[key.native()];
  if (!slot) slot = StateFileLockMaker::make(key.native());
  return *slot;
}

namespace {

// The directory of the lock files, one per user below /tmp: every process of the user sees
// the same one whatever its environment, and ~/.korvane keeps its layout. Anything at the
// place that is not a private directory of this user (a link, a directory another user
// planted) is not used.
std::optional<fs::path> lock_dir() {
  const fs::path dir = "/tmp/korvane-locks-" + std::to_string(::getuid());
  (void)::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return dir;
}

}  // namespace

void StateFileLock::lock() {
  threads_.lock();
  const auto dir = lock_dir();
  if (!dir) return;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock",
                static_cast<unsigned long long>(siphash::hash_path(key_)));
  fd_ = ::open((*dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

void StateFileLock::unlock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  fd_ = -1;
  threads_.unlock();
}

}  // namespace korvane::fs_atomic
