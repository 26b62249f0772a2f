#pragma once
// The self-update facility behind both shells: "updater:check" and
// "updater:download_and_install". The shells check the calling window's grant, say where
// the service, key and executable are, and deliver the answer and the progress events; the
// work runs on the network pool.
//
// updater:check                {}     {id, version, currentVersion, notes, date} | null
// updater:download_and_install {id}   null, after the update was installed
//
// `id` names an update an earlier check of this process returned. While the download runs,
// the calling window gets "update-download-progress" events {id, event: "Started",
// contentLength}, {id, event: "Progress", chunkLength} and {id, event: "Finished"}. A
// failure answers a JSON string: why nothing was installed.

#include <functional>
#include <string>

#include "app/dispatch/ipc.hpp"
#include "core/platform/self_update.hpp"

namespace korvane::app::updates {

inline constexpr const char* kProgressEvent = "update-download-progress";

// Delivers an event to the window that made the call.
using EmitFn = std::function<void(const std::string& event, const std::string& payload_json)>;

void check(self_update::Settings settings, ReplyFn reply);
void download_and_install(self_update::Settings settings, const std::string& args_json,
                          EmitFn emit, ReplyFn reply);

}  // namespace korvane::app::updates
