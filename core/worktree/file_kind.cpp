#include "core/worktree/file_kind.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/text.hpp"
#include "core/base/unique_fd.hpp"

namespace korvane::file_kind {

namespace {

constexpr std::array<std::string_view, 83> kBinaryExtensions = {
    "a", "o", "gz", "xz", "7z", "so", "db", "ai", "xd", "ma", "mb", "png", "jpg", "gif", "bmp",
    "ico", "tif", "zip", "tar", "bz2", "rar", "zst", "pdf", "doc", "xls", "ppt", "ttf", "otf",
    "eot", "mp3", "mp4", "avi", "mov", "mkv", "wav", "ogg", "exe", "dll", "bin", "lib", "psd",
    "fig", "raw", "cr2", "nef", "arw", "dng", "fbx", "obj", "max", "dwg", "dxf", "stp", "igs",
    "stl", "dat", "jar", "war", "pyc", "pyo", "jpeg", "webp", "tiff", "docx", "xlsx", "pptx",
    "woff", "flac", "webm", "indd", "step", "iges", "wasm", "woff2", "dylib", "blend", "unity",
    "class", "sqlite", "sketch", "uasset", "sqlite3", "unitypackage"};

constexpr std::size_t kReadChunk = 65536;

// A regular file opened for reading; a device, a pipe or a link to one must not stall the
// panel, so nothing else is opened. `size` is filled when the file system answers.
UniqueFd open_regular(const std::filesystem::path& full, std::uint64_t* size) {
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return UniqueFd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

// One read of at most `want` bytes; -1 on failure.
ssize_t read_some(int fd, char* into, std::size_t want) {
  for (;;) {
    const ssize_t got = ::read(fd, into, want);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// UTF-8 validity with ASCII runs skipped a word at a time. No multi-byte sequence holds an
// ASCII byte, so each run of other bytes is a whole number of sequences or invalid.
bool valid_utf8(std::string_view s) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto high = [&](std::size_t k) { return static_cast<unsigned char>(s[k]) >= 0x80; };
  std::size_t i = 0;
  while (i < s.size()) {
    for (std::uint64_t word = 0; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      if (word & kHighBits) break;
    }
    while (i < s.size() && !high(i)) ++i;
    std::size_t j = i;
    while (j < s.size() && high(j)) ++j;
    if (j > i && !text::is_valid_utf8(s.substr(i, j - i))) return false;
    i = j;
  }
  return true;
}

// The length of `s` without a multi-byte sequence that its last bytes only begin (it is
// completed by the next chunk of the file).
std::size_t complete_prefix(std::string_view s) {
  for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[s.size() - k]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > k ? s.size() - k : s.size();
  }
  return s.size();
}

}  // namespace

bool binary_by_extension(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kBinaryExtensions.begin(), kBinaryExtensions.end(), ext) !=
         kBinaryExtensions.end();
}

bool is_binary_file(std::string_view relative, const std::filesystem::path& full) {
  if (binary_by_extension(relative)) return true;
  const UniqueFd fd = open_regular(full, nullptr);
  if (!fd.ok()) return false;
  std::array<char, kBinarySniff> buffer{};
  const ssize_t got = read_some(fd.get(), buffer.data(), buffer.size());
  if (got <= 0) return false;
  return std::find(buffer.begin(), buffer.begin() + got, '\0') != buffer.begin() + got;
}

// One pass over a fixed buffer that stops as soon as the answer is known: a zero byte in
// the sniffed start, or invalid UTF-8 once the sniff is past.
FileFacts inspect(std::string_view relative, const std::filesystem::path& full, bool known_binary,
                  std::vector<char>& buffer) {
  FileFacts facts;
  facts.binary = known_binary || binary_by_extension(relative);
  std::uint64_t size = 0;
  if (facts.binary) {
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      facts.size = static_cast<std::uint64_t>(st.st_size);
    }
    return facts;
  }
  const UniqueFd fd = open_regular(full, &size);
  facts.size = size;
  if (!fd.ok()) return facts;

  buffer.resize(kReadChunk + 3);
  std::size_t carry = 0;  // bytes of a sequence that the previous chunk cut
  std::uint64_t offset = 0;
  std::uint64_t feeds = 0;
  char last = '\n';
  bool utf8 = true;
  while (utf8 || offset < kBinarySniff) {
    const ssize_t got = read_some(fd.get(), buffer.data() + carry, kReadChunk);
    if (got < 0) return {0, facts.size, false};
    if (got == 0) break;
    const std::string_view fresh(buffer.data() + carry, static_cast<std::size_t>(got));
    if (offset < kBinarySniff &&
        fresh.substr(0, kBinarySniff - offset).find('\0') != std::string_view::npos) {
      facts.binary = true;
      return facts;
    }
    offset += fresh.size();
    feeds += static_cast<std::uint64_t>(std::count(fresh.begin(), fresh.end(), '\n'));
    last = fresh.back();
    if (utf8) {
      const std::string_view chunk(buffer.data(), carry + fresh.size());
      const std::size_t whole = complete_prefix(chunk);
      utf8 = valid_utf8(chunk.substr(0, whole));
      carry = chunk.size() - whole;
      std::memmove(buffer.data(), buffer.data() + whole, carry);
    }
  }
  if (utf8 && carry == 0 && offset > 0) facts.lines = last == '\n' ? feeds : feeds + 1;
  return facts;
}

}  // namespace korvane::file_kind
