/*
 * Runs the GTK main loop around a set of labelled windows, each a WebKit view of the app's pages
 * with floating title buttons over it. run_desktop starts GTK and builds the Desktop, whose run
 * sets up the web context, the main window, its menu bar and the signal sources, and then blocks
 * in gtk_main. GTK signals reach a DesktopWindow through static handlers, and a close request goes
 * on to the Desktop, which saves the geometry and destroys the window or quits. Events for the
 * pages travel the other way: they become script text, are posted to the main loop and are
 * evaluated in the views found there.
 */
#include "shell/desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"
#include "app/dispatch/lifecycle.hpp"
#include "app/services/watchdog.hpp"
#include "core/base/debug.hpp"
#include "core/base/home.hpp"
#include "core/platform/self_update.hpp"
#include "shell/app_config.hpp"
#include "shell/facilities.hpp"
#include "shell/ipc_bridge.hpp"
#include "shell/launch_paths.hpp"
#include "shell/menubar_gtk.hpp"
#include "shell/scheme.hpp"

namespace korvane::shell {
namespace {
using nlohmann::json;

// Not an owner: the Desktop constructor sets it and the destructor clears it. Windows and signal
// handlers reach the application through it, so they check it for null first.
Desktop* g_desktop = nullptr;

// Room around the window buttons, in logical pixels: from the window's edges and from the
// page content beside them.
constexpr int kButtonsMarginTop = 7;
constexpr int kButtonsMarginSide = 10;

// The class names here must match what the window code sets: the box gets korvane-window-buttons,
// and a button gets its own name, such as close, as a class. The colours derive from currentColor,
// so they follow a light or dark theme.
constexpr const char* kButtonsCss = R"css(
.korvane-window-buttons button {
  min-width: 22px;
  min-height: 22px;
  padding: 2px;
  margin: 0 3px;
  border-radius: 999px;
  border: none;
  box-shadow: none;
  background-image: none;
  background-color: alpha(currentColor, 0.1);
}
.korvane-window-buttons button:hover { background-color: alpha(currentColor, 0.2); }
.korvane-window-buttons button:active { background-color: alpha(currentColor, 0.3); }
.korvane-window-buttons button.close:hover { background-color: #d9453e; color: #ffffff; }
)css";

// The provider applies to the whole screen, so one is enough for every window; without the flag
// each new window would stack another copy. The plain static needs no lock because windows are
// made on the main thread. The screen holds its own reference, which is why ours is dropped.
void install_css_once() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kButtonsCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Only an X11 server tells a client where its windows are; Wayland keeps that to itself.
bool positions_known(GdkDisplay* display) {
  // Comparing the type's name avoids the X11 backend's headers. A null display counts as unknown.
  return display && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

// g_object_get hands out a fresh copy of the string, which is freed here. An unset value becomes
// an empty text, for which parse_decoration_layout answers side "none".
std::string decoration_layout() {
  gchar* value = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &value, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The
// loop condition allows start to equal the size, so that a separator at the very end still yields
// its last empty piece.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(sep, start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    out.emplace_back(text.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::vector<std::string> known_buttons(std::string_view part) {
  std::vector<std::string> out;
  for (std::string name : split(part, ',')) {
    // For a blank name find_first_not_of returns npos, so this erases the whole string; the next
    // search then also returns npos, npos + 1 wraps to 0, and erasing from 0 in an empty string is
    // harmless. The empty name then matches no button.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name == "minimize" || name == "maximize" || name == "close") out.push_back(name);
  }
  return out;
}

// A null result means the role is not an editing command; on_menu_role then treats it as a window
// action.
const char* editing_command(app::MenuRole role) {
  switch (role) {
    case app::MenuRole::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case app::MenuRole::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case app::MenuRole::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case app::MenuRole::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case app::MenuRole::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case app::MenuRole::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

// Called from GLib's C code, which a C++ exception must not unwind through, so a failing task is
// reported and dropped while the loop goes on.
void run_task(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: main-thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "korvane: main-thread task failed\n");
  }
}

}  // namespace

// ---- free functions ----------------------------------------------------------------------

void post_to_main(std::function<void()> fn) {
  // The function moves to the heap because the caller's frame is gone when the loop gets to it.
  // The source's destroy callback deletes it, so it is freed even if the source is removed without
  // having run.
  auto* task = new std::function<void()>(std::move(fn));
  // The default priority, above the usual idle one, puts tasks level with input events, so pending
  // redraws do not hold them back. G_SOURCE_REMOVE makes the source fire once.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        run_task(data);
        return G_SOURCE_REMOVE;
      },
      task, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  // The event name is quoted and escaped by the JSON library, while the payload goes in exactly as
  // given. Event "saved" with an empty payload becomes {"event":"saved","payload":null}; leaving
  // the gap empty would be a syntax error in the page.
  std::string message = "{\"event\":" + json(event).dump() + ",\"payload\":" +
                        (payload_json.empty() ? std::string("null") : payload_json) + "}";
  const std::string fn = std::string("window.") + kEventFunctionName;
  return "typeof " + fn + "===\"function\"&&" + fn + "(" + message + ");";
}

// "icon:minimize,maximize,close" has no known button on the left and three on the right, so the
// side is "right". "close,maximize:" counts two to none and gives "left". The buttons of the
// losing side are left out: "close:minimize,maximize" yields minimize and maximize alone. With no
// known button at all, as in "menu:", the side is "none".
ButtonLayout parse_decoration_layout(std::string_view layout) {
  const std::size_t colon = layout.find(':');
  // Without a colon every button is on the left, as GTK reads it.
  const auto left = known_buttons(layout.substr(0, colon));
  const auto right = colon == std::string_view::npos ? std::vector<std::string>{}
                                                     : known_buttons(layout.substr(colon + 1));
  ButtonLayout out;
  if (left.empty() && right.empty()) {
    out.side = "none";
  } else if (left.size() > right.size()) {
    out.side = "left";
    out.buttons = left;
  } else {
    out.side = "right";
    out.buttons = right;
  }
  return out;
}

// ---- DesktopWindow -------------------------------------------------------------------------

struct DesktopWindowSignals {
  // Returning TRUE stops GTK's default answer to a close request, which would destroy the widgets
  // while this object still points to them.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    if (Desktop* desktop = Desktop::current()) desktop->window_closing(*self);
    return TRUE;  // the desktop destroys the window itself
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    static_cast<DesktopWindow*>(data)->measure_normal();
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // These flags follow what the window system reports, not what was asked for, so maximizing by
    // a key or a double click is noticed too. Changes such as gaining focus leave both flags alone
    // and cause no rebuild. A real change needs one, since the maximize icon differs and full
    // screen hides the buttons.
    const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    const bool fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    if (maximized != self->maximized_ || fullscreen != self->fullscreen_) {
      self->maximized_ = maximized;
      self->fullscreen_ = fullscreen;
      self->rebuild_buttons();
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // Redirects and commits are skipped, so on_page_load hears of a start (false) and an end
    // (true). WebKit also sends the finished event after a failed load, so the end does not prove
    // that the page arrived.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    app::on_page_load(self->label(), event == WEBKIT_LOAD_FINISHED, uri ? uri : "");
  }

  // Pages may go only to the app's own pages. A link the user clicks to an outside address
  // opens in the default browser instead, when the URL-opening rule and the window's grants
  // allow it; everything else is dropped.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    // Must come before the cast below: a response decision is of another type and carries no
    // navigation action. FALSE leaves it to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<DesktopWindow*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    // Only a navigation within a view can be let through. A request for a new window is ignored
    // even for an app address, and since the test further down excludes app addresses, it does not
    // reach the browser either.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Three conditions must hold: a user gesture, so that a script or redirect cannot open the
    // browser by itself; an address outside the app; and the window's grant for "url:open". A
    // refused opening is just logged.
    if (webkit_navigation_action_is_user_gesture(action) && !is_app_uri(uri) &&
        facility_granted(self->label(), "url:open")) {
      const auto opened = open_in_default_browser(uri);
      if (!opened) debug::debug_log("webview", opened.error());
    }
    return TRUE;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // Double and triple clicks arrive as extra events of their own types and are skipped. The root
    // coordinates and the time are kept because start_dragging has to pass them to GTK later, when
    // the page asks for the move.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      self->last_press_ = {event->button, static_cast<int>(event->x_root),
                           static_cast<int>(event->y_root), event->time, true};
    }
    return FALSE;  // the page gets every press
  }

  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // The release of another button leaves the press held, so a drag can still begin from it.
    if (event->button == self->last_press_.button) self->last_press_.held = false;
    return FALSE;
  }

  static void on_layout_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<DesktopWindow*>(data)->rebuild_buttons();
  }

  static void on_zoom_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<DesktopWindow*>(data)->update_controls();
  }

  static void on_button_clicked(GtkButton* button, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // The name was stored on the button by rebuild_buttons. A missing one becomes an empty text,
    // which matches no action.
    const char* name =
        static_cast<const char*>(g_object_get_data(G_OBJECT(button), "korvane-button"));
    const std::string which = name ? name : "";
    if (which == "close") {
      self->close();
    } else if (which == "maximize") {
      self->toggle_maximize();
    } else if (which == "minimize") {
      self->minimize();
    }
  }
};

// Builds the widgets and starts the page load but leaves the window hidden; restore decides on
// geometry and showing. The context must already have the app scheme registered, because loading
// begins at the end of this constructor.
DesktopWindow::DesktopWindow(const WindowSpec& spec, WebKitWebContext* context) : spec_(spec) {
  install_css_once();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, spec_.title.c_str());
  gtk_window_set_default_size(win, spec_.width, spec_.height);
  GdkGeometry hints{};
  hints.min_width = spec_.min_width;
  hints.min_height = spec_.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  const auto& icon = app_config::default_window_icon_rgba();
  // The pixbuf uses the icon's bytes in place, and the null destroy function leaves them with
  // their owner, so they must stay valid as long as the icon is in use. The row length is the size
  // times 4, one byte each for red, green, blue and alpha.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app_config::kWindowIconSize,
      app_config::kWindowIconSize, app_config::kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(win, pixbuf);
  g_object_unref(pixbuf);

  // The page reaches the top edge and draws the title strip itself: a title bar of the
  // window's own that is never shown keeps the system's away (client-side decorations), and
  // the buttons float over the page's strip.
  gtk_window_set_titlebar(win, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));

  // The view takes its own references to the content manager and the settings while it is
  // constructed, so the two made here are released right after.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  // The overlay is packed from the end of this vertical box and takes the spare room. That leaves
  // the top free for attach_menu_bar, which packs the bar from the start later.
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  buttons_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(buttons_), "korvane-window-buttons");
  gtk_widget_set_valign(buttons_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(buttons_, kButtonsMarginTop);
  gtk_widget_set_margin_start(buttons_, kButtonsMarginSide);
  gtk_widget_set_margin_end(buttons_, kButtonsMarginSide);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), buttons_);
  gtk_box_pack_end(GTK_BOX(box_), overlay_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show_all(box_);
  // Comes after show_all, which would otherwise show the button box again when the layout has no
  // buttons. It also needs the view, whose zoom level update_controls reads.
  rebuild_buttons();

  g_signal_connect(window_, "delete-event", G_CALLBACK(DesktopWindowSignals::on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(DesktopWindowSignals::on_configure),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(DesktopWindowSignals::on_window_state),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(DesktopWindowSignals::on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(DesktopWindowSignals::on_decide_policy),
                   this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(DesktopWindowSignals::on_button_press),
                   this);
  g_signal_connect(view_, "button-release-event",
                   G_CALLBACK(DesktopWindowSignals::on_button_release), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(DesktopWindowSignals::on_zoom_changed),
                   this);
  // The settings object is shared by the whole process and outlives this window, so the destructor
  // has to disconnect this handler or it would be called with a dead pointer.
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-decoration-layout",
                   G_CALLBACK(DesktopWindowSignals::on_layout_changed), this);

  // The bridge is attached before the first page is requested, so it is in place when that page's
  // scripts run.
  attach_ipc_bridge(view_, spec_.label);
  webkit_web_view_load_uri(view_, start_uri().c_str());
}

// Handlers are disconnected first, because destroying the widgets can emit signals that would land
// in a half-destroyed object. The menu bar was made with a pointer to the window and so goes
// before it. GTK owns the top-level window, so it is destroyed rather than unreferenced, and the
// box, view and buttons go with it.
DesktopWindow::~DesktopWindow() {
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  menu_bar_.reset();
  gtk_widget_destroy(window_);
}

GtkWindow* DesktopWindow::gtk_window() const { return GTK_WINDOW(window_); }

std::string DesktopWindow::start_uri() const {
  // Leading slashes are dropped, so "index.html" and "/index.html" both end up with a single slash
  // after the origin.
  std::string page = spec_.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  return std::string(kAppOrigin) + "/" + page;
}

bool DesktopWindow::shows_app_page() const {
  // The address is null until something has been loaded, which counts as no app page.
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_app_uri(uri);
}

void DesktopWindow::restore(const std::optional<WindowState>& saved) {
  GtkWindow* win = GTK_WINDOW(window_);
  // Stays empty where positions are unknown, so plan_restore then has no monitor list to check a
  // saved position against.
  std::vector<MonitorArea> monitors;
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (positions_known(display)) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      monitors.push_back({area.x, area.y, area.width, area.height});
    }
  }
  // The monitor the window opens on: the one under its saved corner, else the primary one.
  std::optional<MonitorArea> work_area;
  GdkMonitor* monitor = nullptr;
  if (display && saved && saved->x && saved->y && positions_known(display)) {
    monitor = gdk_display_get_monitor_at_point(display, *saved->x, *saved->y);
  }
  // Wayland has no notion of a primary monitor, so this can return null there; the first monitor
  // then stands in. Without a monitor work_area stays unset.
  if (display && !monitor) monitor = gdk_display_get_primary_monitor(display);
  if (display && !monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    work_area = MonitorArea{area.x, area.y, area.width, area.height};
  }
  const RestorePlan plan = plan_restore(
      saved, {spec_.width, spec_.height, spec_.min_width, spec_.min_height}, monitors, work_area);
  gtk_window_set_default_size(win, plan.width, plan.height);
  // Seeds the normal geometry from the plan. A window that opens maximized or in full screen is
  // not measured, and without this its snapshot would have no planned size to save.
  normal_.width = plan.width;
  normal_.height = plan.height;
  if (plan.x && plan.y) {
    gtk_window_move(win, *plan.x, *plan.y);
    normal_.x = plan.x;
    normal_.y = plan.y;
  }
  // Asked for before the window is shown, so it appears in this state instead of first flashing up
  // at its normal size. maximized_ and fullscreen_ are left to the state event.
  if (plan.maximized) gtk_window_maximize(win);
  if (plan.fullscreen) gtk_window_fullscreen(win);
  // When the plan says not to show, the window exists and loads its page but stays hidden until
  // focus is called.
  if (plan.show) {
    shown_ = true;
    gtk_widget_show(window_);
    gtk_window_present(win);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
}

void DesktopWindow::measure_normal() {
  // There is no GDK window before the widget is realized, and a hidden window has no geometry
  // worth recording.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || !gtk_widget_get_visible(window_)) return;
  // GDK's own state is asked as well as the two flags, because a resize can be reported before the
  // state event that explains it. Tiled and minimized windows are left out too, so their size does
  // not replace the normal one.
  const auto not_normal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                          GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_ICONIFIED;
  if (maximized_ || fullscreen_ || (gdk_window_get_state(gdk) & not_normal)) return;
  GtkWindow* win = GTK_WINDOW(window_);
  int w = 0, h = 0;
  // This size leaves out client-side decorations and is in the same terms as
  // gtk_window_set_default_size, so saving and restoring does not make the window grow.
  gtk_window_get_size(win, &w, &h);
  normal_.width = w;
  normal_.height = h;
  // Where positions are unknown, x and y keep what restore gave them.
  if (positions_known(gtk_widget_get_display(window_))) {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    normal_.x = x;
    normal_.y = y;
  }
}

WindowState DesktopWindow::snapshot() {
  // Configure events are not sent for every change (never without a window manager), so
  // the normal geometry is measured once more here.
  measure_normal();
  // For a window of 1200 by 800 that is now maximized, the measurement above changes nothing, so
  // the result is 1200 by 800 with maximized set; restoring it brings back both the state and the
  // size to return to.
  WindowState s = normal_;
  if (s.width <= 0 || s.height <= 0) {
    s.width = spec_.width;
    s.height = spec_.height;
  }
  s.maximized = maximized_;
  s.fullscreen = fullscreen_;
  s.visible = shown_ && gtk_widget_get_visible(window_);
  s.decorated = true;
  return s;
}

// Takes ownership of the bar. Its widget has to be shown separately, since the show_all in the
// constructor ran before it was added.
void DesktopWindow::attach_menu_bar(std::unique_ptr<MenuBarGtk> bar) {
  menu_bar_ = std::move(bar);
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_->widget(), FALSE, FALSE, 0);
  gtk_widget_show(menu_bar_->widget());
}

void DesktopWindow::focus() {
  if (!gtk_widget_get_visible(window_)) {
    shown_ = true;
    gtk_widget_show(window_);
  }
  gtk_window_present(GTK_WINDOW(window_));
}

void DesktopWindow::maximize() { gtk_window_maximize(GTK_WINDOW(window_)); }
void DesktopWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(window_)); }
// Goes by the last state the window system reported.
void DesktopWindow::toggle_maximize() { maximized_ ? unmaximize() : maximize(); }
void DesktopWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void DesktopWindow::toggle_fullscreen() {
  if (fullscreen_) {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  }
}

void DesktopWindow::start_dragging() {
  // Only while the press that asked for it is still held: a drag begun after the release
  // would stick the window to the pointer.
  if (!last_press_.held) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button),
                             last_press_.x_root, last_press_.y_root, last_press_.time);
  // Once the move begins the window manager takes over the pointer, so the view may not see the
  // release. Clearing the flag here keeps a second request from starting a move with the same
  // press.
  last_press_.held = false;
}

void DesktopWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(view_, factor); }
void DesktopWindow::reload() { webkit_web_view_reload(view_); }

// Takes the same path as a delete event, so the page, the menu and the title buttons all get the
// state saved.
void DesktopWindow::close() {
  if (Desktop* desktop = Desktop::current()) desktop->window_closing(*this);
}

void DesktopWindow::evaluate(const std::string& script) {
  // Scripts carry application data, so they are dropped, not queued, while the view shows anything
  // other than an app page.
  if (!shows_app_page()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

WindowControls DesktopWindow::controls() const { return controls_; }

void DesktopWindow::rebuild_buttons() {
  // GTK returns a new list here, so destroying the buttons while walking it is fine; the list
  // itself is freed apart from them.
  GList* children = gtk_container_get_children(GTK_CONTAINER(buttons_));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);

  layout_ = parse_decoration_layout(decoration_layout());
  gtk_widget_set_halign(buttons_, layout_.side == "left" ? GTK_ALIGN_START : GTK_ALIGN_END);
  for (const std::string& name : layout_.buttons) {
    // Names come filtered by known_buttons, so what is neither close nor minimize is maximize,
    // whose icon depends on the current state.
    const char* icon = name == "close"      ? "window-close-symbolic"
                       : name == "minimize" ? "window-minimize-symbolic"
                       : maximized_         ? "window-restore-symbolic"
                                            : "window-maximize-symbolic";
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    gtk_style_context_add_class(style, "titlebutton");
    gtk_style_context_add_class(style, name.c_str());
    // The button gets its own copy of the name, freed along with it, because layout_ is replaced
    // at the next rebuild.
    g_object_set_data_full(G_OBJECT(button), "korvane-button", g_strdup(name.c_str()), g_free);
    g_signal_connect(button, "clicked", G_CALLBACK(DesktopWindowSignals::on_button_clicked), this);
    gtk_box_pack_start(GTK_BOX(buttons_), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
  }
  gtk_widget_set_visible(buttons_, !fullscreen_ && !layout_.buttons.empty());
  update_controls();
}

void DesktopWindow::update_controls() {
  // Starts as side "none" with zero sizes, which is what stays in full screen or with an empty
  // layout and tells the page to leave no room.
  WindowControls next;
  if (!fullscreen_ && !layout_.buttons.empty()) {
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(buttons_, nullptr, &natural);
    // The page measures in CSS pixels, which its zoom makes larger than ours.
    const double zoom = std::max(0.1, webkit_web_view_get_zoom_level(view_));
    next.side = layout_.side;
    // The margin counts twice, once towards the window edge and once towards the page content.
    // With buttons 84 wide and a zoom of 1.5 this is (84 + 20) / 1.5 = 69.3; adding 0.5 and
    // cutting off the fraction rounds it to 69. The lower limit of 0.1 on the zoom keeps the
    // division from blowing up.
    next.width = static_cast<int>((natural.width + 2 * kButtonsMarginSide) / zoom + 0.5);
    next.height = static_cast<int>((natural.height + 2 * kButtonsMarginTop) / zoom + 0.5);
  }
  // Many rebuilds change just an icon, so the page hears of a change when the side or a size
  // really differs. The first call comes from the constructor, before the window is in the
  // Desktop's map; that works because emit_to looks the label up later, from the loop.
  if (next == controls_) return;
  controls_ = next;
  if (Desktop* desktop = Desktop::current()) {
    desktop->emit_to(
        label(), "window-controls-changed",
        json{{"side", next.side}, {"width", next.width}, {"height", next.height}}.dump());
  }
}

// ---- Desktop -----------------------------------------------------------------------------

Desktop* Desktop::current() { return g_desktop; }

// The executable's path is taken at start, while it still names the running program; restarting
// needs it after an update may have replaced the file.
Desktop::Desktop(std::vector<std::string> argv, std::vector<std::string> launch_paths)
    : argv_(std::move(argv)),
      launch_paths_(std::move(launch_paths)),
      executable_(self_update::running_executable()) {
  g_desktop = this;
}

Desktop::~Desktop() {
  // The views use the web context, so the windows go before the context is released.
  windows_.clear();
  if (context_) g_object_unref(context_);
  if (g_desktop == this) g_desktop = nullptr;
}

// The menu bar belongs to the main window. Until run has attached it, this call does nothing.
void Desktop::set_menu_item_checked(const std::string& id, bool checked) {
  DesktopWindow* main = window(app_config::kMainWindowLabel);
  if (main && main->menu_bar()) main->menu_bar()->set_checked(id, checked);
}

void Desktop::set_menu_items_enabled(const std::vector<std::string>& ids, bool enabled) {
  DesktopWindow* main = window(app_config::kMainWindowLabel);
  if (!main || !main->menu_bar()) return;
  for (const std::string& id : ids) main->menu_bar()->set_enabled(id, enabled);
}

void Desktop::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

void Desktop::reload_webview(const std::string& window_label) {
  if (DesktopWindow* w = window(window_label)) w->reload();
}

void Desktop::emit(const std::string& event, const std::string& payload_json) {
  // The script is built on the calling thread, so a name that is not valid UTF-8 throws there and
  // not in the loop. The windows are listed when the task runs, which keeps the map on the main
  // thread and includes windows opened in between. Capturing this is sound because run_desktop
  // never deletes the Desktop.
  post_to_main([this, script = event_script(event, payload_json)] {
    for (DesktopWindow* w : windows()) w->evaluate(script);
  });
}

void Desktop::emit_to(const std::string& target, const std::string& event,
                      const std::string& payload_json) {
  // Captures the label instead of a pointer, since the window may be destroyed before the task
  // runs; the event is then dropped.
  post_to_main([this, target, script = event_script(event, payload_json)] {
    if (DesktopWindow* w = window(target)) w->evaluate(script);
  });
}

DesktopWindow* Desktop::window(std::string_view label) const {
  // The map's std::less<> comparison lets a string_view be looked up without building a string.
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<DesktopWindow*> Desktop::windows() const {
  std::vector<DesktopWindow*> out;
  for (const auto& [label, w] : windows_) out.push_back(w.get());
  return out;
}

// Needs the web context, so it can be used once run has created that. For a label already open,
// the rest of the spec is ignored.
DesktopWindow& Desktop::open_window(const WindowSpec& spec) {
  if (DesktopWindow* open = window(spec.label)) {
    open->focus();
    return *open;
  }
  auto created = std::make_unique<DesktopWindow>(spec, context_);
  DesktopWindow& w = *created;
  // The map takes the ownership, but the object stays where it is on the heap, so the reference
  // remains valid. Registering before restore lets events posted meanwhile find the window.
  windows_.emplace(spec.label, std::move(created));
  const auto saved = saved_.find(spec.label);
  w.restore(saved == saved_.end() ? std::nullopt : std::optional<WindowState>(saved->second));
  return w;
}

void Desktop::window_closing(DesktopWindow& window) {
  // While quitting, exit_steps saves the windows and run destroys them, so single closes have
  // nothing left to do.
  if (quitting_) return;
  if (window.label() == app_config::kMainWindowLabel) return quit(0);
  // A second request while the window is on its way out must not save it as hidden.
  if (!gtk_widget_get_visible(GTK_WIDGET(window.gtk_window()))) return;
  // Must come before the hide, because the snapshot records whether the window is visible.
  save_states({&window});
  gtk_widget_hide(GTK_WIDGET(window.gtk_window()));
  // Destroyed from the loop, never inside one of its own signal handlers.
  post_to_main([this, label = window.label()] {
    const auto it = windows_.find(label);
    if (it != windows_.end()) windows_.erase(it);
  });
}

void Desktop::save_states(const std::vector<DesktopWindow*>& which) {
  WindowStates states;
  for (DesktopWindow* w : which) states[w->label()] = w->snapshot();
  // Keeps the states in memory too, so a window reopened in this session returns to where it was
  // closed without reading the file again.
  for (const auto& [label, state] : states) saved_[label] = state;
  // A state that cannot be saved must never stop a close or an exit.
  if (auto saved = save_window_states(window_state_path(), states); !saved) {
    debug::debug_log("lifecycle", "window state not saved: " + saved.error());
  }
}

// The windows are saved last but still exist at this point; run destroys them after the main loop
// has returned.
void Desktop::exit_steps() {
  app::stop_watchdog();
  app::on_exit();
  save_states(windows());
}

void Desktop::quit(int code) {
  if (quitting_) return;
  // Set before the exit steps, so a quit or close that they trigger returns at once. The first
  // exit code wins.
  quitting_ = true;
  exit_code_ = code;
  exit_steps();
  // Only makes gtk_main return; the windows, the restart and the exit status are handled
  // afterwards in run.
  gtk_main_quit();
}

void Desktop::restart() {
  // Read by run after the loop ends, so it also takes effect when a quit is already under way and
  // the call below returns early.
  restart_ = true;
  quit(0);
}

void Desktop::on_menu_role(app::MenuRole role) {
  DesktopWindow* main = window(app_config::kMainWindowLabel);
  // Checked before the main window is, so quitting works without one.
  if (role == app::MenuRole::Quit) return quit(0);
  if (!main) return;
  if (const char* command = editing_command(role)) {
    return webkit_web_view_execute_editing_command(main->web_view(), command);
  }
  // Hide and Minimize do the same here: the window is iconified, not hidden, so its saved state
  // still counts as visible.
  switch (role) {
    case app::MenuRole::Hide:
    case app::MenuRole::Minimize:
      return main->minimize();
    case app::MenuRole::Maximize:
      return main->toggle_maximize();
    case app::MenuRole::FullScreen:
      return main->toggle_fullscreen();
    case app::MenuRole::CloseWindow:
      return main->close();
    default:
      return;
  }
}

int Desktop::run() {
  const auto data_dir = home_dir_or_tmp() / ".korvane" / "webview";
  // Its own persistent store, so the page's local storage survives restarts.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (data_dir / "data").c_str(), "base-cache-directory",
      (data_dir / "cache").c_str(), nullptr);
  // The context holds its own reference to the data manager. Its model and the app scheme are set
  // before a window exists, because the first window starts loading in its constructor.
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context_);

  // Passes the same object twice, as the shell control and as the event sink. It comes before
  // on_setup so that the set-up can already reach both.
  app::install_shell(this, this);
  saved_ = load_window_states(window_state_path());

  const app_config::WindowDefinition& def = app_config::main_window();
  WindowSpec main;
  main.label = std::string(def.label);
  main.page = std::string(def.url);
  main.title = std::string(def.title);
  main.width = def.width;
  main.height = def.height;
  main.min_width = def.min_width;
  main.min_height = def.min_height;
  // Does by hand what open_window does, because open_window restores and shows at once, while the
  // set-up and the menu bar have to come in between.
  auto created = std::make_unique<DesktopWindow>(main, context_);
  DesktopWindow& main_window = *created;
  windows_.emplace(main.label, std::move(created));

  // Set-up before the window is shown, so the menu bar is there from the first frame.
  app::on_setup();
  main_window.attach_menu_bar(
      std::make_unique<MenuBarGtk>(app::menu_model(), main_window.gtk_window(),
                                   [this](app::MenuRole role) { on_menu_role(role); }));
  const auto saved = saved_.find(main.label);
  main_window.restore(saved == saved_.end() ? std::nullopt
                                            : std::optional<WindowState>(saved->second));

  // An ordinary termination request is a quit like any other: exit steps, state saved.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib calls this from the main loop and not inside the signal handler itself, so it may save
    // files and use GTK. The source stays installed, and a second signal during the exit finds
    // quitting_ set and changes nothing.
    g_unix_signal_add(
        sig,
        +[](gpointer) -> gboolean {
          if (Desktop* desktop = Desktop::current()) desktop->quit(0);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }

  gtk_main();

  // The widgets are destroyed before the process is replaced or run returns, while the web context
  // still exists.
  windows_.clear();
  if (restart_) {
    // The pointers refer to the strings in argv_, which must not change from here on. execv needs
    // the null at the end to know where the list stops.
    std::vector<char*> args;
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    // The path, not /proc/self/exe: after an update was installed there, the link still
    // names the old, replaced file.
    execv(executable_.empty() ? "/proc/self/exe" : executable_.c_str(), args.data());
    // execv returns only when it failed; on success the new program has taken over the process.
    std::fprintf(stderr, "korvane: restart failed: %s\n", std::strerror(errno));
    return 1;
  }
  return exit_code_;
}

int run_desktop(int argc, char** argv) {
  // Copied before GTK removes its own options from argv, so a restart passes those options again.
  std::vector<std::string> args(argv, argv + argc);
  // Unlike gtk_init, this reports a missing display instead of ending the process, which leaves
  // room for the hint about browser mode.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "korvane: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?).\n"
                 "To use Korvane in a web browser instead, start it with: korvane --serve "
                 "[--port N]\n");
    return 1;
  }
  // GTK has taken its own options out of argv by now; what is left may name repositories.
  std::vector<std::string> paths = launch_paths(positional_arguments(argc, argv));
  // Lives until the process ends: the command layer keeps pointers to its shell.
  auto* desktop = new Desktop(std::move(args), std::move(paths));
  return desktop->run();
}

}  // namespace korvane::shell
