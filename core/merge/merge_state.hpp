#pragma once
// The merge editor's saved state for one repository (choices made so far), kept in the
// repository's data folder under ~/.korvane so a closed editor can resume where it stopped.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::merge_state {

// The saved state; none when nothing is saved.
Expected<std::optional<nlohmann::json>, ServiceError> load(std::string_view repo_path);

// Replaces the saved state with `text` (the editor's JSON, already serialised).
Expected<void, ServiceError> save(std::string_view repo_path, std::string_view text);

// Forgets the saved state; nothing saved is not an error.
Expected<void, ServiceError> remove(std::string_view repo_path);

}  // namespace korvane::merge_state
