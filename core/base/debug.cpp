#include "core/base/debug.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/base/home.hpp"

namespace korvane::debug {
namespace {

namespace fs = std::filesystem;

// A file grown past this is emptied before the next append; the log is never rotated.
constexpr off_t kMaxLogBytes = 5 * 1024 * 1024;

// Lines can carry repository paths and git's error texts: owner-only from the start.
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_dev{false};
// Serialises whole appends (directory, size check, truncation, open, write) so two
// threads never interleave inside one line or truncate under each other.
std::mutex g_append_lock;

std::string os_error(int err) {
  return std::error_code(err, std::system_category()).message() + " (os error " +
         std::to_string(err) + ")";
}

// mkdir -p with owner-only modes for whatever has to be created; existing directories are
// left as they are. A non-directory in the way gives EEXIST, like mkdir itself.
int create_dirs(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), kDirMode) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return err;
    if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return EEXIST;
  }
  return 0;
}

// Keys and values may hold branch names or git's messages; escaping the characters that
// could end the value or the line keeps one call to exactly one well-formed line.
void append_escaped(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::string format_line(std::string_view category, std::string_view message) {
  std::string line;
  line.reserve(32 + category.size() + message.size());
  line += '[';
  line += iso_timestamp();
  line += "] [";
  line += category;
  line += "] ";
  line += message;
  return line;
}

// The system's text, kind by errno: a log the user may not write is Permission.
Expected<void, ServiceError> failed(int err) {
  return unexpected(ServiceError::file(err, os_error(err)));
}

Expected<void, ServiceError> append_locked(std::string_view line, bool developer_file) {
  std::lock_guard lock(g_append_lock);
  if (const int err = create_dirs(log_dir())) return failed(err);
  const fs::path file = log_file_path(developer_file);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_size > kMaxLogBytes) {
    (void)::truncate(file.c_str(), 0);  // a failure here must not stop the append
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0) return failed(errno);
  // One call, one line: a line feed or carriage return inside the text (a message from
  // the page, git's error text) is written escaped, so no caller can forge further lines.
  std::string buf;
  buf.reserve(line.size() + 1);
  for (const char c : line) {
    if (c == '\n') {
      buf += "\\n";
    } else if (c == '\r') {
      buf += "\\r";
    } else {
      buf += c;
    }
  }
  buf += '\n';
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::write(fd, buf.data() + done, buf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return failed(errno);
  return {};
}

}  // namespace

void breadcrumb(std::string_view category, std::string_view message) {
  (void)append_line(format_line(category, message));
}

void debug_log(std::string_view category, std::string_view message, const Fields& fields) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  std::string line = format_line(category, message);
  if (!fields.empty()) {
    line += ' ';
    line += format_fields(fields);
  }
  (void)append_line(line);
}

std::string format_fields(const Fields& fields) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ',';
    first = false;
    out += '"';
    append_escaped(out, key);
    out += "\":\"";
    append_escaped(out, value);
    out += '"';
  }
  out += '}';
  return out;
}

Expected<void, ServiceError> append_line(std::string_view line) {
  return append_locked(line, g_dev.load(std::memory_order_relaxed));
}

Expected<void, ServiceError> append_line_to(std::string_view line, bool developer_file) {
  return append_locked(line, developer_file);
}

void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
bool enabled() { return g_enabled.load(std::memory_order_relaxed); }
void set_dev(bool developer_file) { g_dev.store(developer_file, std::memory_order_relaxed); }
bool dev() { return g_dev.load(std::memory_order_relaxed); }

std::string iso_timestamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return iso_timestamp_at(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::string iso_timestamp_at(long long unix_millis) {
  // A clock set before 1970 reads as the epoch itself.
  if (unix_millis < 0) unix_millis = 0;
  const long long millis = unix_millis % 1000;
  const long long secs = unix_millis / 1000;
  const long long days = secs / 86400;
  const long long sod = secs % 86400;

  // Days since 1970-01-01 to a proleptic Gregorian date, with eras of 400 years that
  // start on 1 March so the leap day falls at the end of each year of era.
  const long long z = days + 719468;
  const long long era = z / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", year, month,
                day, sod / 3600, sod % 3600 / 60, sod % 60, millis);
  return buf;
}

fs::path log_dir() { return home_dir_or_tmp() / ".korvane" / "log"; }

fs::path log_file_path(bool developer_file) {
  return log_dir() / (developer_file ? "korvane-dev.log" : "korvane.log");
}

Expected<void, ServiceError> clear_log(bool developer_file) {
  const fs::path file = log_file_path(developer_file);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};  // nothing to empty, nothing to create
  if (::truncate(file.c_str(), 0) != 0) return failed(errno);
  return {};
}

}  // namespace korvane::debug
