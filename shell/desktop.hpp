#pragma once
// The desktop application: GTK windows, each holding one WebKit view of the embedded web UI
// served from korvane://app/, the native menu bar of the main window, the page bridge, the
// saved window geometry, and the start-up and exit steps around the GTK main loop.
//
// Everything here runs on the main thread (the GTK loop) unless a comment says otherwise.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/ipc.hpp"
#include "app/services/menu.hpp"
#include "shell/window_state.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace korvane::shell {

class MenuBarGtk;

// What a window is made of. `page` is the address inside the app origin, e.g. "index.html"
// or "index.html?window=merge".
struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title = "Korvane";
  int width = 1200;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
};

// Where the native window buttons sit over the page's top strip, so the page can leave them
// room. `side` is "left" or "right"; `width` 0 (and side "none") while the window has no
// buttons (full screen, or a layout without any).
struct WindowControls {
  std::string side = "none";
  int width = 0;
  int height = 0;
  bool operator==(const WindowControls&) const = default;
};

// Reads a gtk-decoration-layout value ("icon:minimize,maximize,close", "close,maximize:")
// into the side the buttons go to and the buttons in their order. Buttons other than
// minimize, maximize and close are ignored; the side with more known buttons wins, the right
// when both have the same (the GNOME default "appmenu:close" puts close on the right).
struct ButtonLayout {
  std::string side = "right";
  std::vector<std::string> buttons;  // "minimize", "maximize", "close"
};
ButtonLayout parse_decoration_layout(std::string_view layout);

class DesktopWindow {
 public:
  DesktopWindow(const WindowSpec& spec, WebKitWebContext* context);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  const std::string& label() const { return spec_.label; }
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const { return view_; }
  // The address the page was opened on, "korvane://app/index.html...".
  std::string start_uri() const;
  // True while the view shows a page of the app origin (the only pages the bridge serves).
  bool shows_app_page() const;

  // Applies the saved geometry (or the default) and shows the window if it should be shown.
  void restore(const std::optional<WindowState>& saved);
  // The geometry to save: the last normal size and position and the current flags.
  WindowState snapshot();

  void attach_menu_bar(std::unique_ptr<MenuBarGtk> bar);
  MenuBarGtk* menu_bar() const { return menu_bar_.get(); }

  void focus();
  void maximize();
  void unmaximize();
  void toggle_maximize();
  bool is_maximized() const { return maximized_; }
  void minimize();
  void toggle_fullscreen();
  // Starts moving the window with the pointer, from the last button press on the page.
  void start_dragging();
  void set_zoom(double factor);
  void reload();
  // Asks the window to close, as its close button does.
  void close();
  // Runs `script` in the page (events); only while the page is one of ours.
  void evaluate(const std::string& script);

  WindowControls controls() const;

 private:
  friend struct DesktopWindowSignals;
  void rebuild_buttons();
  void update_controls();
  // Records size and position while the window is neither maximized nor full screen.
  void measure_normal();

  WindowSpec spec_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* buttons_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<MenuBarGtk> menu_bar_;
  WindowState normal_;  // last size and position while neither maximized nor full screen
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool shown_ = false;
  ButtonLayout layout_;
  WindowControls controls_;
  // The last primary-button press on the page, for start_dragging.
  struct Press {
    unsigned button = 0;
    int x_root = 0;
    int y_root = 0;
    unsigned time = 0;
    bool held = false;
  } last_press_;
};

// The running application. One per process; created by run_desktop.
class Desktop final : public app::ShellControl, public app::EventSink {
 public:
  // The running desktop, or nullptr (before start, after exit, in browser mode).
  static Desktop* current();

  // ShellControl
  void set_menu_item_checked(const std::string& id, bool checked) override;
  void set_menu_items_enabled(const std::vector<std::string>& ids, bool enabled) override;
  void run_on_main(std::function<void()> fn) override;  // any thread
  void reload_webview(const std::string& window_label) override;
  // EventSink: to every page of every window. Any thread.
  void emit(const std::string& event, const std::string& payload_json) override;
  // To the windows whose label is `target`.
  void emit_to(const std::string& target, const std::string& event,
               const std::string& payload_json);

  DesktopWindow* window(std::string_view label) const;
  std::vector<DesktopWindow*> windows() const;
  // Creates the window (hidden, then restored and shown) or, when one with that label is
  // open, focuses it.
  DesktopWindow& open_window(const WindowSpec& spec);
  // Called by a window whose close was asked for: saves its state and destroys it; closing
  // "main" quits the application.
  void window_closing(DesktopWindow& window);

  // Leaves the main loop after the exit steps; `code` becomes the process exit status.
  void quit(int code = 0);
  // The same, then starts the program again with the same arguments.
  void restart();

  // `argv` is the whole command line (a restart runs it again); `launch_paths` are the
  // repositories it named (launch_paths.hpp).
  explicit Desktop(std::vector<std::string> argv, std::vector<std::string> launch_paths = {});
  ~Desktop() override;

  // What the facility "app:launch_paths" answers.
  const std::vector<std::string>& launch_paths() const { return launch_paths_; }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // run_desktop's steps.
  int run();

 private:
  void on_menu_role(app::MenuRole role);
  void exit_steps();
  void save_states(const std::vector<DesktopWindow*>& which);

  std::vector<std::string> argv_;
  std::vector<std::string> launch_paths_;
  std::filesystem::path executable_;  // as the program was started, for a restart
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<DesktopWindow>, std::less<>> windows_;
  WindowStates saved_;
  int exit_code_ = 0;
  bool restart_ = false;
  bool quitting_ = false;
};

// Runs `fn` on the main thread, later (never inside the caller). Any thread.
void post_to_main(std::function<void()> fn);

// The value of an event script: window.__korvane_dispatch({"event":…,"payload":…}), called
// only when the page has defined the function. `payload_json` must be JSON text.
std::string event_script(const std::string& event, const std::string& payload_json);

// `korvane` without --serve: returns the process exit status. Without a display it prints
// why, suggests browser mode, and returns 1.
int run_desktop(int argc, char** argv);

}  // namespace korvane::shell
