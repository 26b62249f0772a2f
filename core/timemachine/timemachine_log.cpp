#include "core/timemachine/timemachine_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/settings/config.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::timemachine {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

fs::path data_log(std::string_view repo_path) {
  return config::repo_data_dir(repo_path) / std::string(kEventLogFileName);
}
fs::path legacy_dir(std::string_view repo_path) {
  return fs::path(std::string(repo_path)) / ".korvane";
}

bool is_kind(const fs::path& p, mode_t kind) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}
bool exists_at(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Opens a regular file, never through a symbolic link; a FIFO or device planted at the
// path is refused without blocking.
UniqueFd open_regular(const fs::path& p, int flags, mode_t mode = 0) {
  UniqueFd fd(::open(p.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
  if (!fd.ok()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_all(int fd) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

// Holds the log's advisory lock for one append. Every writer of this program takes it,
// threads included (flock locks belong to the open file description, so two descriptors
// of one process exclude each other as two processes do).
class AppendLock {
 public:
  explicit AppendLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~AppendLock() { ::flock(fd_, LOCK_UN); }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  int fd_;
};

// Whether the file's last byte is a line feed (or the file is empty). A writer that died
// mid-line leaves a tail without one; the next line must not be glued to it.
bool ends_with_line_feed(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
  // Unknown counts as "no": an extra blank line is skipped by every reader, a glued one is lost.
  char last = 0;
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

// Appends `bytes` (whole lines) under the lock; errno is left set on failure.
bool append_lines(int fd, std::string bytes) {
  const AppendLock lock(fd);
  if (!ends_with_line_feed(fd)) bytes.insert(bytes.begin(), '\n');
  return write_all(fd, bytes);
}

UniqueFd open_for_append(const fs::path& path) {
  // Read access too: the append looks at the file's last byte first.
  return open_regular(path, O_RDWR | O_APPEND | O_CREAT, 0666);
}

// Puts the older log's events into `target`, then removes the older file. The fast way is a
// link, which also refuses to replace a log some writer has just created; otherwise (a log
// already there, another file system) its lines are appended under the append lock, and the
// older file is deleted only once they are written.
void carry_over(const fs::path& old_path, const fs::path& target) {
  if (::link(old_path.c_str(), target.c_str()) == 0) {
    ::unlink(old_path.c_str());
    return;
  }
  UniqueFd out = open_for_append(target);
  if (!out.ok()) return;
  const AppendLock lock(out.get());
  // Re-checked under the lock: a racing call may have carried the file over already.
  UniqueFd in = open_regular(old_path, O_RDONLY);
  if (!in.ok()) return;
  struct stat a {}, b {};
  if (::fstat(in.get(), &a) == 0 && ::fstat(out.get(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    // The same file under both names (an earlier link whose unlink failed).
    ::unlink(old_path.c_str());
    return;
  }
  auto bytes = read_all(in.get());
  if (!bytes) return;
  if (!bytes->empty()) {
    if (bytes->back() != '\n') bytes->push_back('\n');
    if (!ends_with_line_feed(out.get())) bytes->insert(bytes->begin(), '\n');
    if (!write_all(out.get(), *bytes)) return;
  }
  ::unlink(old_path.c_str());
}

void migrate_legacy_log(std::string_view repo_path, const fs::path& target) {
  const fs::path dir = legacy_dir(repo_path);
  const fs::path old_path = dir / std::string(kEventLogFileName);
  // A link at either place could lead anywhere among the user's files: only a real file in a
  // real directory moves, and only into a place that is not a link itself.
  if (!is_kind(dir, S_IFDIR) || !is_kind(old_path, S_IFREG)) return;
  // A log git tracks is the repository's content: moving it would be a deletion to commit.
  // It stays as it is, unread (when git cannot say, it is taken as tracked).
  const auto tracked = worktree_status::is_tracked(
      repo_path, ".korvane/" + std::string(kEventLogFileName));
  if (!tracked || *tracked) return;
  if (exists_at(target) && !is_kind(target, S_IFREG)) return;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  carry_over(old_path, target);
  stack::cleanup_legacy_dir(repo_path);
}

constexpr std::size_t kMaxDepth = 64;

// One line of the log as an event, or none for a line that holds no event.
std::optional<json> parse_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (text::trim(line).empty() || !text::is_valid_utf8(line)) return std::nullopt;
  // A line nested deeper than any event is no event: the answer that carries it is written
  // out recursively, and a log copied from a cloned work tree may hold anything. The scan
  // comes before the parse, so no such document is ever built.
  if (json_input::nested_deeper_than(line, kMaxDepth)) return std::nullopt;
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  // A bare null reads as an empty event; other non-objects are no event at all.
  if (value.is_discarded() || !(value.is_object() || value.is_null())) return std::nullopt;
  if (value.is_null()) value = json::object();
  if (!value.contains("id")) {
    const auto text_or_unknown = [&](const char* key) {
      const auto it = value.find(key);
      return it != value.end() && it->is_string() ? it->get<std::string>()
                                                  : std::string("unknown");
    };
    value["id"] = "korvane-" + text_or_unknown("op") + "-" + text_or_unknown("ts");
  }
  if (!value.contains("source")) value["source"] = "korvane";
  return value;
}

// The newest `max` events, scanning backwards from the end in blocks. Lines are split at
// line feeds only, so a block boundary never splits a multi-byte character inside a line.
std::vector<json> read_tail(int fd, std::size_t max) {
  std::vector<json> newest_first;
  struct stat st {};
  if (max == 0 || ::fstat(fd, &st) != 0) return {};
  constexpr off_t kBlock = 64 * 1024;
  off_t pos = st.st_size;
  std::string pending;  // bytes after `pos` not yet ending a complete line at their front
  bool at_end = true;
  while (newest_first.size() < max) {
    if (pos > 0) {
      const off_t start = std::max<off_t>(0, pos - kBlock);
      std::string block(static_cast<std::size_t>(pos - start), '\0');
      std::size_t got = 0;
      while (got < block.size()) {
        const ssize_t n = ::pread(fd, block.data() + got, block.size() - got,
                                  start + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
      }
      pos = start;
      pending.insert(0, block);
    }
    // Lines wholly inside `pending`: those after its first line feed, or all of it at the
    // start of the file.
    std::size_t end = pending.size();
    if (at_end && end > 0 && pending.back() == '\n') --end;  // no empty line after the last LF
    at_end = false;
    for (;;) {
      const std::size_t lf = end == 0 ? std::string::npos : pending.rfind('\n', end - 1);
      if (lf == std::string::npos) break;
      if (auto event = parse_line(std::string_view(pending).substr(lf + 1, end - lf - 1))) {
        newest_first.push_back(std::move(*event));
        if (newest_first.size() == max) break;
      }
      end = lf;
    }
    pending.resize(end);
    if (newest_first.size() == max) break;
    if (pos == 0) {
      if (auto event = parse_line(pending)) newest_first.push_back(std::move(*event));
      break;
    }
  }
  std::reverse(newest_first.begin(), newest_first.end());
  return newest_first;
}

}  // namespace

fs::path supplementary_log_path(std::string_view repo_path) {
  fs::path target = data_log(repo_path);
  migrate_legacy_log(repo_path, target);
  return target;
}

Expected<void, ServiceError> record_event(std::string_view repo_path, const json& event) {
  const fs::path path = supplementary_log_path(repo_path);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return unexpected(ServiceError::file(ec.value(), "Failed to create data dir: " + ec.message()));
  std::string line;
  try {
    line = event.dump();
  } catch (const json::exception& e) {
    return unexpected(ServiceError::parse(std::string("JSON serialization error: ") + e.what()));
  }
  line.push_back('\n');
  // errno read once, before the text is made, so the kind and the text name one
  // failure.
  const auto failed = [](const char* what) {
    const int err = errno;
    return unexpected(ServiceError::file(err, what + errno_text(err)));
  };
  UniqueFd fd = open_for_append(path);
  if (!fd.ok()) return failed("Failed to open event log: ");
  if (!append_lines(fd.get(), std::move(line))) return failed("Failed to write event: ");
  if (!fd.close()) return failed("Failed to write event: ");
  return {};
}

std::vector<json> read_log_events(std::string_view repo_path) {
  return read_recent_log_events(repo_path, static_cast<std::size_t>(-1));
}

std::vector<json> read_recent_log_events(std::string_view repo_path, std::size_t max) {
  const UniqueFd fd = open_regular(supplementary_log_path(repo_path), O_RDONLY);
  if (!fd.ok()) return {};
  return read_tail(fd.get(), max);
}

std::optional<std::int64_t> event_time(const json& event) {
  if (!event.is_object()) return std::nullopt;
  const auto ts = event.find("ts");
  if (ts == event.end() || !ts->is_string()) return std::nullopt;
  const std::string& s = ts->get_ref<const std::string&>();
  // Exactly the form the writers store: YYYY-MM-DDTHH:MM:SSZ.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return std::nullopt;
  }
  return text::rfc3339_seconds(s);
}

}  // namespace korvane::timemachine
