/*
 * Filters the words of a command line by their text alone, then resolves them on disk into a list
 * of directories, skipping unusable ones without an error.
 */
#include "shell/launch_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/base/text.hpp"

namespace korvane::shell {

std::vector<std::string> positional_arguments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Just the first "--" is a marker: `-- -x --` yields "-x" and "--".
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (options_ended || (!arg.empty() && arg.front() != '-')) {
      out.emplace_back(arg);
    }
  }
  return out;
}

std::vector<std::string> launch_paths(const std::vector<std::string>& arguments) {
  std::vector<std::string> out;
  for (const std::string& arg : arguments) {
    if (arg.empty()) continue;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(arg, ec);
    if (ec || !std::filesystem::is_directory(real, ec) || ec) continue;
    std::string path = real.string();
    if (!text::is_valid_utf8(path)) continue;
    // Compared after resolving, so "." and the same directory's full path give one entry, at the
    // earlier position.
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace korvane::shell
