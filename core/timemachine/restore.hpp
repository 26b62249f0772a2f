#pragma once
// Going back to an earlier commit: how risky it is (the safety report), what a restore
// would do (the preview) and the restore itself (stash, hard reset or checkout, pop, one
// event in the time-machine log).
//
// Going back to before a step that switched branches checks out the branch the step left
// (`switch_to`, when it names a branch other than the current one): resetting the current
// branch to the other branch's commit would take the current branch's own commits off it.
// When that branch is gone (or the step left a detached HEAD), HEAD is detached at the
// target instead. Neither moves any branch.
//
// The target comes from the page. It is refused when git could read it as an option and
// resolved to the full id of its commit before anything else runs; the log, the pushed
// test and the reset use that id only, so an abbreviated or symbolic target means the same
// commit at every step. The texts that only echo the request (`target`) keep it as sent.
//
// Refusals, kind BranchNotFound with the text as the message: "Invalid revision: {}" (an
// empty target, one starting with "-" or holding a line break; no git run at all) and
// "unknown revision: {}" (git cannot resolve it to a commit; nothing else runs).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::git {
class Command;
struct RunOptions;
}  // namespace korvane::git

namespace korvane::restore {

// The stash message of the work a restore puts aside.
inline constexpr std::string_view kAutoStashMessage = "Time Machine auto-stash";
// The stash message of the ignored files a restore replaces, kept in an entry of their own:
// the work's entry never takes ignored files (a build tree can be huge).
inline constexpr std::string_view kIgnoredStashMessage = "Time Machine auto-stash (ignored files)";
// The names a reason lists; the report's list holds them all.
inline constexpr std::size_t kReplacedNamesCap = 10;
// The commits after the target that a report lists; the count covers all of them, so a
// target far back in a long history answers quickly and stays small.
inline constexpr std::size_t kCommitsAfterCap = 100;

// How a restore gets to the state before a step.
enum class Move {
  Reset,   // the checked-out branch (or a detached HEAD) is reset to the target
  Switch,  // the branch the step left is checked out again
  Detach,  // HEAD is detached at the target
};

struct Plan {
  Move move = Move::Reset;
  std::string branch;       // Switch: the branch checked out again
  std::string destination;  // the id HEAD ends at: that branch's tip for Switch, else the target
};

enum class Level { Safe, Warning, Dangerous };
const char* to_string(Level level);

struct Reason {
  Level level = Level::Safe;
  std::string message;
};

struct CommitAfter {
  std::string hash;
  std::string short_hash;
  std::string message;
  std::string author;
  std::string date;  // git's relative text, "3 hours ago"
};

// A file the index does not track now, at a path the target tracks (or inside a directory
// at such a path): the hard reset writes the target's version over it, or removes it with
// its directory, since git counts untracked and ignored files as expendable.
struct ReplacedFile {
  std::string path;  // relative to the top of the work tree, as git lists it
  bool ignored = false;
  bool operator==(const ReplacedFile&) const = default;
};

struct SafetyReport {
  std::string target;       // as sent
  std::string target_id;    // the full id it resolved to
  Plan plan;
  std::string current_head;
  std::string branch;       // "HEAD" when detached, empty when unreadable
  // The commits that leave what the restore moves (destination..HEAD): none when a switch
  // or a detach leaves every branch where it is.
  std::vector<CommitAfter> commits_after;  // newest first, at most kCommitsAfterCap
  std::uint64_t commits_after_count = 0;   // all of them
  // Whether the destination is in the history of what moves: the leaving commits were then
  // made after it; otherwise the restore puts the branch on a commit it never had.
  bool target_in_history = true;
  std::optional<std::string> upstream;  // the current branch's upstream, "origin/main"
  // Leaving commits no remote-tracking branch nor the upstream holds; all of them when HEAD
  // is detached (moving it rewrites no branch, pushed or not).
  std::uint64_t unpushed_count = 0;
  // The remote-tracking branches (and the upstream) holding the others: "origin/main".
  std::vector<std::string> pushed_to;
  bool dirty = false;
  bool pushed = false;  // some leaving commit is on a remote
  bool protected_branch = false;
  bool orig_head = false;
  std::vector<ReplacedFile> replaced;  // sorted by path
  Level level = Level::Safe;
  std::vector<Reason> reasons;
};

// The facts a report's level and reasons are made of.
struct SafetyFacts {
  Move move = Move::Reset;
  std::string switch_to;  // Switch: the branch checked out again
  std::uint64_t commits_after = 0;
  bool has_upstream = false;
  std::uint64_t unpushed = 0;  // of commits_after
  std::vector<std::string> pushed_to;  // where the others are, "origin/main"
  bool dirty = false;
  bool pushed = false;
  bool protected_branch = false;
  bool orig_head = false;
  std::string branch;
  std::vector<ReplacedFile> replaced;
};
// The overall level and the reasons behind it, in the order the report lists them.
void rate(const SafetyFacts& facts, Level& level, std::vector<Reason>& reasons);

// Reads only: no file of the repository or of ours is written. A `switch_to` that is not a
// well-formed branch name is refused ("Invalid branch name: {}", kind BranchNotFound).
GitResult<SafetyReport> analyze_safety(std::string_view repo, const std::string& target,
                                       const std::string& switch_to = {});

struct Step {
  std::string description;
  std::string command;  // for display
};

struct Preview {
  SafetyReport safety;
  std::vector<Step> steps;
  std::string resulting_branch;  // "HEAD" when detached
  std::string resulting_head;    // the target as sent on a reset, else the id HEAD ends at
};

GitResult<Preview> preview_restore(std::string_view repo, const std::string& target,
                                   const std::string& switch_to = {});

struct RestoreResult {
  std::string previous_head;
  std::string restored_to;  // the target as sent
  bool stash_applied = false;
  std::optional<std::string> warning;
};

// Untracked files the target tracks go into the work's stash entry (its pop then fails and
// the entry stays, with a warning); ignored ones into an entry of their own, pushed first,
// that stays in the stash after a restore (the target's version now sits at those paths)
// and is named in the warning.
// Failures: "Failed to stash changes: {}" (nothing changed), "Failed to reset to {}: {}" or
// "Failed to switch to {}: {}" (the work put aside is given back; when that fails too the
// message ends in "; your changes are in the stash"). Only a restore whose reset or
// checkout succeeded is recorded in the event log, with the id HEAD moved to as `to` (and
// `switchedTo` naming the branch a switch checked out), and `reflogTime`, the time of the
// reflog entry that move wrote, by which the timeline shows the two as one step. Only the
// stash entry this restore made is ever popped: an older entry of the user's stays where it
// is. When it does not go back on, the warning names the files in the way (left in conflict
// by git, or untracked files the destination tracks) and the entry that keeps the work.
GitResult<RestoreResult> execute_restore(std::string_view repo, const std::string& target,
                                         const std::string& switch_to = {});

// ---- The steps above, for any command that resets the work tree ----------------------

// Files the index does not track at paths `target_id` tracks (or at a leading directory of
// one: a file where the target has a directory; or inside a directory where the target has
// a file, which the reset removes whole), sorted by path. Reads only.
GitResult<std::vector<ReplacedFile>> read_replaced(std::string_view repo,
                                                   const std::string& target_id);
// The paths of the ignored files of `files`, or of the others.
std::vector<std::string> replaced_paths(const std::vector<ReplacedFile>& files, bool ignored);
// "a, b, c and 4 more": at most kReplacedNamesCap names.
std::string name_list(const std::vector<std::string>& paths);

// Pushes one stash entry and answers the id of the entry it made; empty when it made none.
// A failure is "Failed to stash changes: {}", ending in "; your changes are in the stash"
// when the push saved an entry before failing.
GitResult<std::string> push_entry(std::string_view repo, const git::Command& push,
                                  const git::RunOptions& options);
// Pops the stash entry whose commit is `id`, wherever it now sits in the list. Fails when
// the entry is gone or does not apply.
GitResult<void> pop_entry(std::string_view repo, const std::string& id);

}  // namespace korvane::restore
