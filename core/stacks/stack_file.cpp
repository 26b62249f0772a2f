#include "core/stacks/stack_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::stack {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kFileName = "stacks.json";

json empty_document() { return json{{"stacks", json::array()}}; }

fs::path data_file(std::string_view repo_path) {
  return config::repo_data_dir(repo_path) / kFileName;
}
fs::path legacy_dir(std::string_view repo_path) {
  return fs::path(std::string(repo_path)) / ".korvane";
}

enum class Entry { None, Regular, Directory, Other };

// What is at `p` itself; a symbolic link is never followed.
Entry entry_at(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? Entry::None : Entry::Other;
  if (S_ISREG(st.st_mode)) return Entry::Regular;
  if (S_ISDIR(st.st_mode)) return Entry::Directory;
  return Entry::Other;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The bytes of the regular file at `p`; none for a link, a special file or any failure.
std::optional<std::string> read_regular(const fs::path& p) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the open.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(bytes);
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::optional<json> parse_document(const std::string& bytes) {
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  json doc = json_input::parse_or_discarded(bytes);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// Replaces `target` with `bytes` through a new file beside it, so a reader sees the old
// or the new content and a link at `target` is replaced, never written through. The
// system's error text on failure.
Expected<void, ServiceError> write_atomically(const fs::path& target, std::string_view bytes) {
  if (auto written = fs_atomic::replace_file(target, bytes, 0644); !written) {
    return unexpected(ServiceError::file(written.error(), errno_text(written.error())));
  }
  return {};
}

// Moves the regular file `from` to `to`; across file systems by copy and delete, the
// original deleted only once the copy is in place.
bool move_regular_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const auto bytes = read_regular(from);
  if (!bytes || !write_atomically(to, *bytes)) return false;
  ::unlink(from.c_str());
  return true;
}

// Whether git tracks the work-tree file: then it is the repository's content, shared with
// everyone who clones it, and moving it would show as a deletion to commit (and block the
// stack sync, which wants a clean work tree). When git cannot say, it is taken as tracked:
// leaving a file in place loses nothing.
bool legacy_is_tracked(std::string_view repo_path) {
  const std::string relative = std::string(".korvane/") + kFileName;
  auto tracked = worktree_status::is_tracked(repo_path, relative);
  return !tracked || *tracked;
}

// Brings a work-tree .korvane/stacks.json into the data directory. Only a real file in a
// real directory moves: a link there could point at any file of the user. A file git
// tracks never moves; its path is the answer, for the reader to read it where it is.
std::optional<fs::path> migrate_legacy_file(std::string_view repo_path) {
  const fs::path dir = legacy_dir(repo_path);
  const fs::path legacy = dir / kFileName;
  if (entry_at(dir) != Entry::Directory || entry_at(legacy) != Entry::Regular) return std::nullopt;
  if (legacy_is_tracked(repo_path)) return legacy;
  const fs::path target = data_file(repo_path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (entry_at(target) == Entry::None) {
    move_regular_file(legacy, target);
  } else {
    // The data directory's file wins, but the older stacks are kept beside it.
    (void)fs_atomic::keep_aside_as(legacy, target, "legacy");
  }
  cleanup_legacy_dir(repo_path);
  return std::nullopt;
}

// Before `target` is replaced: whatever is there and does not read as JSON is kept under
// another name. False when it could not be moved (the write must not go ahead).
Expected<void, ServiceError> set_aside_if_damaged(const fs::path& target) {
  const Entry entry = entry_at(target);
  if (entry == Entry::None) return {};
  if (entry == Entry::Regular) {
    if (const auto bytes = read_regular(target); bytes && parse_document(*bytes)) return {};
  }
  if (!fs_atomic::keep_aside(target)) {
    const int err = errno;
    return unexpected(ServiceError::file(
        err, "cannot move the unreadable " + target.string() + " aside: " + errno_text(err)));
  }
  return {};
}

}  // namespace

fs_atomic::StateFileLock& stacks_file_lock(std::string_view repo_path) {
  return fs_atomic::StateFileLock::of(data_file(repo_path));
}

json read_stacks_file(std::string_view repo_path) {
  const auto tracked_legacy = migrate_legacy_file(repo_path);
  const fs::path file = data_file(repo_path);
  // A tracked work-tree file is read where it is until the first write puts the stacks in
  // the data directory; from then on the data directory's file is the one.
  const auto bytes = read_regular(tracked_legacy && entry_at(file) == Entry::None ? *tracked_legacy
                                                                                  : file);
  if (!bytes) return empty_document();
  auto doc = parse_document(*bytes);
  if (!doc) return empty_document();
  return std::move(*doc);
}

Expected<void, ServiceError> write_stacks_file(std::string_view repo_path, const json& document) {
  const fs::path target = data_file(repo_path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return unexpected(ServiceError::file(ec.value(), "Failed to create data dir: " + ec.message()));
  std::string bytes;
  try {
    bytes = document.dump(2);
  } catch (const json::exception& e) {
    return unexpected(ServiceError(std::string("JSON error: ") + e.what()));
  }
  if (auto aside = set_aside_if_damaged(target); !aside) {
    return unexpected(std::move(aside).error().prefixed("Failed to write stacks file: "));
  }
  if (auto written = write_atomically(target, bytes); !written) {
    return unexpected(std::move(written).error().prefixed("Failed to write stacks file: "));
  }
  return {};
}

void cleanup_legacy_dir(std::string_view repo_path) {
  ::rmdir(legacy_dir(repo_path).c_str());
}

std::string chrono_now_iso() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm {};
  if (::gmtime_r(&now, &tm) == nullptr) return "unknown";
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "unknown";
  return buf;
}

std::vector<std::string> remove_branch_from_stacks(std::string_view repo_path,
                                                   std::string_view branch) {
  const std::lock_guard lock(stacks_file_lock(repo_path));
  json doc = read_stacks_file(repo_path);
  std::vector<std::string> changed;
  if (!doc.is_object()) return changed;
  const auto stacks = doc.find("stacks");
  if (stacks == doc.end() || !stacks->is_array()) return changed;

  for (json& record : *stacks) {
    if (!record.is_object()) continue;
    const auto branches = record.find("branches");
    if (branches == record.end() || !branches->is_array()) continue;
    auto& list = branches->get_ref<json::array_t&>();
    const auto gone = std::remove_if(list.begin(), list.end(), [&](const json& b) {
      return b.is_string() && b.get_ref<const std::string&>() == branch;
    });
    if (gone == list.end()) continue;
    list.erase(gone, list.end());
    const auto name = record.find("name");
    changed.push_back(name != record.end() && name->is_string() ? name->get<std::string>()
                                                                : std::string());
  }
  if (changed.empty()) return changed;

  json pruned = json::array();
  for (json& record : *stacks) {
    if (!record.is_object()) continue;
    const auto branches = record.find("branches");
    if (branches != record.end() && branches->is_array() && !branches->empty()) {
      pruned.push_back(std::move(record));
    }
  }
  *stacks = std::move(pruned);
  (void)write_stacks_file(repo_path, doc);
  return changed;
}

}  // namespace korvane::stack
