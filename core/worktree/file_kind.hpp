#pragma once
// What kind of file a path in the work tree holds, for the changes panel: binary by its
// extension or by a zero byte near its start, else text whose lines can be counted.
//
// Reading is bounded: the binary sniff reads at most kBinarySniff bytes, and the line
// count streams through a fixed buffer, so no file is ever held in memory whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace korvane::file_kind {

// A zero byte this early makes a file binary.
inline constexpr std::size_t kBinarySniff = 8192;

// True when the last "." of the file's own name is followed by one of the 83 extensions
// of binary kinds (compared in lower case): such a file is binary without being opened.
bool binary_by_extension(std::string_view relative);

// binary_by_extension, or else a zero byte in the first kBinarySniff bytes of `full`
// (one bounded read). Not a regular file, or unreadable: false.
bool is_binary_file(std::string_view relative, const std::filesystem::path& full);

struct FileFacts {
  std::uint64_t lines = 0;  // 0 for a binary file or one that is not wholly UTF-8
  std::uint64_t size = 0;   // 0 when the file system cannot say
  bool binary = false;
};

// The facts of the file `full` (whose path below the work tree is `relative`): binary when
// `known_binary` (an LFS file), by its name, or by a zero byte in its first kBinarySniff
// bytes; else its line count when the whole file is UTF-8 (a last line without a line
// feed counts). Only regular files are opened. `buffer` is scratch space a caller reuses
// across files.
FileFacts inspect(std::string_view relative, const std::filesystem::path& full, bool known_binary,
                  std::vector<char>& buffer);

}  // namespace korvane::file_kind
