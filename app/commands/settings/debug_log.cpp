/*
 * Registers four commands that let the page switch debug logging, find the log file, clear it and
 * append a line to it. The handlers keep no state of their own: each reads its arguments and calls
 * `debug::` directly. Whoever calls with `isDev` chooses which log is meant.
 */
#include "app/commands/settings/debug_log.hpp"

#include <nlohmann/json.hpp>

#include "core/base/debug.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// The path as text, with invalid UTF-8 replaced rather than refused.
json path_text(const std::filesystem::path& path) {
  // The dump writes U+FFFD in place of bad bytes, and the parse turns that text back into a json
  // string. Left as it was, such a string would make a later default `dump` throw.
  return json::parse(json(path.string()).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

void register_debug_log_commands(Registry& registry) {
  registry.add_async("set_debug_logging", [](const Args& args) -> CommandResult {
    KORVANE_ARG(enabled, bool, "enabled");
    KORVANE_ARG(is_dev, bool, "isDev");
    // Both arguments are read before the first setter runs.
    debug::set_enabled(*enabled);
    debug::set_dev(*is_dev);
    return json(nullptr);
  });

  registry.add_async("get_debug_log_path", [](const Args& args) -> CommandResult {
    KORVANE_ARG(is_dev, bool, "isDev");
    return path_text(debug::log_file_path(*is_dev));
  });

  registry.add_async("clear_debug_log", [](const Args& args) -> CommandResult {
    KORVANE_ARG(is_dev, bool, "isDev");
    auto cleared = debug::clear_log(*is_dev);
    if (!cleared) return unexpected(CommandError::from_service_error(std::move(cleared).error()));
    return json(nullptr);
  });

  registry.add_async("append_debug_log", [](const Args& args) -> CommandResult {
    KORVANE_ARG(line, std::string, "line");
    KORVANE_ARG(is_dev, bool, "isDev");
    auto appended = debug::append_line_to(*line, *is_dev);
    if (!appended) {
      return unexpected(CommandError::from_service_error(std::move(appended).error()));
    }
    return json(nullptr);
  });
}

}  // namespace korvane::app::commands
