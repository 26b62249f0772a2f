/*
 * Carries work and events between the command layer and the running servers. Posted closures wait
 * in a queue under a mutex; one thread per loop runs them in order with the mutex released, so a
 * task may post again. Events skip that queue: the emitting thread builds one text frame and hands
 * it to the attached servers' streams.
 */
#include "shell/serve_bridge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/debug.hpp"
#include "shell/serve_impl.hpp"

namespace korvane::shell::detail {

namespace {

// SSE frames end at a line break, so a payload must not carry one. Raw line breaks can only
// be whitespace between JSON tokens (inside strings they are escaped), so a blank keeps the
// JSON equal.
std::string sse_frame(const std::string& event, const std::string& payload_json) {
  // An empty payload becomes null so the frame stays valid JSON: event tick with no payload gives
  // {"event":"tick","payload":null}.
  std::string payload = payload_json.empty() ? std::string("null") : payload_json;
  std::replace(payload.begin(), payload.end(), '\n', ' ');
  std::replace(payload.begin(), payload.end(), '\r', ' ');
  // Invalid UTF-8 in the name is replaced; the default handler would throw.
  const std::string name =
      nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "data: {\"event\":" + name + ",\"payload\":" + payload + "}\n\n";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MainLoop

void MainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

void MainLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_one();
  // A task may call stop on the loop's own thread, which cannot join itself; the loop then ends
  // once that task returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void MainLoop::run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      // Tested before the queue is looked at, so a stop leaves waiting tasks unrun.
      if (stopped_) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      fn();
    } catch (const std::exception& e) {
      debug::breadcrumb("browser", std::string("main-loop task failed: ") + e.what());
    } catch (...) {
      debug::breadcrumb("browser", "main-loop task failed");
    }
  }
  // Dropped outside the lock: destroying a task may release what it captured (replies).
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

// ---------------------------------------------------------------------------------------
// BrowserShell

BrowserShell& BrowserShell::instance() {
  static BrowserShell* shell = new BrowserShell();  // outlives every detached task
  return *shell;
}

void BrowserShell::attach(BrowserServer::Impl* server) {
  std::lock_guard lock(mutex_);
  servers_.push_back(server);
}

void BrowserShell::detach(BrowserServer::Impl* server) {
  std::lock_guard lock(mutex_);
  std::erase(servers_, server);
}

void BrowserShell::run_on_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // With several servers attached, the one attached earliest gets the work.
  if (!servers_.empty()) servers_.front()->loop->post(std::move(fn));
}

void BrowserShell::reload_webview(const std::string& window_label) {
  emit("webview-reload-requested", nlohmann::json{{"window", window_label}}.dump());
}

void BrowserShell::emit(const std::string& event, const std::string& payload_json) {
  emit_to({}, event, payload_json);
}

void BrowserShell::emit_to(const std::string& target, const std::string& event,
                           const std::string& payload_json) {
  const std::string frame = sse_frame(event, payload_json);
  // Held through the broadcast so that no server can finish detaching while its streams are in
  // use; the server's lock and then each stream's are taken inside it.
  std::lock_guard lock(mutex_);
  for (BrowserServer::Impl* s : servers_) s->broadcast(frame, target);
}

}  // namespace korvane::shell::detail
