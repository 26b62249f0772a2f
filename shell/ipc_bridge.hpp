#pragma once
// The page bridge of the desktop shell. What the page sees:
//
//   calls   window.webkit.messageHandlers.korvane.postMessage({id, cmd, args})
//           resolves with {id, ok: true, value} or {id, ok: false, error}; `id` is optional
//           and echoed as sent (null when absent), `args` is the argument object (missing:
//           {}), `error` is the command's CommandError object or the plain refusal string.
//           The promise itself rejects only when the message is not of this shape.
//   events  window.__korvane_dispatch({event, payload}) is called in every page of every
//           window when the page has defined that function (events before that are lost).
//
// A message is served only when the view that sent it shows a page of korvane://app/ (the
// embedded UI); the window's label is that of the view. Shell facilities (facilities.hpp)
// are answered here; every other name goes to app::dispatch_or_reject. Replies may come
// from any thread and are delivered on the main thread.

#include <string>

#include <nlohmann/json_fwd.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace korvane::shell {

inline constexpr const char* kMessageHandlerName = "korvane";
inline constexpr const char* kEventFunctionName = "__korvane_dispatch";

// Registers the handler on the view's user content manager for the window `label`.
// Call once per view, before it loads its page.
void attach_ipc_bridge(WebKitWebView* view, const std::string& label);

// The reply object for one call, as JSON text: {"id":…,"ok":…,"value"|"error":…}.
// `value_json` is JSON text (empty reads as null). Exposed for tests.
std::string reply_json(const nlohmann::json& id, bool ok, const std::string& value_json);

}  // namespace korvane::shell
