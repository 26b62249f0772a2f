// Entry point: `korvane` opens the desktop window; `korvane --serve [--port N]` serves the
// same UI and commands to a web browser on the loopback interface instead; `--help` and
// `--version` print and end before either starts. Started by ssh-keygen as its askpass
// program, it only answers the passphrase and ends.

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/commands/register_all.hpp"
#include "core/platform/ssh_keys.hpp"
#include "shell/command_line.hpp"
#include "shell/desktop.hpp"
#include "shell/serve.hpp"

namespace {

// Answers of a megabyte or more (a page of GitHub issues, a long log) are built on pool
// threads and freed on others. With the allocator's defaults every such buffer came from
// fresh pages (dozens of arenas, each handing freed memory back to the system at once), and
// faulting a megabyte in cost more than parsing it. A few arenas that keep up to 16 MB free
// for the next answer make those pages warm; larger blocks still go straight to the system.
void tune_allocator() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  tune_allocator();
  if (const auto askpass = ssh_keys::run_askpass_mode()) return *askpass;
  if (const auto info = shell::info_request(argc, argv)) {
    std::fputs(info->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (shell::wants_browser_mode(argc, argv)) {
    const auto options = shell::parse_browser_mode_args(argc, argv);
    if (!options) {
      std::fprintf(stderr, "korvane: %s\n", options.error().c_str());
      return 2;
    }
    app::register_all_commands();
    return shell::run_browser_mode(*options);
  }
  app::register_all_commands();
  return shell::run_desktop(argc, argv);
}
