#pragma once
// The answer of a history-changing step that failed: the conflict result only when git
// stopped in the middle of this very operation (its own state is there afterwards, e.g.
// CHERRY_PICK_HEAD or the rebase directory) and left unmerged paths; otherwise the step's
// error. A step git refused before starting leaves no state, so the page is never offered
// continue or abort of an operation that does not exist.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/error.hpp"
#include "app/wire/conflict_result.hpp"
#include "core/base/result.hpp"

namespace korvane::app::commands {

Expected<nlohmann::json, CommandError> conflict_if_stopped(std::string_view repo_path,
                                                           ConflictOperation op,
                                                           CommandError error);

}  // namespace korvane::app::commands
