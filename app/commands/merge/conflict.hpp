#pragma once
// An operation stopped on conflicts and the files it left: `check_operation_state`,
// `get_operation_sides` (who is merged into what, by name),
// `continue_operation`, `abort_operation`, `get_conflict_files`, `get_conflict_versions`,
// `resolve_conflict`, `write_resolved`, and the merge editor's own saved progress
// (`load_merge_state`, `save_merge_state`, `delete_merge_state`, kept as merge-state.json
// in the repository's data directory).
//
// The shared answer of a command that stops on conflicts is in app/wire/conflict_result.hpp.

#include "app/commands/error.hpp"

namespace korvane {
class GitError;
}  // namespace korvane

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_conflict_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_conflict_commands(Registry& registry, RepoPool& pool);

// A failed continue of a rebase: git's failure as any other, and for a rebase that cannot go
// on for a reason other than conflicts that reason beside, by which the page picks its advice.
CommandError continue_rebase_failure(const GitError& error);

}  // namespace korvane::app::commands
