/*
 * Exposes the debug log to the page: switching logging on or off, finding the log file, clearing
 * it and appending a line. Handlers read their arguments, pass them to the `debug` functions and
 * turn a failure message into a command error. `isDev` is required by every command and selects
 * the log to use.
 */
#include "app/commands/debug_log.hpp"

#include <nlohmann/json.hpp>

#include "core/debug.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

// The path as text, with invalid UTF-8 replaced rather than refused.
json path_text(const std::filesystem::path& path) {
  // Serialising with the replace handler and parsing back yields a JSON string that is valid
  // UTF-8; the raw path could make a later dump throw.
  return json::parse(json(path.string()).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

void register_debug_log_commands(Registry& registry) {
  registry.add_async("set_debug_logging", [](const Args& args) -> CommandResult {
    auto enabled = args.required<bool>("enabled");
    if (!enabled) return unexpected(enabled.error());
    auto is_dev = args.required<bool>("isDev");
    if (!is_dev) return unexpected(is_dev.error());
    // Both arguments are read before either setting changes, so a bad `isDev` leaves logging as it
    // was.
    debug::set_enabled(*enabled);
    debug::set_dev(*is_dev);
    return json(nullptr);
  });

  registry.add_async("get_debug_log_path", [](const Args& args) -> CommandResult {
    auto is_dev = args.required<bool>("isDev");
    if (!is_dev) return unexpected(is_dev.error());
    return path_text(debug::log_file_path(*is_dev));
  });

  registry.add_async("clear_debug_log", [](const Args& args) -> CommandResult {
    auto is_dev = args.required<bool>("isDev");
    if (!is_dev) return unexpected(is_dev.error());
    auto cleared = debug::clear_log(*is_dev);
    if (!cleared) return unexpected(CommandError::from_message(cleared.error()));
    return json(nullptr);
  });

  registry.add_async("append_debug_log", [](const Args& args) -> CommandResult {
    auto line = args.required<std::string>("line");
    if (!line) return unexpected(line.error());
    auto is_dev = args.required<bool>("isDev");
    if (!is_dev) return unexpected(is_dev.error());
    auto appended = debug::append_line_to(*line, *is_dev);
    if (!appended) return unexpected(CommandError::from_message(appended.error()));
    return json(nullptr);
  });
}

}  // namespace korvane::app::commands
