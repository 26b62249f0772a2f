#pragma once
// The answer of every command that combines histories (merge, rebase, cherry-pick, revert)
// when git stops on conflicts: a successful answer, so the page can go straight to
// resolving files, naming the operation that now waits for continue or abort.
//
// A producer runs its git step like this:
//
//   if (auto busy = refuse_if_in_progress(repo_path)) return unexpected(*busy);
//   auto out = merge_ops::merge(*backend, branch, merge_ops::MergeStrategy::MergeCommit);
//   if (!out) return conflict_or_error(repo_path, ConflictOperation::Merge,
//                                      CommandError::from_git_error(out.error()));
//
// The refusal comes first because afterwards every unmerged path counts as this
// operation's conflict: paths left by an earlier operation would be reported under the
// wrong name and the page would continue or abort the wrong thing.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/error.hpp"
#include "core/base/result.hpp"

namespace korvane::app {

// One unmerged path. `file` is the path as it is on disk, relative to the top of the work
// tree (never git's quoted form); `status` is one of "AA", "AU", "DD", "DU", "UA", "UD",
// "UU".
struct ConflictEntry {
  std::string file;
  std::string status;
};

enum class ConflictOperation { Merge, Rebase, CherryPick, Revert };

// "merge", "rebase", "cherry-pick", "revert": the name continue and abort go by.
const char* operation_name(ConflictOperation op);
// "Merge conflicts detected", "Rebase conflicts detected", ...
const char* conflict_message(ConflictOperation op);

struct ConflictResult {
  ConflictOperation operation = ConflictOperation::Merge;
  std::vector<ConflictEntry> conflicts;  // never empty when answered
};

// {"file", "status"}.
nlohmann::json to_json(const ConflictEntry& entry);
// {"conflicts", "message", "operation", "success": false}.
nlohmann::json to_json(const ConflictResult& result);

// The unmerged paths of the work tree at `repo_path`, in git's order; empty when git fails.
std::vector<ConflictEntry> list_conflicts(std::string_view repo_path);

// IN_PROGRESS_OP (CommandError::in_progress) when a merge, cherry-pick, revert, rebase or
// bisect is under way, or when unmerged paths are left without one (a conflicting squash
// merge or stash pop; named "merge"). None when a new operation may start.
std::optional<CommandError> refuse_if_in_progress(std::string_view repo_path);

// After the producer's git step failed with `error`: the ConflictResult JSON when the work
// tree now has unmerged paths, else `error` itself. git's message is never read.
Expected<nlohmann::json, CommandError> conflict_or_error(std::string_view repo_path,
                                                         ConflictOperation op, CommandError error);

}  // namespace korvane::app
