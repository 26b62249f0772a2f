#pragma once
// `load_workspaces`, `save_workspaces`: the user interface's list of workspaces, kept in
// ~/.korvane/workspaces.json. The document belongs to the user interface; it is stored as
// handed over and given back as read (objects come back with their keys sorted).

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "core/base/result.hpp"

namespace korvane::app::commands {

// The stored value; an empty array when there is no file. A file that cannot be read or
// parsed is an error ("Failed to read workspaces: {}", "Failed to parse workspaces: {}"),
// never an empty list: the user's workspaces must not silently disappear.
Expected<nlohmann::json, CommandError> load_workspaces();

// Writes `value` pretty-printed (two-space indent, no final line feed). The file is
// replaced by a rename, so it holds either the old or the new document, never a part.
Expected<void, CommandError> save_workspaces(const nlohmann::json& value);

void register_workspace_commands(Registry& registry);

}  // namespace korvane::app::commands
