/*
 * Decides from the work tree's unmerged paths whether an operation may start, and how one that
 * failed is answered. The list is read anew through commands::get_conflict_list at each step and
 * nothing is kept between calls, so the refusal must run before the git step and the conversion
 * after it.
 */
#include "app/wire/conflict_result.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "app/commands/shared.hpp"

namespace korvane::app {

using nlohmann::json;

const char* operation_name(ConflictOperation op) {
  switch (op) {
    case ConflictOperation::Merge: return "merge";
    case ConflictOperation::Rebase: return "rebase";
    case ConflictOperation::CherryPick: return "cherry-pick";
    case ConflictOperation::Revert: return "revert";
  }
  // Reached only by a value outside the enumerators; it keeps such a value from running off the
  // end of the function.
  return "merge";
}

const char* conflict_message(ConflictOperation op) {
  switch (op) {
    case ConflictOperation::Merge: return "Merge conflicts detected";
    case ConflictOperation::Rebase: return "Rebase conflicts detected";
    case ConflictOperation::CherryPick: return "Cherry-pick conflicts detected";
    case ConflictOperation::Revert: return "Revert conflicts detected";
  }
  return "Merge conflicts detected";
}

json to_json(const ConflictEntry& entry) {
  return json{{"file", entry.file}, {"status", entry.status}};
}

json to_json(const ConflictResult& result) {
  json conflicts = json::array();
  for (const auto& entry : result.conflicts) conflicts.push_back(to_json(entry));
  return json{{"conflicts", std::move(conflicts)},
              {"message", conflict_message(result.operation)},
              {"operation", operation_name(result.operation)},
              {"success", false}};
}

std::vector<ConflictEntry> list_conflicts(std::string_view repo_path) {
  std::vector<ConflictEntry> out;
  for (const auto& entry : commands::get_conflict_list(repo_path)) {
    // A missing key or a value that is not a string makes nlohmann throw here.
    out.push_back({entry.at("file").get<std::string>(), entry.at("status").get<std::string>()});
  }
  return out;
}

std::optional<CommandError> refuse_if_in_progress(std::string_view repo_path) {
  // Asked first so that a rebase stopped on conflicts is refused under its own name, not as the
  // "merge" fallback below.
  if (auto op = commands::detect_in_progress_op(repo_path)) return CommandError::in_progress(*op);
  if (!commands::get_conflict_list(repo_path).empty()) return CommandError::in_progress("merge");
  return std::nullopt;
}

Expected<json, CommandError> conflict_or_error(std::string_view repo_path, ConflictOperation op,
                                               CommandError error) {
  ConflictResult result{op, list_conflicts(repo_path)};
  // With no unmerged paths the step failed for some other reason, so the caller's error goes back
  // unchanged.
  if (result.conflicts.empty()) return unexpected(std::move(error));
  return to_json(result);
}

}  // namespace korvane::app
