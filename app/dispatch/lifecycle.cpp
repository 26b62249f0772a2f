#include "app/dispatch/lifecycle.hpp"

#include "app/commands/settings/binaries.hpp"
#include "app/services/watchdog.hpp"
#include "core/base/debug.hpp"
#include "core/settings/binaries.hpp"
#include "core/setup/clone.hpp"

namespace korvane::app {

namespace {

// Reads binaries.json and the bundled-binaries directory into the binary resolver.
void configure_binary_resolver() {
  binaries::refresh_resolver_config(binaries::bundled_binary_dir());
}

}  // namespace

void on_setup() {
  debug::set_dev(false);
  debug::breadcrumb("lifecycle", "app setup");
  start_watchdog();
  configure_binary_resolver();
}

void on_page_load(const std::string& label, bool finished, const std::string& url) {
  std::string message = "page-load ";
  message += finished ? "finished" : "started";
  message += " [";
  message += label;
  message += "] ";
  message += url;
  debug::breadcrumb("webview", message);
}

void on_exit() {
  debug::breadcrumb("lifecycle", "app exit");
  // A clone outliving us would go on filling a directory no one will ever open.
  clone::stop_all_clones();
}

}  // namespace korvane::app
