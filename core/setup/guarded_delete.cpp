/*
 * Resolves the given path once and runs the guards on that resolved form, so the directory that
 * was checked is the one handed to remove_all. The first guard that fails ends the call with a
 * Failure, before anything has been removed. The mount point guard asks for device numbers through
 * Options when a lookup is set there, and through device_of otherwise.
 */
#include "core/setup/guarded_delete.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/base/home.hpp"
#include "core/base/text.hpp"
#include "core/git/process.hpp"

namespace korvane::guarded_delete {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSystemDirs[] = {"/usr", "/etc", "/System", "/Library", "/bin",
                                       "/sbin", "/var", "/tmp", "/private"};

// `p` is `dir` or lies below it, by whole components ("/home/anna" is not below "/home/ann").
bool at_or_below(const fs::path& p, const fs::path& dir) {
  // Reaching the end of `dir` means all its components matched: "/usr" against "/usr/lib" does,
  // while against "/usrlocal" the walk stops at "usr".
  const auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
  return d == dir.end();
}

Unexpected<Failure> refuse(Refusal kind, std::string reason) {
  return unexpected(Failure{kind, std::move(reason)});
}

}  // namespace

std::optional<dev_t> device_of(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

Expected<fs::path, Failure> delete_repository_folder(std::string_view path, const Options& options) {
  std::error_code ec;
  // canonical fails on a missing path, so that case ends here as Internal; the stat below reports
  // absence only if the path vanishes in between.
  const fs::path resolved = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return refuse(Refusal::Internal, "Cannot resolve path: " + process::os_error_text(ec.value()));

  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return refuse(Refusal::NotARepository, "Path does not exist");
  if (!S_ISDIR(st.st_mode)) return refuse(Refusal::NotARepository, "Path is not a directory");

  const std::string shown = text::utf8_lossy(resolved.string());
  for (const char* system_dir : kSystemDirs) {
    if (at_or_below(resolved, system_dir)) {
      return refuse(Refusal::PermissionDenied, "Refusing to delete system directory: " + shown);
    }
  }

  const auto home = home_dir();
  if (!home) return refuse(Refusal::Internal, "Cannot determine home directory");
  // Resolved like the path, so a home reached through a link still contains its folders.
  fs::path real_home = fs::canonical(*home, ec);
  if (ec) real_home = home->lexically_normal();
  // at_or_below also accepts `dir` itself, so the home needs this test of its own.
  if (resolved == real_home) {
    // A dotfile repository makes the home itself a repository folder.
    return refuse(Refusal::PermissionDenied, "Refusing to delete the home directory");
  }
  if (!at_or_below(resolved, real_home)) {
    return refuse(Refusal::PermissionDenied, "Refusing to delete directory outside home");
  }

  struct stat git_entry {};
  // stat takes a file as well as a directory, so a linked worktree's ".git" file passes too.
  if (::stat((resolved / ".git").c_str(), &git_entry) != 0) {
    return refuse(Refusal::NotARepository, "Directory does not appear to be a git repository (no .git)");
  }

  const decltype(options.device_of) device =
      options.device_of ? options.device_of : decltype(options.device_of)(device_of);
  if (resolved.has_parent_path() && resolved != resolved.root_path()) {
    const auto mine = device(resolved);
    const auto parents = device(resolved.parent_path());
    // A mounted directory has another device number than its parent; only two known, differing
    // numbers refuse.
    if (mine && parents && *mine != *parents) {
      return refuse(Refusal::PermissionDenied, "Refusing to delete a mount point");
    }
  }

  // A failure part way through can leave the folder partly deleted, since entries already removed
  // are not restored.
  fs::remove_all(resolved, ec);
  if (ec) return refuse(Refusal::Internal, "Failed to delete: " + process::os_error_text(ec.value()));
  return resolved;
}

}  // namespace korvane::guarded_delete
