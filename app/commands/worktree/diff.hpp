#pragma once
// `get_file_diff`: the diff of one file for the diff viewer, of a commit, of the index
// against HEAD, or of the work tree against the index: the raw text with the outline of its
// hunks (app/wire/diff_parser.hpp), from which the page builds its rows.

#include "core/worktree/file_diff.hpp"

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers get_file_diff, taking repositories from the process-wide pool.
void register_diff_commands(Registry& registry);
// The same with another pool (tests); `pool` must outlive `registry`.
void register_diff_commands(Registry& registry, RepoPool& pool);

// The diff texts' helpers, where the tests of the command reach them.
using file_diff::extract_diff_section;
using file_diff::synthetic_new_file_diff;

}  // namespace korvane::app::commands
