#pragma once
// The OS-information facility ("os:arch", "os:locale"…) and the self-update facility
// ("updater:check", "updater:download_and_install"), answered alike by the desktop window
// and by browser mode once the calling window's grant was checked.

#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/ipc.hpp"
#include "app/services/updates.hpp"

namespace korvane::shell {

// The JSON answer of an "os:…" facility call, or nullopt for a name that is none of them.
std::optional<std::string> os_info_answer(std::string_view command);

bool is_updater_call(std::string_view command);
// Runs an "updater:…" call; `emit` delivers the progress events to the calling window.
// Answers `reply` once, from a pool thread.
void call_updater(std::string_view command, const std::string& args_json,
                  app::updates::EmitFn emit, const app::ReplyFn& reply);

}  // namespace korvane::shell
