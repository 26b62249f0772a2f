#pragma once
// The contract between the shells (desktop window, browser mode) and the command layer.
// A shell turns each call of the page into an Invocation and hands it to `dispatch` on its
// main thread; the command layer answers through `reply`, exactly once, from any thread.
// Events go the other way through the EventSink the shell installs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane::app {

// ok=true: `value_json` is the command's result; ok=false: the rejection value (a
// CommandError object, or a plain JSON string from the registry). Always JSON text.
using ReplyFn = std::function<void(bool ok, std::string value_json)>;

struct Invocation {
  std::string window = "main";              // label of the calling window
  std::string command;
  std::optional<std::string> payload_json;  // the argument object; absent: a raw byte payload
  ReplyFn reply;
};

// Installed by the running shell; events are delivered to every page. `emit` is called
// from any thread (command tasks, loops, the main thread): the sink hands delivery to its
// main thread itself.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

// What the command layer needs of the shell besides events (menu items, reloading a page).
// The shell implements it; every call arrives on the shell's main thread, except
// run_on_main, which any thread may call.
class ShellControl {
 public:
  virtual ~ShellControl() = default;
  virtual void set_menu_item_checked(const std::string& id, bool checked) = 0;
  virtual void set_menu_items_enabled(const std::vector<std::string>& ids, bool enabled) = 0;
  // Posts `fn` to the shell's main thread (for the watchdog's reload and similar).
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual void reload_webview(const std::string& window_label) = 0;
};

}  // namespace korvane::app
