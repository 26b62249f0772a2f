#pragma once
// Showing a folder in the desktop's file manager and opening a terminal in it. The program
// is started and left to run on its own; we only learn whether it could be started.
//
// Only an existing directory is ever handed over, by its canonical path: the file manager
// gets it as a file:// URI through the desktop's default handler (xdg-open, else gio open),
// which cannot then be a web address or a launcher file; the terminal starts in it as its
// working directory, with no argument at all. No shell is involved.

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::openers {

// "file://" and the path, every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(std::string_view absolute_path);

// `search_path` is where the programs are looked up (a PATH value). The message of a
// failure names what went wrong: a path that is not an existing directory, or no program
// that could be started.
Expected<void, ServiceError> open_folder(std::string_view path, const std::string& search_path);
Expected<void, ServiceError> open_terminal(std::string_view path, const std::string& search_path);

}  // namespace korvane::openers
