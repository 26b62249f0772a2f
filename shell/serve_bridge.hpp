#pragma once
// Browser mode's bridge to the command layer: the main loop that stands in for the
// desktop's GTK loop, and the ShellControl/EventSink the commands see.
//
// Private to shell/serve*.cpp.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/ipc.hpp"
#include "shell/serve.hpp"

namespace korvane::shell::detail {

// The main loop: a single thread that stands in for the desktop's GTK loop. Commands are
// dispatched here (the synchronous ones run here) and run_on_main work runs here.
class MainLoop {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() { stop(); }

  void post(std::function<void()> fn);

  // Work still queued is dropped; the IPC requests it would have answered are answered by
  // the server's own stop.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::thread thread_;
};

// What the command layer sees of browser mode. One instance for the process, installed
// whenever a server starts, so a command that emits after a server stopped never reaches
// freed memory; it forwards to the servers that are running.
class BrowserShell final : public app::ShellControl, public app::EventSink {
 public:
  static BrowserShell& instance();

  void attach(BrowserServer::Impl* server);
  void detach(BrowserServer::Impl* server);

  // There is no native menu in a browser; the page keeps its own state.
  void set_menu_item_checked(const std::string&, bool) override {}
  void set_menu_items_enabled(const std::vector<std::string>&, bool) override {}

  // Runs on the main loop of the running server; dropped when none runs.
  void run_on_main(std::function<void()> fn) override;

  // A browser tab cannot be reloaded from here; the page is told instead and may reload
  // itself ("webview-reload-requested" with {"window": label}).
  void reload_webview(const std::string& window_label) override;

  void emit(const std::string& event, const std::string& payload_json) override;

  // `target` empty: every page.
  void emit_to(const std::string& target, const std::string& event,
               const std::string& payload_json);

 private:
  BrowserShell() = default;
  std::mutex mutex_;
  std::vector<BrowserServer::Impl*> servers_;
};

}  // namespace korvane::shell::detail
