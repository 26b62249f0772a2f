#include "shell/ipc_bridge.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/ipc.hpp"
#include "app/dispatch/registry.hpp"
#include "core/base/json_input.hpp"
#include "shell/desktop.hpp"
#include "shell/facilities.hpp"
#include "shell/request_budget.hpp"

namespace korvane::shell {
namespace {
using nlohmann::json;

// The WebKit side of one call. Touched on the main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, json id)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        id_(std::move(id)) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void deliver(bool ok, const std::string& value_json) {
    const std::string text = reply_json(id_, ok, value_json);
    JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
    if (value && !jsc_value_is_undefined(value)) {
      webkit_script_message_reply_return_value(reply_, value);
    } else {
      webkit_script_message_reply_return_error_message(reply_, "The reply is not valid JSON");
    }
    if (value) g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  json id_;
};

// The arguments of the calls whose commands are still running, all windows together.
RequestBudget& argument_budget() {
  static auto* budget = new RequestBudget;  // replies may still come while statics go at exit
  return *budget;
}

// What the command layer holds: answers once, from any thread, by posting the delivery to
// the main thread, and gives the call's `bytes` back to the argument budget then. A call
// whose every copy of the reply is dropped unanswered is answered with an error, so no page
// promise waits forever.
class ReplyOnce {
 public:
  ReplyOnce(std::shared_ptr<PendingReply> pending, std::size_t bytes)
      : pending_(std::move(pending)), bytes_(bytes) {}
  ~ReplyOnce() {
    if (pending_) {
      argument_budget().give_back(bytes_);
      post(std::move(pending_), false, json("The command gave no answer").dump());
    }
  }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void answer(bool ok, std::string value_json) {
    std::shared_ptr<PendingReply> pending;
    {
      std::lock_guard lock(mutex_);
      pending = std::move(pending_);
    }
    if (!pending) return;
    argument_budget().give_back(bytes_);
    post(std::move(pending), ok, std::move(value_json));
  }

 private:
  static void post(std::shared_ptr<PendingReply> pending, bool ok, std::string value_json) {
    post_to_main([pending = std::move(pending), ok, value = std::move(value_json)] {
      pending->deliver(ok, value);
    });
  }

  std::mutex mutex_;
  std::shared_ptr<PendingReply> pending_;
  const std::size_t bytes_;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const std::string label = static_cast<const char*>(data);
  Desktop* desktop = Desktop::current();
  DesktopWindow* window = desktop ? desktop->window(label) : nullptr;
  // The view may have been led away from the app's pages (it should not be: navigation is
  // policed), and no other page may reach the commands.
  if (!window || !window->shows_app_page()) {
    webkit_script_message_reply_return_error_message(reply, "Not an application page");
    return TRUE;
  }

  gchar* text = jsc_value_to_json(value, 0);
  json message = json_input::parse_or_discarded(text ? text : "");
  g_free(text);
  const auto cmd = message.is_object() ? message.find("cmd") : message.end();
  if (!message.is_object() || cmd == message.end() || !cmd->is_string()) {
    webkit_script_message_reply_return_error_message(reply, "Expected a message {id, cmd, args}");
    return TRUE;
  }
  const auto id = message.find("id");
  const auto args = message.find("args");
  const std::string command = cmd->get<std::string>();
  const std::string args_json = args == message.end() ? "{}" : args->dump();

  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value),
                                                id == message.end() ? json(nullptr) : *id);
  // Held until the command answers: many large calls at once are refused rather than kept.
  if (!argument_budget().take(args_json.size())) {
    pending->deliver(false, json(std::string(kBudgetRefusal)).dump());
    return TRUE;
  }
  auto once = std::make_shared<ReplyOnce>(std::move(pending), args_json.size());
  app::ReplyFn reply_fn = [once](bool ok, std::string value_json) {
    once->answer(ok, std::move(value_json));
  };
  once.reset();

  if (is_facility(command)) {
    call_facility(label, command, args_json, reply_fn);
  } else {
    app::dispatch_or_reject(app::Invocation{label, command, args_json, std::move(reply_fn)});
  }
  return TRUE;
}

}  // namespace

std::string reply_json(const json& id, bool ok, const std::string& value_json) {
  std::string out = "{\"id\":";
  out += id.dump();
  out += ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
  out += value_json.empty() ? "null" : value_json;
  out += '}';
  return out;
}

void attach_ipc_bridge(WebKitWebView* view, const std::string& label) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kMessageHandlerName;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), g_strdup(label.c_str()),
      +[](gpointer data, GClosure*) { g_free(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kMessageHandlerName, nullptr);
}

}  // namespace korvane::shell
