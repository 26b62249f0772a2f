/*
 * Inspects and reads single entries of a work tree by relative path, without following a symbolic
 * link below the root. A path is first judged as text by check_path, then open_parent walks its
 * directories one descriptor at a time. entry_kind and read_entry work from the directory and name
 * it hands back, so a directory swapped for a link meanwhile cannot redirect them. entry_kind
 * folds failures into Missing, while read_entry reports them as a ServiceError.
 */
#include "core/worktree/worktree_path.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/unique_fd.hpp"

namespace korvane::worktree {

namespace {

// The steps of a relative path; empty steps and "." are no steps at all.
std::vector<std::string> steps_of(std::string_view rel) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  // "<=" still ends: the last step sets start to size + 1. "a//b/." gives "a" and "b".
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view step = rel.substr(start, slash - start);
    if (!step.empty() && step != ".") steps.emplace_back(step);
    start = slash + 1;
  }
  return steps;
}

// Ignores ASCII case, because ".GIT" opens the same directory on a case-insensitive file system.
// ".gitignore" fails on its length.
bool is_git_dir_step(std::string_view step) {
  if (step.size() != 4 || step[0] != '.') return false;
  for (std::size_t i = 1; i < 4; ++i) {
    char c = step[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "git"[i - 1]) return false;
  }
  return true;
}


// The directory that holds the last step, opened step by step without following any
// link, and the last step's name. No directory when a step on the way is not a real
// directory.
struct Parent {
  UniqueFd dir;
  std::string name;
};

// For "a/b/c" this opens the root, "a" and "b", and returns "b" with the name "c", which may not
// exist. The root itself may be a link; only the steps below it may not.
std::optional<Parent> open_parent(const std::filesystem::path& root, std::string_view rel) {
  if (check_path(rel)) return std::nullopt;
  std::vector<std::string> steps = steps_of(rel);
  if (steps.empty()) return std::nullopt;
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    UniqueFd next(::openat(dir.get(), steps[i].c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return std::nullopt;
    dir = std::move(next);
  }
  return Parent{std::move(dir), std::move(steps.back())};
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// The failed call `what`, as a file failure of the errno it left.
ServiceError errno_error(const char* what) {
  // Saved first, since building the message could change errno.
  const int err = errno;
  return ServiceError::file(err, std::string(what) + ": " + std::strerror(err));
}

}  // namespace

// A value means refused, nullopt means accepted. "a/../b" is refused although it stays inside,
// while "." passes here and is turned away by open_parent for having no steps. A NUL is refused
// because c_str() would cut the name there.
std::optional<std::string> check_path(std::string_view rel) {
  bool bad = rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos;
  if (!bad) {
    std::size_t start = 0;
    while (start <= rel.size()) {
      std::size_t slash = rel.find('/', start);
      if (slash == std::string_view::npos) slash = rel.size();
      const std::string_view step = rel.substr(start, slash - start);
      if (step == ".." || is_git_dir_step(step)) bad = true;
      start = slash + 1;
    }
  }
  if (bad) return "Invalid path: " + std::string(rel);
  return std::nullopt;
}

std::string literal_pathspec(std::string_view rel) {
  return ":(literal)" + std::string(rel);
}

// Missing also stands for a refused path and for a directory on the way that cannot be opened.
EntryKind entry_kind(const std::filesystem::path& root, std::string_view rel) {
  auto parent = open_parent(root, rel);
  if (!parent) return EntryKind::Missing;
  struct stat st {};
  if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::Missing;
  }
  return kind_of(st.st_mode);
}

Expected<Entry, ServiceError> read_entry(const std::filesystem::path& root, std::string_view rel) {
  auto parent = open_parent(root, rel);
  if (!parent) return unexpected(ServiceError("Not in the work tree: " + std::string(rel)));
  // Both borrow from parent, which has to outlive every call below.
  const int dir = parent->dir.get();
  const char* name = parent->name.c_str();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return unexpected(errno_error("stat"));

  Entry entry;
  entry.kind = kind_of(st.st_mode);
  if (entry.kind == EntryKind::Symlink) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
      if (n < 0) return unexpected(errno_error("readlink"));
      // readlinkat cuts silently, so a full buffer may be incomplete. A 5-byte target fills the
      // first buffer of 5, and is accepted on the second pass with 10.
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);  // the link grew since the stat
    }
    entry.content = std::move(target);
    return entry;
  }
  if (entry.kind != EntryKind::Regular) return unexpected(ServiceError("Not a file: " + std::string(rel)));

  // O_NONBLOCK: if the entry was swapped for a FIFO since the stat, opening must not hang.
  UniqueFd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.ok()) return unexpected(errno_error("open"));
  // Checks the file actually opened, which may not be the one seen by the first stat.
  if (::fstat(file.get(), &st) != 0) return unexpected(errno_error("stat"));
  if (!S_ISREG(st.st_mode)) return unexpected(ServiceError("Not a file: " + std::string(rel)));
  std::string content;
  // Only a size hint: the loop reads until end of file, even if the file has grown.
  content.reserve(static_cast<std::size_t>(st.st_size));
  std::string buffer(std::size_t{1} << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error("read"));
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  entry.content = std::move(content);
  return entry;
}

}  // namespace korvane::worktree
