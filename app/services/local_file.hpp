#pragma once
// Image files of the open repositories, for the pages: the diff viewer previews a
// working-tree image through the shell's local-file address (the desktop scheme's
// korvane://app/local-file?path=…, browser mode's GET /local-file?path=…). Both shells ask
// here, and whatever is not such an image is not served: page content must not be able to
// read any other file of the user's this way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {

class RepoPool;

struct LocalImage {
  std::string body;
  std::string_view content_type;  // e.g. "image/png"
};

inline constexpr std::uint64_t kMaxLocalImageBytes = 50ull * 1024 * 1024;

// The content type for a file name's image extension (png, jpg, jpeg, gif, webp, bmp, ico,
// tiff, tif; in any case), absent for every other name. svg is not an image here: it can
// carry script.
std::optional<std::string_view> image_content_type(std::string_view file_name);

// The image at `path` when a page may have it: `path` is absolute and names an image, and
// the file actually opened is a regular file of at most kMaxLocalImageBytes whose real
// location (every symbolic link resolved) also names an image and lies inside the working
// tree of a repository opened through `pool`. Absent otherwise, whatever the reason (the
// shells answer 404 alike). Blocks (file reads, a git run): never on the main thread.
std::optional<LocalImage> read_local_image(std::string_view path, const RepoPool& pool);

}  // namespace korvane::app
