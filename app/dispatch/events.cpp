#include "app/dispatch/events.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

namespace korvane::app {

namespace {

std::atomic<ShellControl*> g_control{nullptr};
std::atomic<EventSink*> g_sink{nullptr};

}  // namespace

void install_shell(ShellControl* control, EventSink* sink) {
  g_control.store(control);
  g_sink.store(sink);
}

void emit_json(const std::string& event, const std::string& payload_json) {
  EventSink* sink = g_sink.load();
  if (!sink) return;
  try {
    sink->emit(event, payload_json);
  } catch (...) {
    // Events are best effort; a sink that fails must not take its caller down.
  }
}

void emit(const std::string& event, const nlohmann::json& payload) {
  if (!g_sink.load()) return;
  emit_json(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ShellControl* shell() { return g_control.load(); }

EventSink* event_sink() { return g_sink.load(); }

}  // namespace korvane::app
