/*
 * Reads, replaces and deletes small JSON files, turning system error numbers and parse complaints
 * into ServiceError values. A save creates the directory, settles the real path, takes the lock,
 * sets an unusable file aside and only then replaces it. Loading and setting aside both check
 * UTF-8 first and JSON second, so a change to one check belongs in the other too.
 */
#include "core/base/state_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/os_error.hpp"
#include "core/base/text.hpp"

namespace korvane::state_file {

namespace fs = std::filesystem;

namespace {

std::string failed(std::string_view verb, std::string_view what) {
  return "Failed to " + std::string(verb) + " " + std::string(what) + ": ";
}

}  // namespace

Expected<std::optional<nlohmann::json>, ServiceError> load(const fs::path& path,
                                                           std::string_view what) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::optional<nlohmann::json>{};
  auto content = fs_atomic::read_file(path);
  if (!content) {
    // The file can vanish between the lstat and the read; that also counts as nothing there.
    if (content.error() == ENOENT) return std::optional<nlohmann::json>{};
    return unexpected(
        ServiceError::file(content.error(), failed("read", what) + os_error_text(content.error())));
  }
  if (!text::is_valid_utf8(*content)) {
    return unexpected(
        ServiceError::parse(failed("read", what) + "stream did not contain valid UTF-8"));
  }
  auto parsed = json_input::parse(*content);
  if (!parsed) return unexpected(ServiceError::parse(failed("parse", what) + parsed.error()));
  return std::optional<nlohmann::json>(std::move(*parsed));
}

Expected<void, ServiceError> save(const fs::path& path, std::string_view text,
                                  std::string_view what, mode_t mode, bool follow_link) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    return unexpected(ServiceError::file(
        ec.value(), failed("create", std::string(what) + " dir") +
                        os_error_text(ec.value())));
  }
  fs::path real = path;
  if (follow_link) {
    // Resolves the part of the path that exists and keeps the rest, so a first save works too. The
    // lock, the check and the replacement all use this result; if resolving fails, they use the
    // path as given.
    real = fs::weakly_canonical(path, ec);
    if (ec) real = path;
  }
  // Another window may save at the same moment.
  std::lock_guard lock(fs_atomic::StateFileLock::of(real));
  // Must run under the lock and before the replacement, which would otherwise destroy the old
  // content.
  keep_unusable(real);
  if (auto written = fs_atomic::replace_file(real, text, mode); !written) {
    return unexpected(
        ServiceError::file(written.error(), failed("write", what) + os_error_text(written.error())));
  }
  return {};
}

void keep_unusable(const fs::path& path) {
  // Only a file is kept aside: anything else in the way (a directory) makes the save fail
  // and stays as it is.
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is not a regular file here and is left
  // alone.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  auto content = fs_atomic::read_file(path);
  if (!content) {
    // These two errors mean the file has gone since the lstat, leaving nothing to keep. Any other
    // read error, such as EACCES, has the file kept aside unread.
    if (content.error() != ENOENT && content.error() != ENOTDIR) (void)fs_atomic::keep_aside(path);
    return;
  }
  if (!text::is_valid_utf8(*content) || !json_input::accept(*content)) {
    (void)fs_atomic::keep_aside(path);
  }
}

Expected<void, ServiceError> remove(const fs::path& path, std::string_view what) {
  std::error_code ec;
  // Looks at the link and not its target, so a dangling link still counts as present and is
  // removed.
  const auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return {};
  fs::remove(path, ec);
  if (ec) {
    return unexpected(ServiceError::file(
        ec.value(), "Failed to delete " + std::string(what) + ": " + os_error_text(ec.value())));
  }
  return {};
}

}  // namespace korvane::state_file
