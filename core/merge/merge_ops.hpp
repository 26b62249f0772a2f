#pragma once
// Bringing another branch into the current one (merge, rebase, a preview of a merge) and
// finishing or abandoning an operation git stopped half-way (continue, abort).
//
// Every step that can move a ref runs through the backend, so the backend forgets what it
// cached about refs. A step never waits for an editor: there is no terminal, so git keeps
// the message it prepared.
//
// Failures: a step git refuses comes back with the kind the runner gave it (Failed, or what
// git's words name) and the runner's message ("git failed: " and git's words). Whether a failed merge or rebase left
// conflicts is the caller's question (the work tree's unmerged paths), never git's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::merge_ops {

enum class MergeStrategy {
  Squash,           // "merge --squash": nothing committed, the result left staged
  FastForwardOnly,  // "merge --ff-only"
  MergeCommit,      // "merge --no-ff": always a merge commit
};

// "squash", "ff-only" and "no-ff", compared exactly; none for any other text (the empty
// text, "Squash"), which is no strategy the page offers.
std::optional<MergeStrategy> merge_strategy(std::string_view text);

// Merges `branch` (any revision git accepts; never read as an option) into HEAD. Answers
// git's standard output, trimmed, as bytes.
GitResult<std::string> merge(const GitBackend& backend, const std::string& branch,
                             MergeStrategy strategy);

// Rebases the current branch onto `onto`; git's standard output, trimmed, as bytes.
GitResult<std::string> rebase(const GitBackend& backend, const std::string& onto);

struct MergePreview {
  // The branch checked out as git names it (bytes); empty on a detached HEAD.
  std::string current_branch;
  // Commits reachable from the source and not from HEAD (0 when git's count is unreadable).
  std::uint64_t commit_count = 0;
  // The merge base is HEAD's commit: the merge could fast-forward.
  bool can_fast_forward = false;
  friend bool operator==(const MergePreview&, const MergePreview&) = default;
};

// What merging `branch` into HEAD would bring. Fails when the two have no merge base.
GitResult<MergePreview> preview_merge(const GitBackend& backend, const std::string& branch);

enum class Finish { Continue, Abort };

// Runs the step that continues or aborts `operation` ("merge", "rebase", "cherry-pick",
// "revert", "bisect", as detect_in_progress_op names it): "commit --no-edit" for a merge,
// "<op> --continue" / "<op> --abort" for the others, "bisect reset" to end a bisect. An
// operation without such a step (none, or continuing a bisect) fails with
// GitErrorKind::InProgress "No operation in progress" and runs nothing. A rebase that will not
// go on for a reason resolving conflicts cannot clear fails with that GitErrorReason.
GitResult<void> finish_operation(const GitBackend& backend, std::string_view operation,
                                 Finish finish);

}  // namespace korvane::merge_ops
