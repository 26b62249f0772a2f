#pragma once
// The time machine's view of a repository: the steps HEAD went through, read from its
// reflog (the entries of one rebase collapsed into one step), and what lies between the two
// commits of a step. The program's own events (core/timemachine/timemachine_log.hpp) go in
// among the reflog steps by time; the command joins them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::timeline {

// One entry of HEAD's reflog.
struct ReflogEntry {
  std::string hash;        // where HEAD pointed after the step
  std::string short_hash;
  std::string selector;    // "HEAD@{3}"
  std::string subject;     // "checkout: moving from main to feature"
  std::int64_t time = 0;   // when the step happened: the entry's own time, in Unix seconds
};

// One step of the timeline: an entry, or a run of rebase entries.
struct Step {
  std::string after_hash;   // where the step left HEAD
  std::string before_hash;  // where HEAD was before it
  // The branch a checkout left ("main" of "checkout: moving from main to x"; the id, when
  // HEAD was detached): going back to before the step is checking it out again. Empty for
  // every other step.
  std::string from_branch;
  std::string id;           // "reflog-HEAD--0-"
  std::string raw_action;   // the (oldest) entry's subject
  std::size_t reflog_entries = 1;
  std::string selector;
  std::string short_after_hash;
  std::string short_before_hash;
  std::string summary;
  std::int64_t time = 0;  // the (oldest) entry's time, in Unix seconds
  std::string timestamp;  // that time relative to now, "2 hours ago"
  std::string type;       // classify_action, or "rebase" for a run
};

struct Timeline {
  std::vector<Step> steps;  // newest first, at most the limit asked for
  std::string current_branch;  // "" when it cannot be read
};

// The newest `count` entries of HEAD's reflog, newest first. Fails with git's error when
// the reflog cannot be read (not a repository, or no reflog yet).
//
// A step's time is the reflog entry's, never its commit's: a checkout of an old commit, an
// amend or a rebase happens now, whatever dates the commits carry.
GitResult<std::vector<ReflogEntry>> read_reflog(std::string_view repo_path, std::uint64_t count);

// Unix seconds now, for the relative texts.
std::int64_t now_seconds();

// Reads three reflog entries per step asked for and collapses them; at most `limit` steps,
// newest first (the reflog's own order). Relative texts are counted from `now`.
GitResult<Timeline> get_timeline(std::string_view repo_path, std::uint32_t limit,
                                 std::int64_t now = now_seconds());

// Entries oldest first to steps oldest first; a run of entries whose subjects start with
// "rebase" (any letter case) becomes one step. Relative texts are counted from `now`.
std::vector<Step> group_entries(std::vector<ReflogEntry> entries, std::int64_t now);

// How long before `now` the time `then` was, in git's own words ("89 seconds ago",
// "2 hours ago", "1 year, 1 month ago"; "in the future" for a time after `now`).
std::string relative_time(std::int64_t then, std::int64_t now);

// The action type and the one-line summary of a reflog subject.
std::string classify_action(std::string_view subject);
std::string summarize_action(std::string_view subject);

// The first `count` Unicode characters of `s` (all of it when shorter).
std::string truncate(std::string_view s, std::size_t count);

struct ChangedFile {
  std::string path;    // the new path of a rename or copy
  std::string status;  // "added", "deleted", "renamed" or "modified"
};

struct CommitSummary {
  std::string author;
  std::string date;  // relative
  std::string hash;
  std::string message;
  std::string short_hash;
};

struct EventDetail {
  std::vector<CommitSummary> commits;  // newest first
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::vector<ChangedFile> files;
};

// What lies between two commits of a step. Never fails: a revision that starts with "-" or
// does not name a commit runs no diff or log at all, and any failed git run contributes
// nothing.
EventDetail get_event_detail(std::string_view repo_path, const std::string& before,
                             const std::string& after);

// Parsers of the detail's git output, kept apart so their edge cases can be tested.
std::vector<ChangedFile> parse_name_status_z(std::string_view out);
void parse_shortstat(std::string_view out, std::uint64_t& additions, std::uint64_t& deletions);

}  // namespace korvane::timeline
