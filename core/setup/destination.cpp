#include "core/setup/destination.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/base/unique_fd.hpp"

namespace korvane::destination {

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An entry of any kind, also one git reads as a file (a linked worktree's ".git").
bool has_entry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// True when the directory lists no entry besides "." and "..". A directory that cannot be
// listed counts as holding something.
bool lists_nothing(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  if (empty && errno != 0) empty = false;
  ::closedir(dir);
  return empty;
}

std::string probe_name(unsigned long serial) {
  return ".korvane_probe_" + std::to_string(::getpid()) + "_" + std::to_string(serial);
}

}  // namespace

bool can_create_files_in(std::string_view directory) {
  // O_PATH: a directory we may write into but not list (mode 0300) still counts.
  const UniqueFd dir(::open(std::string(directory).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return false;
  static std::atomic<unsigned long> serial{0};
  // Names are unique within this process and carry its id; a name taken anyway (a planted
  // file or link) is skipped, never opened.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = probe_name(serial.fetch_add(1));
    UniqueFd file(::openat(dir.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.ok()) {
      if (errno == EEXIST) continue;
      return false;
    }
    struct stat ours {};
    const bool known = ::fstat(file.get(), &ours) == 0;
    file.close();
    // Removed only while the name still holds the file we made.
    struct stat now {};
    if (known && ::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == ours.st_dev && now.st_ino == ours.st_ino) {
      (void)::unlinkat(dir.get(), name.c_str(), 0);
    }
    return true;
  }
  return false;
}

std::optional<std::string> refuse_local_path(std::string_view what, std::string_view path) {
  if (!path.empty() && path.front() == '-') {
    return "Invalid " + std::string(what) + ": " + std::string(path);
  }
  if (path.empty() || path.front() != '/') {
    return "Invalid " + std::string(what) + ": it must be an absolute path";
  }
  if (path.find('\0') != std::string_view::npos) {
    return std::string("Invalid argument: a text holds a NUL byte");
  }
  return std::nullopt;
}

std::optional<std::string> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? std::string("/") : std::string(parent);
}

std::string check_clone_destination(std::string_view path_text) {
  const std::string path(path_text);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return lists_nothing(path) ? "ok" : "non_empty";
    return "file_exists";
  }
  const std::string parent = parent_of(path).value_or("/");
  // The empty parent of a bare relative name names no directory.
  if (parent.empty() || !is_directory(parent)) return "parent_not_found";
  if (!can_create_files_in(parent)) return "parent_not_writable";
  return "ok";
}

std::string check_init_destination(std::string_view path_text) {
  const std::string path(path_text);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "not_found";
  if (!S_ISDIR(st.st_mode)) return "not_directory";
  if (has_entry(path + "/.git")) return "already_git_repo";
  if (!can_create_files_in(path)) return "not_writable";
  return "ok";
}

}  // namespace korvane::destination
