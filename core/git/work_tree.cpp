/*
 * Answers where a work tree is and whether its index lock was left behind, and deletes a lock that
 * was. The first two functions ask git; the rest work on the file system and /proc alone. Both
 * lock functions take the path from index_lock_path, the age from age_of and the holder from
 * holder_of, and treat a failed holder search differently: detection goes by age, removal refuses.
 * Nothing is kept between calls, so removal repeats the whole test and does not rely on an earlier
 * detection.
 */
#include "core/git/work_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"

namespace korvane::work_tree {

GitResult<std::string> top(std::string_view repo) {
  auto out = git::output(repo, git::Command{"rev-parse"}.flag("--show-toplevel"));
  if (!out) return unexpected(std::move(out).error());
  // Only the line end goes: a directory name may end in blanks.
  if (!out->empty() && out->back() == '\n') out->pop_back();
  // Without this test an empty answer would pass as a path, and callers joining names to it would
  // get relative paths.
  if (out->empty()) return unexpected(GitError::other("Not a work tree: " + std::string(repo)));
  return std::move(*out);
}

// In a bare repository git succeeds and prints "false", so that is a value here; an error means
// that git itself failed, for example outside any repository.
GitResult<bool> inside(const GitBackend& backend) {
  auto out = backend.output(git::Command{"rev-parse"}.flag("--is-inside-work-tree"));
  if (!out) return unexpected(std::move(out).error());
  return text::trim(*out) == "true";
}

// ---- The index lock ----

namespace fs = std::filesystem;

// With `repo_path` "/src/app/lib" and a `.git` file reading "gitdir: ../.git/modules/lib", the
// result is "/src/app/lib/../.git/modules/lib/index.lock". An absolute directory is used as it
// stands.
fs::path index_lock_path(std::string_view repo_path) {
  const fs::path repo{std::string(repo_path)};
  const fs::path dot_git = repo / ".git";
  // The error code keeps is_regular_file from throwing; a missing `.git` then counts as no file
  // and the plain path is returned.
  std::error_code ec;
  if (fs::is_regular_file(dot_git, ec)) {
    std::ifstream in(dot_git);
    std::string line;
    constexpr std::string_view kPrefix = "gitdir: ";
    if (std::getline(in, line) && line.rfind(kPrefix, 0) == 0) {
      std::string dir = line.substr(kPrefix.size());
      while (!dir.empty() && (dir.back() == '\r' || dir.back() == ' ')) dir.pop_back();
      if (!dir.empty()) {
        const fs::path git_dir(dir);
        return (git_dir.is_absolute() ? git_dir : repo / git_dir) / "index.lock";
      }
    }
  }
  return dot_git / "index.lock";
}

namespace {

// The lock's age in whole seconds by the clock now; none when it is missing or dated in
// the future.
std::optional<std::uint64_t> age_of(const struct stat& st) {
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = std::chrono::system_clock::now();
  // A negative difference cast to unsigned would become a huge age and make a fresh lock look
  // abandoned.
  if (mtime > now) return std::nullopt;
  // The cast drops fractions: 29.9 seconds count as 29, still below the limit of 30.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
  return static_cast<std::uint64_t>(age);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Picks the process and descriptor entries out of a /proc listing; ".", ".." and "self" fail, and
// so does an empty name.
bool all_digits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Walks each numeric entry of /proc and compares its open descriptors with `file`; the first match
// in listing order is returned. A full walk without a match gives an empty optional, which is
// different from the error for a search that could not be completed.
Expected<std::optional<int>, ServiceError> holder_of(const struct stat& file) {
  Dir proc(::opendir("/proc"));
  if (!proc) {
    // errno is saved first, since building the message may change it.
    const int err = errno;
    return unexpected(
        ServiceError::file(err, "/proc cannot be read: " + std::string(std::strerror(err))));
  }
  bool any = false;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!all_digits(entry->d_name)) continue;
    any = true;
    const std::string base = std::string("/proc/") + entry->d_name;
    const std::string fd_dir = base + "/fd";
    Dir fds(::opendir(fd_dir.c_str()));
    if (!fds) {
      const int err = errno;
      if (err == ENOENT || err == ESRCH) continue;  // ended meanwhile
      struct stat owner {};
      if (::stat(base.c_str(), &owner) != 0) continue;  // ended meanwhile
      if (owner.st_uid == file.st_uid) {
        return unexpected(ServiceError::file(err, "the open files of process " +
                                                       std::string(entry->d_name) +
                                                       " cannot be read: " + std::strerror(err)));
      }
      continue;
    }
    while (const dirent* fd = ::readdir(fds.get())) {
      if (!all_digits(fd->d_name)) continue;
      struct stat open_file {};
      // stat follows the descriptor link to the open file itself, so the match does not depend on
      // the path. A descriptor closed since the listing just fails and is passed over.
      if (::stat((fd_dir + "/" + fd->d_name).c_str(), &open_file) != 0) continue;
      if (open_file.st_dev == file.st_dev && open_file.st_ino == file.st_ino) {
        return std::optional<int>(std::atoi(entry->d_name));
      }
    }
  }
  // Not even this process listed: /proc is something else.
  if (!any) return unexpected(ServiceError("/proc lists no processes"));
  return std::optional<int>();
}

}  // namespace

// Uses stat, so a symbolic link is followed to its target; the lock functions use lstat and look
// at the entry itself.
Expected<std::optional<int>, ServiceError> process_holding(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::optional<int>();
  return holder_of(st);
}

StaleLockTest detect_stale_index_lock(std::string_view repo_path) {
  const fs::path lock = index_lock_path(repo_path);
  struct stat st {};
  if (::lstat(lock.c_str(), &st) != 0) return {};
  const auto age = age_of(st);
  if (!age) return {};
  StaleLockTest test{*age >= kStaleLockSeconds, *age};
  if (test.stale) {
    // Only a holder actually found clears the flag; a search error leaves the verdict by age in
    // place.
    if (auto holder = holder_of(st); holder && *holder) test.stale = false;
  }
  return test;
}

Expected<void, LockKept> remove_stale_index_lock(std::string_view repo_path) {
  const fs::path path = index_lock_path(repo_path);
  const std::string shown = text::utf8_lossy(path.string());
  const LockKept not_stale{LockKept::Why::NotStale,
                           "Lock is no longer stale (may now be held by an active git operation)"};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return unexpected(not_stale);
  // The age test comes before the /proc walk, so a young lock is kept without searching for
  // holders.
  const auto age = age_of(st);
  if (!age || *age < kStaleLockSeconds) return unexpected(not_stale);
  auto holder = holder_of(st);
  if (!holder) {
    return unexpected(LockKept{LockKept::Why::CannotTell,
                               "Cannot tell whether a running process holds " + shown +
                                   " open (" + holder.error().message +
                                   "); it was kept. Remove it by hand once no git command "
                                   "is running"});
  }
  if (*holder) {
    return unexpected(LockKept{LockKept::Why::Held,
                               "The index lock is held open by a running process (pid " +
                                   std::to_string(**holder) + "); it was kept"});
  }
  // The file looked at, not one a new git run made since: git creates a lock only where
  // none is, so another inode here is a live lock.
  struct stat now {};
  // Device and inode are compared together because an inode number is unique only within one file
  // system.
  if (::lstat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
    return unexpected(not_stale);
  }
  if (::unlink(path.c_str()) != 0) {
    return unexpected(LockKept{LockKept::Why::Failed,
                               "Failed to remove " + shown + ": " + std::strerror(errno)});
  }
  return {};
}

}  // namespace korvane::work_tree
