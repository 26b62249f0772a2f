#pragma once
// Applying one commit onto the checked-out branch, and proposing the next free story id
// ("KORV-0043") from the ids already used in branch names and backlog file names.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::cherry_pick_ops {

inline constexpr std::chrono::minutes kCherryPickTimeout{5};

// Cherry-picks the commit `commit` names (resolved to its full id first; see
// commit_resolve for the refusals). No editor can open: git keeps the commit's message. A
// pick that would commit nothing (the branch already holds the change) is ended at once,
// leaving the branch as it was, and fails "Nothing to cherry-pick: the changes of {commit}
// are already on this branch". Any other failed run keeps the kind and message the runner
// gave it; whether it stopped on conflicts is the caller's question.
GitResult<void> cherry_pick(const GitBackend& backend, const std::string& commit);

// The story numbers in `text`, in order: the digits directly after each "KORV-" (exact
// case), when there are any and they fit 32 bits. "KORV-12-KORV-7" gives 12 and 7.
std::vector<std::uint32_t> extract_korv_ids(std::string_view text);

// "KORV-" and `number`, zero-padded to at least four digits.
std::string format_story_id(std::uint64_t number);

// The next story id: one above the largest number found in the local branch names and in
// the entry names of docs/backlog/stories and docs/backlog/stories/implemented under the
// work tree (folders that are missing or unreadable count as empty). Computed in 64 bits,
// so the largest 32-bit number is followed by KORV-4294967296. Fails only when the branch
// listing fails.
GitResult<std::string> next_story_id(const GitBackend& backend);

}  // namespace korvane::cherry_pick_ops
