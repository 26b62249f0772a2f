// Entry point: `korvane` opens the desktop window; `korvane --serve [--port N]` serves the
// same UI and commands to a web browser on the loopback interface instead. Started by
// ssh-keygen as its askpass program, it only answers the passphrase and ends.

#include <cstdio>

#include "app/commands/register_all.hpp"
#include "core/ssh_keys.hpp"
#include "shell/desktop.hpp"
#include "shell/serve.hpp"

int main(int argc, char** argv) {
  using namespace korvane;
  if (const auto askpass = ssh_keys::run_askpass_mode()) return *askpass;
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
