/*
 * Loads and saves the page's list of workspaces through two commands. A load goes straight from
 * the config directory to the parsed json. A save first passes through a shape check in the
 * command handler, and only a value without a fault is turned into text and written.
 * `save_workspaces` itself does not check the shape, so another caller has to do that first.
 */
#include "app/commands/settings/workspace.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "core/settings/workspaces.hpp"

namespace korvane::app::commands {

using nlohmann::json;

namespace {

std::string found_instead(const json& value, std::string_view expected) {
  return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

// Why `value` is not the page's list of workspaces; empty when it is. The file is shared by
// every window and read back at start-up, so a value another shape would take the place of
// the user's workspaces for good. Records written before tabs carried labels hold only
// `repoPaths`, and they stay readable.
std::string workspace_list_fault(const json& value) {
  // The walk stops at the first fault and names its place by a zero-based index: a number as the
  // `name` of the second record gives a text starting "workspace 1: `name`: invalid type: ".
  if (!value.is_array()) return found_instead(value, "a list of workspaces");
  for (std::size_t i = 0; i < value.size(); ++i) {
    const json& ws = value[i];
    const std::string at = "workspace " + std::to_string(i) + ": ";
    if (!ws.is_object()) return at + found_instead(ws, "a workspace object");
    for (const char* key : {"id", "name"}) {
      const auto it = ws.find(key);
      if (it == ws.end()) return at + "missing `" + key + "`";
      if (!it->is_string()) return at + "`" + key + "`: " + found_instead(*it, "a string");
    }
    // Both times may be left out, but a key that is present must hold a string, so an explicit
    // null is refused.
    for (const char* key : {"createdAt", "updatedAt"}) {
      const auto it = ws.find(key);
      if (it != ws.end() && !it->is_string()) {
        return at + "`" + key + "`: " + found_instead(*it, "a string");
      }
    }
    // Parsed text stores 3 as unsigned, while json built from a signed C++ integer stores it as
    // signed, so both forms are tested. With that, 3 passes either way, -1 fails the sign test,
    // and 2.0 is a float and fails both.
    if (const auto it = ws.find("activeIndex");
        it != ws.end() && !it->is_number_unsigned() &&
        !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      return at + "`activeIndex`: " + found_instead(*it, "a non-negative integer");
    }
    const auto tabs = ws.find("tabs");
    const auto paths = ws.find("repoPaths");
    // `tabs` takes precedence: when a record has both keys, only `tabs` is looked at. An empty
    // list passes in either form, but a record with neither key is refused.
    if (tabs != ws.end()) {
      if (!tabs->is_array()) return at + "`tabs`: " + found_instead(*tabs, "a list of tabs");
      for (const json& tab : *tabs) {
        if (!tab.is_object()) return at + "`tabs`: " + found_instead(tab, "a tab object");
        const auto path = tab.find("repoPath");
        if (path == tab.end() || !path->is_string()) return at + "a tab without a `repoPath` string";
        const auto label = tab.find("customLabel");
        if (label != tab.end() && !label->is_string()) {
          return at + "`customLabel`: " + found_instead(*label, "a string");
        }
      }
    } else if (paths != ws.end()) {
      if (!paths->is_array()) return at + "`repoPaths`: " + found_instead(*paths, "a list of paths");
      for (const json& path : *paths) {
        if (!path.is_string()) return at + "`repoPaths`: " + found_instead(path, "a string");
      }
    } else {
      return at + "missing `tabs`";
    }
  }
  return {};
}

}  // namespace

Expected<json, CommandError> load_workspaces() {
  auto dir = korvane_config_dir();
  if (!dir) return unexpected(std::move(dir).error());
  auto saved = workspaces::load(*dir);
  if (!saved) return unexpected(CommandError::from_service_error(std::move(saved).error()));
  return std::move(*saved);
}

Expected<void, CommandError> save_workspaces(const json& value) {
  auto dir = korvane_config_dir();
  if (!dir) return unexpected(std::move(dir).error());
  std::string text;
  // `dump` throws on a string that is not valid UTF-8. It runs before `workspaces::save`, so such
  // a value ends here as a serialization error and nothing is written.
  try {
    text = value.dump(2);
  } catch (const json::exception& e) {
    return unexpected(CommandError::serialization(e.what()));
  }
  auto saved = workspaces::save(*dir, text);
  if (!saved) return unexpected(CommandError::from_service_error(std::move(saved).error()));
  return {};
}
void register_workspace_commands(Registry& registry) {
  registry.add_async("load_workspaces", [](const Args&) -> CommandResult {
    return load_workspaces();
  });

  registry.add_async("save_workspaces", [](const Args& args) -> CommandResult {
    KORVANE_ARG(value, json, "workspaces");
    // An empty text means no fault. Otherwise the refusal is tied to the `workspaces` argument and
    // the saved document is left alone.
    if (auto fault = workspace_list_fault(*value); !fault.empty()) {
      return unexpected(args.refuse("workspaces", fault));
    }
    auto saved = save_workspaces(*value);
    if (!saved) return unexpected(std::move(saved).error());
    return json(nullptr);
  });
}

}  // namespace korvane::app::commands
