/*
 * Checks and runs the calls a page makes to the shell itself, turning each into GTK or Desktop
 * work and a JSON reply. call_facility is the way in: it tests the grant, the list of implemented
 * names and the calling window, parses the arguments and picks a helper by name. The helpers read
 * arguments through the opt_ functions, which treat a missing value and one of the wrong type
 * alike. Window and event calls answer before they return, while dialogs return at once and answer
 * from their response signal, with the reply kept in a heap-allocated DialogCall until then.
 */
#include "shell/facilities.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"
#include "shell/app_config.hpp"
#include "shell/desktop.hpp"
#include "shell/os_info.hpp"

namespace korvane::shell {
namespace {
using nlohmann::json;

// The facility calls this shell answers; a granted call that is not here is refused as
// unsupported.
constexpr std::array<std::string_view, 30> kImplemented{
    "app:launch_paths",
    "window:create",
    "window:set_focus",
    "window:maximize",
    "window:unmaximize",
    "window:toggle_maximize",
    "window:is_maximized",
    "window:start_dragging",
    "window:close",
    "window:controls",
    "webview:set_zoom",
    "event:emit",
    "event:emit_to",
    "dialog:open",
    "dialog:save",
    "dialog:message",
    "dialog:ask",
    "dialog:confirm",
    "url:open",
    "process:restart",
    "process:exit",
    "os:arch",
    "os:exe_extension",
    "os:family",
    "os:locale",
    "os:platform",
    "os:type",
    "os:version",
    "updater:check",
    "updater:download_and_install",
};

// Exact match against the list. A new facility needs both an entry there and a branch in
// call_facility; with the branch alone it is refused before it is reached.
bool implemented(std::string_view name) {
  return std::find(kImplemented.begin(), kImplemented.end(), name) != kImplemented.end();
}

// The reply takes JSON text, not a plain string: the bridge pastes it unquoted into the reply
// object. That is why refuse wraps its text in json() first, which adds the quotes and escapes.
void answer(const app::ReplyFn& reply, const json& value) { reply(true, value.dump()); }
void refuse(const app::ReplyFn& reply, const std::string& text) { reply(false, json(text).dump()); }

// Gives nothing both for a missing key and for a value that is not a string, so callers fall back
// to a default or refuse. An empty string counts as present.
std::optional<std::string> opt_string(const json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool opt_bool(const json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Accepts whole numbers from 0 to 100000 inclusive; anything else reads as absent. An unsigned
// value too big for long long turns negative in the conversion and so fails the lower bound as
// well.
std::optional<int> opt_int(const json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  if (v < 0 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}

// Window labels are short kebab-case words, like the two the pages use.
bool valid_label(std::string_view label) {
  // Upper case, underscores, dots and spaces all fail below: "merge-editor" passes, "Merge_Editor"
  // does not.
  if (label.empty() || label.size() > 64) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Only the UI's own page may be opened in a window: "index.html", with a query or fragment.
bool valid_page(std::string_view page) {
  constexpr std::string_view kPage = "index.html";
  if (page.substr(0, kPage.size()) != kPage) return false;
  const std::string_view rest = page.substr(kPage.size());
  // The character after the name decides: "index.html?x=1" leaves "?x=1" and passes, while
  // "index.html5" leaves "5" and "index.html/a" leaves "/a", so both fail.
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

// Finds the GTK window a dialog is to sit above. Null when there is no Desktop or no window of
// that label; GTK then shows the dialog without a parent.
GtkWindow* parent_of(const std::string& label) {
  Desktop* desktop = Desktop::current();
  DesktopWindow* w = desktop ? desktop->window(label) : nullptr;
  return w ? w->gtk_window() : nullptr;
}

// ---- dialogs -------------------------------------------------------------------------

void add_filters(GtkFileChooser* chooser, const json& args) {
  // Filters are optional, and malformed entries are skipped rather than failing the whole dialog.
  const auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const json& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, opt_string(f, "name").value_or("").c_str());
    bool any = false;
    if (const auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const json& e : *ext) {
        if (!e.is_string()) continue;
        // Extensions come without a dot: "png" becomes "*.png". A lone "*" stays as it is, since
        // "*.*" would leave out names that have no dot.
        const std::string pattern = e.get<std::string>() == "*" ? "*" : "*." + e.get<std::string>();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        any = true;
      }
    }
    // A filter without patterns matches no file, so it would show an empty list; it is dropped
    // instead.
    if (any) {
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    } else {
      // A new filter has only a floating reference. Sinking it makes that reference ours, and the
      // unref then frees the filter.
      g_object_ref_sink(filter);
      g_object_unref(filter);
    }
  }
}

// Chooses where the dialog starts. An existing directory is opened itself; otherwise the path is
// split, so "/home/u/report.txt" opens "/home/u" and, with name_too, suggests "report.txt". The
// file need not exist, and when its folder does not exist either, the name is still suggested.
void set_default_path(GtkFileChooser* chooser, const std::string& path, bool name_too) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* dir = g_path_get_dirname(path.c_str());
  if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
  g_free(dir);
  // GTK allows a suggested name only in the save modes, so file_dialog passes its save flag here.
  if (name_too) {
    gchar* base = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(base);
  }
}

// State of one open dialog. It is on the heap because the function that shows the dialog returns
// long before the user responds; the response handler deletes it.
struct DialogCall {
  app::ReplyFn reply;
  bool flag = false;  // file dialogs: several paths; message dialogs: a yes/no answer
};

// Shows the open, folder or save chooser without blocking and answers from the response handler.
// "directory" and "multiple" are ignored when saving. The native dialog object is owned here, not
// by GTK's window list, so its reference is kept until the handler releases it.
void file_dialog(const std::string& window, const json& args, bool save,
                 const app::ReplyFn& reply) {
  const bool directory = !save && opt_bool(args, "directory");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = opt_string(args, "title")
                                .value_or(save        ? "Save"
                                          : directory ? "Choose Folder"
                                                      : "Open");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent_of(window), action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  const bool multiple = !save && opt_bool(args, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  set_default_path(chooser, opt_string(args, "defaultPath").value_or(""), save);
  if (!directory) add_filters(chooser, args);

  auto* call = new DialogCall{reply, multiple};
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     auto* call = static_cast<DialogCall*>(data);
                     // Stays null unless the user accepts, so cancelling is a successful answer
                     // with no value, not a refusal.
                     json value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The caller owns both the list and its strings: each name is copied into
                       // the JSON and freed, then the list nodes are freed.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       json paths = json::array();
                       for (GSList* f = files; f; f = f->next) {
                         paths.push_back(static_cast<const char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       // With "multiple" the answer is an array even for one file, as in ["/a"];
                       // without it, the bare path "/a".
                       if (call->flag) {
                         value = paths;
                       } else if (!paths.empty()) {
                         value = paths.front();
                       }
                     }
                     // The reply is moved out before the call is deleted, so it outlives its
                     // holder. It runs last, when the dialog has already been released and nothing
                     // here is used afterwards.
                     const app::ReplyFn reply = std::move(call->reply);
                     delete call;
                     g_object_unref(d);
                     reply(true, value.dump());
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

enum class MessageKind { Message, Ask, Confirm };

void message_dialog(const std::string& window, const json& args, MessageKind kind,
                    const app::ReplyFn& reply) {
  const auto message = opt_string(args, "message");
  if (!message) return refuse(reply, "shell dialog needs a message");
  const std::string level = opt_string(args, "kind").value_or("info");
  // An explicit "warning" or "error" wins for each kind of dialog. Any other level, including the
  // default, gives the info icon for a plain message and the question icon for ask and confirm.
  const GtkMessageType type = level == "warning"             ? GTK_MESSAGE_WARNING
                              : level == "error"             ? GTK_MESSAGE_ERROR
                              : kind == MessageKind::Message ? GTK_MESSAGE_INFO
                                                             : GTK_MESSAGE_QUESTION;
  // The text goes through "%s" so that a percent sign in the page's message is not read as a
  // format. No stock buttons are used because the labels can come from the arguments.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(window), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", message->c_str());
  if (const auto title = opt_string(args, "title"))
    gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  if (kind == MessageKind::Message) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), opt_string(args, "okLabel").value_or("OK").c_str(),
                          GTK_RESPONSE_ACCEPT);
  } else {
    const bool ask = kind == MessageKind::Ask;
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          opt_string(args, "cancelLabel").value_or(ask ? "No" : "Cancel").c_str(),
                          GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          opt_string(args, "okLabel").value_or(ask ? "Yes" : "OK").c_str(),
                          GTK_RESPONSE_ACCEPT);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* call = new DialogCall{reply, kind != MessageKind::Message};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     auto* call = static_cast<DialogCall*>(data);
                     // Only the accept button gives true. Closing the dialog by other means, such
                     // as Escape, sends a different response and so counts as false. A plain
                     // message answers null however it was closed.
                     const json value =
                         call->flag ? json(response == GTK_RESPONSE_ACCEPT) : json(nullptr);
                     const app::ReplyFn reply = std::move(call->reply);
                     delete call;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     reply(true, value.dump());
                   }),
                   call);
  gtk_widget_show_all(dialog);
}

// ---- the rest ------------------------------------------------------------------------

// Facilities that act on the calling window.
void window_call(DesktopWindow& w, const std::string& command, const json& args,
                 const app::ReplyFn& reply) {
  if (command == "window:maximize") {
    w.maximize();
  } else if (command == "window:unmaximize") {
    w.unmaximize();
  } else if (command == "window:toggle_maximize") {
    w.toggle_maximize();
  } else if (command == "window:is_maximized") {
    return answer(reply, w.is_maximized());
  } else if (command == "window:start_dragging") {
    w.start_dragging();
  } else if (command == "window:close") {
    w.close();
  } else if (command == "window:controls") {
    const WindowControls c = w.controls();
    return answer(reply, {{"side", c.side}, {"width", c.width}, {"height", c.height}});
  } else if (command == "webview:set_zoom") {
    const auto it = args.find("factor");
    if (it == args.end() || !it->is_number()) return refuse(reply, command + " needs a factor");
    const double factor = it->get<double>();
    // Both ends are allowed. The test is written as a negated range so that a value that compares
    // false with everything, NaN, would be refused too.
    if (!(factor >= 0.3 && factor <= 5.0)) return refuse(reply, command + ": factor out of range");
    w.set_zoom(factor);
  }
  answer(reply, nullptr);
}

// Only the label is required. A size that is missing or out of range silently takes its default: a
// width of -5 opens at 1200. The page is checked after its default is filled in, so both take the
// same path.
void open_window(Desktop& desktop, const json& args, const app::ReplyFn& reply) {
  const auto label = opt_string(args, "label");
  if (!label || !valid_label(*label)) return refuse(reply, "window:create needs a label");
  WindowSpec spec;
  spec.label = *label;
  spec.page = opt_string(args, "page").value_or("index.html");
  if (!valid_page(spec.page)) return refuse(reply, "window:create: page not allowed: " + spec.page);
  spec.title = opt_string(args, "title").value_or("Korvane");
  spec.width = opt_int(args, "width").value_or(1200);
  spec.height = opt_int(args, "height").value_or(800);
  spec.min_width = opt_int(args, "minWidth").value_or(400);
  spec.min_height = opt_int(args, "minHeight").value_or(300);
  desktop.open_window(spec);
  answer(reply, nullptr);
}

void emit_event(Desktop& desktop, const std::string& command, const json& args,
                const app::ReplyFn& reply) {
  const auto event = opt_string(args, "event");
  if (!event || event->empty()) return refuse(reply, command + " needs an event");
  const auto payload = args.find("payload");
  // The payload may be any JSON value and is passed on as text; a missing one is sent as null.
  const std::string payload_json = payload == args.end() ? "null" : payload->dump();
  if (command == "event:emit") {
    desktop.emit(*event, payload_json);
  } else {
    const auto target = opt_string(args, "target");
    if (!target) return refuse(reply, command + " needs a target");
    desktop.emit_to(*target, *event, payload_json);
  }
  answer(reply, nullptr);
}

}  // namespace

bool is_facility(std::string_view command) { return app_config::is_facility_call(command); }

bool facility_granted(std::string_view window, std::string_view command) {
  // The page bridge calls in only after checking that the view shows an application page, which is
  // why the page is given as local.
  return app_config::is_granted(window, command, /*local_page=*/true);
}

std::string bcp47_from_posix_locale(std::string_view locale) {
  // The cut comes before the comparison so that "C.UTF-8" is reduced to "C" and gives the empty
  // result too. Without a suffix the position is npos and the whole name is kept.
  const std::size_t cut = locale.find_first_of(".@");
  std::string out(locale.substr(0, cut));
  if (out.empty() || out == "C" || out == "POSIX") return "";
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

Expected<void, std::string> open_in_default_browser(const std::string& url) {
  if (!app_config::url_may_be_opened(url)) return unexpected("URL not allowed: " + url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = "Failed to open " + url + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return unexpected(std::move(text));
  }
  return {};
}

// Each path ends in one answer, given here or handed to a helper along with the reply. The grant
// is tested first, so a window without it learns nothing about what is implemented.
void call_facility(const std::string& window, const std::string& command,
                   const std::string& args_json, const app::ReplyFn& reply) {
  if (!facility_granted(window, command)) {
    return refuse(reply, command + " is not allowed in the window " + window);
  }
  if (!implemented(command)) return refuse(reply, command + " is not supported by this shell");
  Desktop* desktop = Desktop::current();
  DesktopWindow* caller = desktop ? desktop->window(window) : nullptr;
  if (!caller) return refuse(reply, "The window " + window + " is gone");
  json args = json_input::parse_or_discarded(args_json);
  // Text that does not parse, or is not an object, counts as no arguments, so each helper can look
  // up keys and apply its own defaults or refusals.
  if (!args.is_object()) args = json::object();

  if (command == "app:launch_paths") return answer(reply, desktop->launch_paths());
  if (command == "window:create") return open_window(*desktop, args, reply);
  if (command == "window:set_focus") {
    const auto label = opt_string(args, "label");
    if (!label) return refuse(reply, command + " needs a label");
    // An unknown label is not an error: nothing is focused and the answer is still null.
    if (DesktopWindow* w = desktop->window(*label)) w->focus();
    return answer(reply, nullptr);
  }
  // Must come after window:create and window:set_focus, which share the prefix but do not act on
  // the calling window; window_call would answer them with null and do nothing.
  if (command.rfind("window:", 0) == 0 || command.rfind("webview:", 0) == 0) {
    return window_call(*caller, command, args, reply);
  }
  if (command.rfind("event:", 0) == 0) return emit_event(*desktop, command, args, reply);
  if (command == "dialog:open") return file_dialog(window, args, false, reply);
  if (command == "dialog:save") return file_dialog(window, args, true, reply);
  if (command == "dialog:message") return message_dialog(window, args, MessageKind::Message, reply);
  if (command == "dialog:ask") return message_dialog(window, args, MessageKind::Ask, reply);
  if (command == "dialog:confirm") return message_dialog(window, args, MessageKind::Confirm, reply);
  if (command == "url:open") {
    const auto opened = open_in_default_browser(opt_string(args, "url").value_or(""));
    return opened ? answer(reply, nullptr) : refuse(reply, opened.error());
  }
  if (command == "process:restart") {
    // Answered before the restart begins, as is the exit below, since the reply is of no use once
    // shutdown is under way.
    answer(reply, nullptr);
    return desktop->restart();
  }
  if (command == "process:exit") {
    answer(reply, nullptr);
    return desktop->quit(opt_int(args, "code").value_or(0));
  }
  // The result is already JSON text, so it goes to the reply directly; answer() would quote it a
  // second time.
  if (const auto os = os_info_answer(command)) return reply(true, *os);
  // The emitter copies the window label and looks up the Desktop on each event, because it can run
  // after this function has returned. Events are dropped when there is no Desktop.
  if (is_updater_call(command)) {
    // Progress goes to the calling window only, from a pool thread.
    auto emit = [window](const std::string& event, const std::string& payload_json) {
      if (Desktop* d = Desktop::current()) d->emit_to(window, event, payload_json);
    };
    return call_updater(command, args_json, std::move(emit), reply);
  }
  refuse(reply, command + " is not supported by this shell");
}

}  // namespace korvane::shell
