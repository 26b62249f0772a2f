// Entry point: `korvane` opens the desktop window; `korvane --serve [--port N]` serves the
// same UI and commands to a web browser on the loopback interface instead.

#include <cstdio>

#include "app/commands/register_all.hpp"
#include "shell/desktop.hpp"
#include "shell/serve.hpp"

int main(int argc, char** argv) {
  using namespace korvane;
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
