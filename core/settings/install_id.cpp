#include "core/settings/install_id.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/atomic_file.hpp"
#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"
#include "core/git/process.hpp"

namespace korvane::install_id {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDirName = ".korvane";
constexpr const char* kFileName = ".install-id";

ServiceError write_error(int err) {
  return ServiceError::file(err, "Failed to write install ID: " + process::os_error_text(err));
}

// The trimmed content, or none when the file is missing, unreadable or blank.
std::optional<std::string> stored(const fs::path& file) {
  auto bytes = fs_atomic::read_file(file);
  if (!bytes) return std::nullopt;
  std::string id(text::trim(*bytes));
  if (id.empty()) return std::nullopt;
  return id;
}

// A file of its own beside `file` holding `id`, fully written; its path, or the errno.
Expected<fs::path, int> write_temp(const fs::path& file, const std::string& id) {
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.ok()) {
      if (errno == EEXIST) continue;
      return unexpected(errno);
    }
    std::string_view rest = id;
    while (!rest.empty()) {
      const ssize_t put = ::write(fd.get(), rest.data(), rest.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::unlink(temp.c_str());
        return unexpected(err);
      }
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fsync(fd.get()) != 0 || !fd.close()) {
      const int err = errno;
      ::unlink(temp.c_str());
      return unexpected(err);
    }
    return temp;
  }
  return unexpected(EEXIST);
}

}  // namespace

fs::path home() {
  const char* value = std::getenv("HOME");
  return value ? fs::path(value) : fs::path("/tmp");
}

std::string new_uuid() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's generator never fails once the system is up
    }
    got += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
  return out;
}

Expected<std::string, ServiceError> get(const fs::path& home_dir) {
  const fs::path dir = home_dir / kDirName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return unexpected(ServiceError::file(
        ec.value(), "Failed to create .korvane dir: " + process::os_error_text(ec.value())));
  }
  const fs::path file = dir / kFileName;

  // Without this two first calls would each make an identifier and answer it, and only one
  // of them would be stored. The lock also covers other processes on this home directory.
  std::lock_guard<fs_atomic::StateFileLock> guard(fs_atomic::StateFileLock::of(file));
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (auto id = stored(file)) return *id;

    const std::string id = new_uuid();
    auto temp = write_temp(file, id);
    if (!temp) return unexpected(write_error(temp.error()));
    std::error_code exists_ec;
    const bool present = fs::exists(fs::symlink_status(file, exists_ec));
    // A blank or unreadable file is replaced whole, never written into. A missing one is
    // created exclusively: a file another writer put there in the meantime wins and is read
    // back on the next round.
    const int rc = present ? ::rename(temp->c_str(), file.c_str())
                           : ::link(temp->c_str(), file.c_str());
    const int err = rc == 0 ? 0 : errno;
    if (!present || rc != 0) ::unlink(temp->c_str());
    if (err == EEXIST) continue;
    if (err != 0) return unexpected(write_error(err));
    if (auto winner = stored(file)) return *winner;
    return id;
  }
  return unexpected(write_error(EEXIST));
}

}  // namespace korvane::install_id
