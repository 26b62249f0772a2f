#include "app/services/local_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"

namespace korvane::app {

namespace {

namespace fs = std::filesystem;

struct ImageType {
  std::string_view extension;
  std::string_view content_type;
};

constexpr ImageType kImageTypes[] = {
    {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},   {"webp", "image/webp"}, {"bmp", "image/bmp"},
    {"ico", "image/x-icon"}, {"tiff", "image/tiff"}, {"tif", "image/tiff"},
};


// At most `limit` bytes; absent when the file holds more or cannot be read.
std::optional<std::string> read_all(int fd, std::uint64_t limit) {
  std::string body;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return body;
    // A file that grew past the limit since fstat is refused like one that was too big.
    if (body.size() + static_cast<std::uint64_t>(n) > limit) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string_view> image_content_type(std::string_view file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;  // ".png" has no extension
  const std::string extension = text::lower_for_match(base.substr(dot + 1));
  for (const ImageType& t : kImageTypes) {
    if (extension == t.extension) return t.content_type;
  }
  return std::nullopt;
}

std::optional<LocalImage> read_local_image(std::string_view path, const RepoPool& pool) {
  // Checked before anything is opened: opening some device files has effects of its own.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos ||
      !image_content_type(path)) {
    return std::nullopt;
  }
  // Non-blocking, so a FIFO named like an image cannot hold the thread; a regular file
  // reads the same either way.
  const UniqueFd fd(
      ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMaxLocalImageBytes) {
    return std::nullopt;
  }
  // The location of the file actually open, not of the name asked for: a link placed in
  // the path after a check could not redirect the read to another file.
  std::error_code ec;
  const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
  if (ec || !real.is_absolute()) return std::nullopt;
  const auto content_type = image_content_type(real.native());
  if (!content_type || !pool.inside_open_work_tree(real)) return std::nullopt;
  auto body = read_all(fd.get(), kMaxLocalImageBytes);
  if (!body) return std::nullopt;
  return LocalImage{std::move(*body), *content_type};
}

}  // namespace korvane::app
