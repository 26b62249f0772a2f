#pragma once
// What `korvane --help` and `korvane --version` answer. Both are answered before anything
// else starts (no display, no server, no command registry), so they work on a machine
// without a display and in scripts.

#include <optional>
#include <string>

namespace korvane::shell {

// The text to print on standard output for `-h`/`--help` or `-V`/`--version`, or none when
// the command line asks for neither. Only arguments before a "--" count (after it every
// argument is a path); the first of the two flags wins.
std::optional<std::string> info_request(int argc, const char* const* argv);

// The usage text (ends with a newline).
std::string usage_text();
// "Korvane <version>\n".
std::string version_text();

}  // namespace korvane::shell
