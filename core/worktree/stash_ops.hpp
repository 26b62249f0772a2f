#pragma once
// git's stash beyond the backend's own operations: a push of the staged changes only, an
// outcome that says whether anything was saved, and renaming an entry (git has no rename:
// the list is stored again under a plan that survives a failure half-way).
//
// Failures carry the kind their message reads as (GitError::from_message): the stash
// commands have always reported them by their text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::stash_ops {

// The stash list, newest first; empty when it cannot be read.
std::vector<StashEntry> list(const GitBackend& backend);

struct CreateOutcome {
  // False when git had no local changes to save (it answers that with success).
  bool saved = false;
  // The new entry, when the list shows it.
  std::optional<StashEntry> entry;
};

// Stashes the local changes (the untracked files too with `include_untracked`), or only
// the staged ones with `staged_only`. An empty message lets git write its own.
GitResult<CreateOutcome> create(const GitBackend& backend, const std::string& message,
                                bool include_untracked, bool staged_only);

// Applies entry `index`, and drops it after a clean apply with `pop`.
GitResult<void> apply(const GitBackend& backend, std::uint64_t index, bool pop);
GitResult<void> drop(const GitBackend& backend, std::uint64_t index);

// Gives entry `index` (named `stash_ref` in messages) the message `new_message`. First
// finishes a rename that stopped half-way; when that brought entries back, the numbers the
// caller knows are stale and nothing is renamed (a failure that says so).
GitResult<void> rename(const GitBackend& backend, std::string_view repo_path,
                       const std::string& stash_ref, std::uint64_t index,
                       const std::string& new_message);

// Where a rename keeps the list it is rebuilding until every entry is stored again.
std::filesystem::path rename_plan_path(std::string_view repo_path);

}  // namespace korvane::stash_ops
