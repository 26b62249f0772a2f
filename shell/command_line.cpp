/*
 * Builds the help and version texts and scans the arguments for a flag asking for one; it prints
 * nothing itself, leaving output and exit to the caller.
 */
#include "shell/command_line.hpp"

#include <string_view>

#include "shell/app_config.hpp"

namespace korvane::shell {

std::string usage_text() {
  return "Usage: korvane [path...]\n"
         "       korvane --serve [--port N] [path...]\n"
         "\n"
         "Opens a window onto the Git repositories in the given folders, each in a tab.\n"
         "\n"
         "Options:\n"
         "  --serve        serve the same interface to a web browser on 127.0.0.1 instead of\n"
         "                 opening a window; prints the address to open, which carries the\n"
         "                 secret every request needs\n"
         "  --port N       the port for --serve (by default one the system picks)\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             every argument after it is a path\n"
         "\n"
         "The window needs a display (DISPLAY or WAYLAND_DISPLAY); GTK's own options, such as\n"
         "--display, are accepted too.\n";
}

std::string version_text() {
  const auto& id = app_config::identity();
  // Uses the version text, not the three separate numbers, giving "Korvane 0.38.0" and a newline.
  return std::string(id.product_name) + " " + std::string(id.version) + "\n";
}

std::optional<std::string> info_request(int argc, const char* const* argv) {
  // Skips argv[0], the program's name. Arguments are compared whole and without regard to options
  // that take a value, so "--port --help" still answers with the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return usage_text();
    if (arg == "-V" || arg == "--version") return version_text();
  }
  return std::nullopt;
}

}  // namespace korvane::shell
