#pragma once
// Appending patterns to an ignore file: the repository's top-level .gitignore or the global
// ignore file that git reads. Existing lines are never rewritten or reordered, and a pattern
// the file already holds (compared trimmed) is not written again.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::ignore_entries {

// The global ignore file git reads: core.excludesFile from the global configuration ("~"
// expanded by git, a relative value taken below the repository's work tree), else
// $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore. Fails with "Cannot determine home
// directory" when the default needs a home that cannot be found.
GitResult<std::filesystem::path> global_ignore_file(const GitBackend& backend);

// Appends the trimmed, non-empty entries that are not lines of `file` yet, in their order,
// each on a line of its own, creating the file and its directories when missing. Answers
// how many lines were appended (0: the file is left untouched). An entry holding a line
// break would add patterns of its own: the call is refused before anything is written.
// Failures are Other errors with the texts "Failed to create directory: {}", "Failed to
// open .gitignore: {}" and "Failed to write .gitignore: {}".
GitResult<std::size_t> append(const std::filesystem::path& file,
                              const std::vector<std::string>& entries);

}  // namespace korvane::ignore_entries
