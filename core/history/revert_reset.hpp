#pragma once
// Undoing commits (revert, reset) and the small history questions the log asks before it
// offers them: is this a merge, how many commits lie between two points, which files does
// git track.
//
// Every revision a caller passes is first resolved to the full id of the commit it names
// (commit_resolve::resolve_commit); only that id reaches the git step, so a text such as "--output=x" or
// "-D" is an unknown revision, never an option.
//
// Failures of the git steps come back as the runner reports them: its message ("git
// failed: " and git's words) with the kind those words name, Failed when they name none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"
#include "core/timemachine/restore.hpp"

namespace korvane::revert_reset {

// Reverts `commit_id` (a full id) with a commit of git's usual message; `parent` picks the
// mainline of a merge. Never waits for an editor. A revert that stopped on conflicts fails
// and leaves git's revert in progress; whether it did is the caller's question.
GitResult<void> revert(const GitBackend& backend, const std::string& commit_id,
                       std::optional<std::uint32_t> parent);

// "soft", "mixed" and "hard", compared exactly; any other text (the empty text, "Hard",
// "keep") names no mode. A reset is destructive: a mistyped mode must not quietly become
// another one.
std::optional<ResetMode> reset_mode(std::string_view text);

// Untracked and ignored files a hard reset to `commit_id` (a full id) would write over:
// those at paths the commit tracks and the index does not (git takes them as expendable and
// replaces them without a word). The first `limit` by path, and how many there are in all.
// One listing of the commit's tree and one of the index, whatever their size: no git run
// per file.
struct Overwrites {
  std::vector<restore::ReplacedFile> files;
  std::size_t total = 0;
};
GitResult<Overwrites> hard_reset_overwrites(const GitBackend& backend,
                                            const std::string& commit_id, std::size_t limit);

// What a hard reset does when it would write over such files.
enum class Overwritten {
  // Refuse, changing nothing: kind DirtyWorkTree, the message naming the files.
  Refuse,
  // Put them into a stash entry of their own (kOverwrittenStashMessage), as the time
  // machine's restore keeps ignored files, and reset. The entry stays: the commit's version
  // now sits at those paths.
  Stash,
};
inline constexpr std::string_view kOverwrittenStashMessage = "Reset auto-stash (files the reset replaced)";

struct ResetOutcome {
  // The files put into the stash, sorted; empty when there were none.
  std::vector<std::string> stashed;
  // Where they went, one sentence; empty when nothing was stashed.
  std::string note;
};

// Moves HEAD (and, by `mode`, the index and work tree) to `commit_id`, a full id. Soft and
// mixed resets leave the work tree alone, so `overwritten` counts only for a hard one.
// A reset that fails after the stash gives the files back (when it cannot, the message ends
// in "; your files are in the stash").
GitResult<ResetOutcome> reset(const GitBackend& backend, const std::string& commit_id,
                              ResetMode mode, Overwritten overwritten = Overwritten::Refuse);

// Whether the commit `rev` names has two or more parents. Only the commit's header is
// read, so a message line starting "parent " counts for nothing; an annotated tag answers
// for its commit. A revision naming a tree or a blob answers false; one that names nothing
// is refused as commit_resolve::resolve_commit refuses it.
GitResult<bool> is_merge_commit(const GitBackend& backend, const std::string& rev);

// Commits reachable from `to` and not from `from`. A count git prints that does not read
// as a 32-bit number fails with Other "Failed to parse count: {reason}".
GitResult<std::uint32_t> count_commits_between(const GitBackend& backend, const std::string& from,
                                               const std::string& to);

// Whether resetting to `target` would take away a commit the upstream already holds: true
// when some commit of `target`..HEAD is reachable from the current branch's upstream (the
// two counts of that range, with and without the upstream's commits, differ). Without a
// target, whether HEAD itself is there. False when HEAD is detached or unborn, when the
// branch has no upstream, or when the upstream's ref is gone. A target that names no
// commit is refused as commit_resolve::resolve_commit refuses it.
GitResult<bool> is_last_commit_pushed(const GitBackend& backend,
                                      const std::optional<std::string>& target);

// The number in `text` (white space around it ignored, one leading "+" allowed), or a Parse
// failure saying why it is none: "cannot parse integer from empty string", "invalid digit
// found in string", "number too large to fit in target type".
Expected<std::uint32_t, ServiceError> parse_count(std::string_view text);

// Every path in the index, in git's order, as the bytes on disk (never git's quoted form).
GitResult<std::vector<std::string>> list_tracked_files(const GitBackend& backend);

// The number of "parent" lines in the header of a raw commit object (what "cat-file
// commit" prints): the lines before the first empty line.
std::size_t header_parent_count(std::string_view raw_commit);

}  // namespace korvane::revert_reset
