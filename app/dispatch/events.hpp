#pragma once
// Where the command layer sends events and asks the shell for window and menu work. The
// running shell installs its EventSink and ShellControl once at start (browser mode installs
// its own); before that, and in tests without a shell, emitting is a no-op and shell() is
// nullptr.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/dispatch/ipc.hpp"

namespace korvane::app {

// Either may be nullptr. The objects must outlive every later emit()/shell() use (in
// practice: they live until the process ends). Call before the first invocation.
void install_shell(ShellControl* control, EventSink* sink);

// Sends `event` with `payload` to every page. Callable from any thread: the sink's emit is
// therefore called from any thread too, and must hand the delivery to its main thread.
// No-op when no sink is installed; a failing sink is ignored.
void emit(const std::string& event, const nlohmann::json& payload);
// The same with the payload already as JSON text.
void emit_json(const std::string& event, const std::string& payload_json);

// The installed ShellControl, or nullptr. Its methods other than run_on_main must be called
// on the shell's main thread.
ShellControl* shell();
EventSink* event_sink();

}  // namespace korvane::app
