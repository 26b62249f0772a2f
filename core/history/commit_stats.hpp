#pragma once
// Commit statistics behind the dashboard: the raw counts of one repository over a window of
// days (commits per author, day, weekday and hour, lines per author, branch work the default
// branch lacks, tag days), and the figures merged over several repositories.
//
// Days are author-local: the first ten characters of the date git prints with the author's
// own offset, so a commit at 23:30 +02:00 counts for that day and for hour 23. "Today" is the
// machine's local date, the same kind of day as the commits'.
//
// Nothing here fails: a git run that fails contributes nothing. Fields are read from
// listings separated by 0x1F and NUL, so a "|" in an author or tag name stays in the name.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::commit_stats {

struct LineCounts {
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
  friend bool operator==(const LineCounts&, const LineCounts&) = default;
};

using Counts = std::map<std::string, std::uint64_t>;

// A span of time in seconds since the epoch, both ends included.
struct Window {
  std::int64_t since = 0;
  std::int64_t until = 0;
  bool holds(std::int64_t t) const { return since <= t && t <= until; }
};

// The last `days` days up to `now`.
Window last_days(std::chrono::system_clock::time_point now, std::uint32_t days);

using WeekHours = std::array<std::array<std::uint64_t, 7>, 24>;  // [hour][weekday]

struct RepoStats {
  std::string repo_name;
  // (tag, day) of the tags created in the window, newest first.
  std::vector<std::pair<std::string, std::string>> tag_days;
  Counts by_author;
  Counts by_date;
  std::map<std::string, LineCounts> lines_by_author;
  Counts by_branch;
  std::array<std::uint64_t, 7> by_day_of_week{};  // 0 Sunday
  std::array<std::uint64_t, 24> by_hour{};
  WeekHours by_hour_dow{};
  std::uint64_t commit_count = 0;
  friend bool operator==(const RepoStats&, const RepoStats&) = default;
};

// The counts of one repository for the commits that landed in `window` (committer date),
// optionally only those whose author matches `author` (git's --author pattern; empty:
// everyone), and its tags created in the window. A path that is not a repository gives its
// name and no counts.
RepoStats collect_repo_stats(const std::string& repo_path, const Window& window,
                             const std::string& author, bool with_lines = true);

// The display name of a repository path: its last component (invalid UTF-8 replaced), or
// the whole text when it has none ("/").
std::string repo_name(std::string_view path);

// Readers of the listings collect_repo_stats asks for, adding to `stats`.
// log -z --format=%H%x1f%aN%x1f%aI%x1f%ct: one record per commit, each id counted once, and
// only when its committer time lies in `window`.
void count_commits(RepoStats& stats, std::string_view listing, const Window& window);
// log --format=%x1f%aN --shortstat: each author line marked by a leading 0x1F, followed by
// its commit's statistics line when it changed files.
void count_lines(RepoStats& stats, std::string_view listing);
// tag --format=%(refname:short)%1f%(creatordate:unix): the tags created in `window`.
void read_tag_days(RepoStats& stats, std::string_view listing, const Window& window);

// The first ten bytes of a date when they end on a character boundary.
std::optional<std::string> day_of(std::string_view date);
// 0 Sunday .. 6 Saturday for a day "Y-M-D"; none when it does not hold exactly three
// numbers or the month is not 1 to 12.
std::optional<int> day_of_week(std::string_view day);
// The day before "Y-M-D", written YYYY-MM-DD; empty when the text is not three numbers.
std::string prev_date(std::string_view day);
// The machine's local date at `now`, written YYYY-MM-DD.
std::string local_day(std::chrono::system_clock::time_point now);
std::string local_day(std::int64_t seconds_since_epoch);

struct CountRow {
  std::string key;
  std::uint64_t count = 0;
  friend bool operator==(const CountRow&, const CountRow&) = default;
};

struct AuthorLines {
  std::string author;
  std::uint64_t added = 0;
  std::uint64_t deleted = 0;
  friend bool operator==(const AuthorLines&, const AuthorLines&) = default;
};

struct Release {
  std::string tag;
  std::string date;
  std::string repo;
  friend bool operator==(const Release&, const Release&) = default;
};

struct Dashboard {
  std::uint64_t total = 0;
  std::uint32_t total_days = 0;
  double avg_per_day = 0.0;
  std::vector<CountRow> by_author;        // top ten
  std::vector<CountRow> by_branch;        // top fifteen
  std::vector<CountRow> by_date;          // every active day, oldest first
  std::vector<CountRow> by_repo;          // every repository with commits
  std::array<std::uint64_t, 7> by_day_of_week{};
  std::array<std::uint64_t, 24> by_hour{};
  WeekHours by_hour_dow{};
  std::vector<AuthorLines> lines_by_author;  // up to ten, at least 1% of all lines each
  std::uint64_t current_streak = 0;
  std::uint64_t longest_streak = 0;
  std::vector<Release> releases;          // every record's tag days, oldest first
  std::vector<CountRow> releases_by_month;
};

// The records merged, in their order (the same author, branch or repository name in two
// records adds up), with the streaks counted against `today` (YYYY-MM-DD).
Dashboard merge(const std::vector<RepoStats>& records, std::uint32_t days, std::string_view today);

}  // namespace korvane::commit_stats
