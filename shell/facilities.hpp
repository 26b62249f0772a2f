#pragma once
// What the desktop shell itself offers the pages, besides the program's own commands: window
// handling, events between windows, file and message dialogs, opening a URL in the default
// browser, restarting or ending the process, and OS information. The pages call them like
// commands, through the same bridge and with the same reply shape; every call is checked
// against the calling window's grants first. A refusal answers a JSON string, as the
// registry's refusals do.
//
// Each is named "<facility>:<operation>" and granted per window by app_config (main: all;
// merge-editor: the window, webview-information and event ones). Implemented here:
//
// Name                     Arguments                                   Value
// app:launch_paths         {}                                          [path] (launch_paths.hpp)
// window:create            {label, page?, title?, width?, height?,     null
//                          minWidth?, minHeight?}; page: "index.html"
//                          with an optional "?..." query; an open
//                          window of that label is focused instead
// window:set_focus         {label}                                     null
// window:maximize          {}                                          null
// window:unmaximize        {}                                          null
// window:toggle_maximize   {}                                          null
// window:is_maximized      {}                                          boolean
// window:start_dragging    {} (call it from a primary-button press)    null
// window:close             {}                                          null
// window:controls          {}                                          {side, width, height}
// webview:set_zoom         {factor} (0.3 to 5)                         null
// event:emit               {event, payload?}                           null
// event:emit_to            {target, event, payload?}                   null
// dialog:open              {title?, directory?, multiple?,             path | [path] | null
//                          defaultPath?, filters?: [{name,
//                          extensions}]}
// dialog:save              {title?, defaultPath?, filters?}            path | null
// dialog:message           {message, title?, kind?: info | warning     null
//                          | error, okLabel?}
// dialog:ask               {message, title?, kind?, okLabel?,          boolean (Yes / No)
//                          cancelLabel?}
// dialog:confirm           the same                                    boolean (OK / Cancel)
// url:open                 {url} matching "https?://.+"                null
// process:restart          {}                                          null
// process:exit             {code?}                                     null
// os:arch, os:exe_extension, os:family, os:locale, os:platform,        text (locale: BCP 47
// os:type, os:version      {}                                          or null)
// updater:check, updater:download_and_install   see app/updates.hpp
//
// Window methods act on the calling window. The shell also sends "window-controls-changed"
// with the window:controls value to a window whenever its buttons move or change size.

#include <string>
#include <string_view>

#include "app/dispatch/ipc.hpp"
#include "core/base/result.hpp"

namespace korvane::shell {

// True for every "<facility>:<operation>" name; the program's own commands have no colon.
bool is_facility(std::string_view command);
// Whether the window labelled `window` may call `command` (a facility name).
bool facility_granted(std::string_view window, std::string_view command);

// Runs the facility for the page of `window` and answers `reply` exactly once (dialogs
// answer when the user closes them). Main thread; needs the running Desktop.
void call_facility(const std::string& window, const std::string& command,
                   const std::string& args_json, const app::ReplyFn& reply);

// Opens `url` in the user's default browser when the URL-opening pattern allows it.
// Error: why it was not opened.
Expected<void, std::string> open_in_default_browser(const std::string& url);

// "en_US.UTF-8" -> "en-US", "de_DE@euro" -> "de-DE", "C"/"POSIX"/"" -> "" (exposed for tests).
std::string bcp47_from_posix_locale(std::string_view locale);

}  // namespace korvane::shell
