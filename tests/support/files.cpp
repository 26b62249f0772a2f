/*
 * Test helpers that touch the process environment, the file system and the loopback interface
 * directly through system calls. The environment guard saves the old value on construction, and
 * its destructor goes through the same setter as later changes. The file and port helpers keep no
 * state; a failed stat, bind or port lookup is reported as a non-fatal test failure, so the helper
 * still returns a value.
 */
#include "tests/support/files.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>

namespace korvane::testing {

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // The old value is copied before the variable changes, because getenv's pointer may not survive
  // a later setenv.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set(value);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : ScopedEnv(std::move(name), value ? value->c_str() : nullptr) {}

ScopedEnv::~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

void ScopedEnv::set(const char* value) {
  if (value) {
    ::setenv(name_.c_str(), value, 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is flushed before the
  // function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type: a regular file with st_mode 0100644 gives 0644.
  return st.st_mode & 07777;
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still zero here, so the system picks a free one and getsockname reads it back.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::filesystem::path unprotected_temp_dir() {
  for (const std::filesystem::path& base : {std::filesystem::current_path(), std::filesystem::path("/dev/shm")}) {
    std::error_code ec;
    const std::string real = std::filesystem::weakly_canonical(base, ec).string();
    bool refused = ec.operator bool();
    for (const char* dir : {"/usr", "/etc", "/bin", "/sbin", "/var", "/tmp", "/private"}) {
      const std::string d(dir);
      // The added slash keeps the match to whole components: /var/lib is refused, /variable is
      // not.
      if (real == d || real.rfind(d + "/", 0) == 0) refused = true;
    }
    if (refused) continue;
    std::string tmpl = (base / "korvane-unprotected-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) return std::filesystem::canonical(tmpl, ec);
  }
  return {};
}

std::string iso_utc(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace korvane::testing
