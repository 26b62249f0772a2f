#pragma once
// The user's saved workspaces (~/.korvane/workspaces.json): named sets of repositories the
// page defines and reads back as it wrote them.

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::workspaces {

inline constexpr std::string_view kFileName = "workspaces.json";

// The saved value in `dir`; an empty array when nothing was saved yet.
Expected<nlohmann::json, ServiceError> load(const std::filesystem::path& dir);

// Replaces the saved value in `dir` with `text` (the page's JSON, already serialised).
Expected<void, ServiceError> save(const std::filesystem::path& dir, std::string_view text);

}  // namespace korvane::workspaces
