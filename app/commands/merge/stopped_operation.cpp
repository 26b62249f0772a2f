/*
 * Decides whether a failed step is answered as a conflict, by comparing the operation found in the
 * repository with the one attempted.
 */
#include "app/commands/merge/stopped_operation.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"

namespace korvane::app::commands {

Expected<nlohmann::json, CommandError> conflict_if_stopped(std::string_view repo_path,
                                                           ConflictOperation op,
                                                           CommandError error) {
  // A rebase found while op is a cherry-pick returns the error unchanged.
  if (detect_in_progress_op(repo_path) != operation_name(op)) return unexpected(std::move(error));
  return conflict_or_error(repo_path, op, std::move(error));
}

}  // namespace korvane::app::commands
