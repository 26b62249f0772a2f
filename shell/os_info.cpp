/*
 * Answers questions about the operating system and starts self-update calls, both chosen by a
 * command string. System answers are computed anew at each call and returned as JSON text, while
 * updater results go out through the reply callback. A caller tests the name with is_updater_call
 * before call_updater, which does not check it again.
 */
#include "shell/os_info.hpp"

#include <glib.h>
#include <sys/utsname.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/platform/self_update.hpp"
#include "shell/app_config.hpp"
#include "shell/facilities.hpp"

namespace korvane::shell {

namespace {

using nlohmann::json;

std::string os_version() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    // 11 is the length of "VERSION_ID=". The line VERSION_ID="24.04" leaves 7 characters, and
    // dropping the quotes gives 24.04.
    std::string v = line.substr(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    if (!v.empty()) return v;
  }
  // With no usable VERSION_ID, the kernel release stands in.
  struct utsname u {};
  return uname(&u) == 0 ? u.release : "";
}

std::string os_arch() {
  struct utsname u {};
  return uname(&u) == 0 ? u.machine : "";
}

json os_locale() {
  // GLib lists the names in order of preference; the first that converts to a non-empty tag wins,
  // and if none does the answer is JSON null.
  for (const gchar* const* names = g_get_language_names(); names && *names; ++names) {
    const std::string locale = bcp47_from_posix_locale(*names);
    if (!locale.empty()) return locale;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> os_info_answer(std::string_view command) {
  if (command == "os:arch") return json(os_arch()).dump();
  if (command == "os:exe_extension") return json("").dump();
  if (command == "os:family") return json("unix").dump();
  if (command == "os:locale") return os_locale().dump();
  if (command == "os:platform" || command == "os:type") return json("linux").dump();
  if (command == "os:version") return json(os_version()).dump();
  return std::nullopt;
}

bool is_updater_call(std::string_view command) {
  return command == "updater:check" || command == "updater:download_and_install";
}

void call_updater(std::string_view command, const std::string& args_json,
                  app::updates::EmitFn emit, const app::ReplyFn& reply) {
  const auto& facilities = app_config::facility_settings();
  auto settings = self_update::settings_from_environment(
      facilities.updater_endpoint, facilities.updater_public_key, app_config::identity().version);
  if (!settings) return reply(false, json(settings.error().message).dump());
  // Any name but "updater:check" falls through to the install below.
  if (command == "updater:check") return app::updates::check(std::move(*settings), reply);
  app::updates::download_and_install(std::move(*settings), args_json, std::move(emit), reply);
}

}  // namespace korvane::shell
