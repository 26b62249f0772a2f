/*
 * Checks the commit statistics from single dates up to a finished dashboard. Literal git listings
 * go through count_commits, count_lines and read_tag_days, which fill a RepoStats record for one
 * repository; merge then combines such records into a Dashboard with totals, streaks, averages and
 * releases. The last test runs collect_repo_stats on a real temporary repository. Days depend on
 * the process-wide time zone, so tests that turn timestamps into days set TZ and call tzset()
 * first.
 */
#include "core/history/commit_stats.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/home.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::commit_stats {
namespace {
namespace commit_stats_test {

namespace fs = std::filesystem;
using namespace std::string_literals;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;

TEST(CommitStatsDates, WeekdaysOfDayTexts) {
  struct Row {
    const char* day;
    std::optional<int> weekday;
  };
  // Weekdays count from Sunday as 0, so Monday 2024-01-01 gives 1. The month needs no leading zero
  // and a plus sign before the year is accepted, but month 0 or 13 and a missing or extra part
  // give no value.
  const Row rows[] = {
      {"2024-01-01", 1}, {"2000-02-29", 2}, {"1970-01-01", 4}, {"2023-12-31", 0},
      {"2024-03-01", 5}, {"1900-03-01", 4}, {"2024-2-29", 4},  {"+2024-01-06", 6},
      {"2024-13-01", std::nullopt}, {"2024-00-10", std::nullopt}, {"2024-01", std::nullopt},
      {"2024-01-01-01", std::nullopt}, {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.day);
    EXPECT_EQ(day_of_week(row.day), row.weekday);
  }
}

TEST(CommitStatsDates, DayBefore) {
  struct Row {
    const char* day;
    const char* before;
  };
  // The result is padded even when the input is not: 2024-1-5 gives 2024-01-04. Text that is not a
  // full date gives an empty string.
  const Row rows[] = {
      {"2024-03-01", "2024-02-29"}, {"2023-03-01", "2023-02-28"}, {"1970-01-01", "1969-12-31"},
      {"2000-01-01", "1999-12-31"}, {"2100-03-01", "2100-02-28"}, {"2024-1-5", "2024-01-04"},
      {"0001-01-01", "0000-12-31"}, {"2024-01", ""},               {"x-y-z", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.day);
    EXPECT_EQ(prev_date(row.day), row.before);
  }
}

// West of UTC in the evening the UTC date is already tomorrow: today must be the date the
// user's own commits carry.
TEST(CommitStatsDates, TodayIsTheLocalDate) {
  // 2024-01-02 03:30 UTC
  const auto instant = std::chrono::system_clock::from_time_t(1704166200);
  struct Row {
    const char* tz;
    const char* day;
  };
  // POSIX zone texts count hours west of UTC as positive: XST8 is eight hours behind, so 03:30 UTC
  // is 19:30 on the day before, while YST-10 is ten hours ahead and reads 13:30 on the same date.
  const Row rows[] = {{"UTC0", "2024-01-02"}, {"XST8", "2024-01-01"}, {"YST-10", "2024-01-02"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tz);
    ScopedEnv tz("TZ", row.tz);
    tzset();
    EXPECT_EQ(local_day(instant), row.day);
  }
  tzset();
}

TEST(CommitStatsNames, LastComponentOfThePath) {
  struct Row {
    const char* path;
    const char* name;
  };
  // Trailing slashes and a final dot are skipped to reach the folder name. With / or a final ..
  // there is no name to take, so the path comes back whole; the byte e9, invalid UTF-8 here,
  // becomes U+FFFD.
  const Row rows[] = {
      {"/work/app", "app"},  {"/work/app/", "app"}, {"/work/app/.", "app"}, {"app", "app"},
      {"/", "/"},            {"/work/..", "/work/.."}, {"/w/caf\xe9", "caf\xef\xbf\xbd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(repo_name(row.path), row.name);
  }
}

// Days are the machine's local dates: the tests that read them pin the zone to UTC.
class InUtc {
 public:
  InUtc() { tzset(); }
  ~InUtc() {
    // Members are destroyed only after the destructor body, so the override has to be ended by
    // hand here; otherwise tzset() would load UTC0 once more and leave it to later tests.
    tz_.reset();
    tzset();
  }
  InUtc(const InUtc&) = delete;
  InUtc& operator=(const InUtc&) = delete;

 private:
  std::optional<ScopedEnv> tz_{std::in_place, "TZ", "UTC0"};
};

// 2024-01-01T00:00:00Z to 2024-01-05T00:00:00Z.
constexpr Window kJanuaryWeek{1704067200, 1704412800};

// Literal listings: the commit pass counts each commit of the window once: its day by when it
// landed (the committer time), its hour and weekday by the author's own clock, whatever its
// author name holds.
TEST(CommitStatsListings, CommitPassCountsEachIdOnceByLandingDayAndAuthorClock) {
  InUtc utc;
  RepoStats s;
  // The literals are split after \x1f because a hex escape takes in every hex digit that follows,
  // so \x1fAnn would swallow the A. The s suffix keeps the length, without which the text would
  // end at the first NUL.
  count_commits(s, "h1\x1f" "Ann | Lee\x1f" "2024-01-01T23:30:00+02:00\x1f" "1704144600\0"s
                   "h1\x1f" "Ann | Lee\x1f" "2024-01-01T23:30:00+02:00\x1f" "1704144600\0"s  // twice
                   "h2\x1f" "Bob\x1f" "2024-01-02T25:00:00Z\x1f" "1704153600\0"s  // hour 25
                   "h3\x1f" "Bob\x1f" "2024-01-03\x1f" "1704240000\0"s            // no time part
                   "h4\x1f" "Cy\x1f" "short\x1f" "1704240000\0"s                  // no author day
                   // Written in 2021, landed on 2024-01-04: a Tuesday at 10 by its author's clock.
                   "h6\x1f" "Old\x1f" "2021-06-01T10:00:00+00:00\x1f" "1704326400\0"s
                   "h7\x1f" "Late\x1f" "2024-01-05T00:00:01Z\x1f" "1704412801\0"s   // after the window
                   "h8\x1f" "Early\x1f" "2023-12-31T23:59:59Z\x1f" "1704067199\0"s  // before it
                   "h9\x1f" "Odd\x1f" "2024-01-02T10:00:00Z\x1f" "soon\0"s          // no landing time
                   "h5\x1f" "Di\x1f" "2024-01-02\0"s,                                 // three fields
                kJanuaryWeek);
  EXPECT_EQ(s.commit_count, 5u);
  EXPECT_EQ(s.by_author, (Counts{{"Ann | Lee", 1}, {"Bob", 2}, {"Cy", 1}, {"Old", 1}}));
  EXPECT_EQ(s.by_date, (Counts{{"2024-01-01", 1}, {"2024-01-02", 1}, {"2024-01-03", 2},
                               {"2024-01-04", 1}}));
  // Mon 2024-01-01, Tue 2024-01-02, Wed 2024-01-03, Sunday for the date without a day, and
  // Tue 2021-06-01.
  EXPECT_EQ(s.by_day_of_week, (std::array<std::uint64_t, 7>{1, 1, 2, 1, 0, 0, 0}));
  // Only four of the five commits have an hour: 25 is out of range, so h2 counts for its day and
  // weekday but is absent here and from the hour-by-weekday grid.
  std::array<std::uint64_t, 24> hours{};
  hours[23] = 1;
  hours[0] = 2;  // the day-only date and the short one
  hours[10] = 1;
  EXPECT_EQ(s.by_hour, hours);
  WeekHours grid{};
  grid[23][1] = 1;
  grid[0][3] = 1;
  grid[0][0] = 1;
  grid[10][2] = 1;
  EXPECT_EQ(s.by_hour_dow, grid);
}

TEST(CommitStatsListings, LinePassReadsEachAuthorsStatisticsLine) {
  RepoStats s;
  count_lines(s,
              "\x1f" "Ann\n\n 3 files changed, 10 insertions(+), 2 deletions(-)\n"
              "\x1f" "Bob\n\n 1 file changed, 1 deletion(-)\n"
              "\x1f" "Merger\n"  // a merge: no statistics line
              "\x1f" "Unchanged Insertion\n\n 2 files changed, 5 insertions(+)\n"
              "\x1f" "Ann\n\n 1 file changed, 4 insertions(+), 4 deletions(-)\n"
              "\x1f" "Mode\n\n 1 file changed, 0 insertions(+), 0 deletions(-)\n");
  // Ann's two commits add up to 10 + 4 insertions and 2 + 4 deletions. A missing half of the
  // statistics line counts as 0; an author with no such line gets no entry, while Mode, whose line
  // holds zeros, does.
  EXPECT_EQ(s.lines_by_author, (std::map<std::string, LineCounts>{{"Ann", {14, 6}},
                                                                  {"Bob", {0, 1}},
                                                                  {"Mode", {0, 0}},
                                                                  {"Unchanged Insertion", {5, 0}}}));
}

// Releases are the tags created in the window, dated by the local day of their creation.
TEST(CommitStatsListings, TagDaysKeepNamesWholeAndOnlyTheWindow) {
  InUtc utc;
  RepoStats s;
  read_tag_days(s, "v2|beta\x1f" "1704445200\n"  // 2024-01-05T09:00Z: after the window
                   "v1.1\x1f" "1704405600\n"     // 2024-01-04T22:00Z
                   "empty-date\x1f\n"
                   "v1\x1f" "1704067200\n"       // the window's first second
                   "v0\x1f" "1704067199\n"       // the second before
                   "no-separator\n",
                kJanuaryWeek);
  // Tags keep the order of the listing, here newest first; merge does the sorting. The window's
  // first second belongs to it, the second before does not.
  EXPECT_EQ(s.tag_days, (std::vector<std::pair<std::string, std::string>>{
                            {"v1.1", "2024-01-04"}, {"v1", "2024-01-01"}}));

  RepoStats names;
  read_tag_days(names, "a|b\x1f" "1704240000\n", kJanuaryWeek);
  EXPECT_EQ(names.tag_days, (std::vector<std::pair<std::string, std::string>>{
                                {"a|b", "2024-01-03"}}));
}

TEST(CommitStatsDates, TheLastDaysEndNow) {
  const auto now = std::chrono::system_clock::from_time_t(1704412800);
  EXPECT_EQ(last_days(now, 4).since, 1704067200);
  EXPECT_EQ(last_days(now, 4).until, 1704412800);
  // Both ends belong to the window, so even a span of 0 days holds the one second it starts and
  // ends on.
  EXPECT_TRUE(last_days(now, 0).holds(1704412800));
  EXPECT_FALSE(last_days(now, 0).holds(1704412801));
}

RepoStats days_record(const std::string& name, const std::vector<std::string>& days) {
  RepoStats r;
  r.repo_name = name;
  for (const auto& d : days) {
    ++r.by_date[d];
    ++r.commit_count;
  }
  return r;
}

TEST(CommitStatsMerge, Streaks) {
  struct Row {
    std::vector<std::string> days;
    const char* today;
    std::uint64_t current;
    std::uint64_t longest;
  };
  // The current streak has to include today: with a commit only yesterday it is 0, though the
  // longest streak is 1. A gap ends a run, so 1, 2 and 4 January give a longest streak of 2 and a
  // current one of 1.
  const Row rows[] = {
      {{"2024-05-09", "2024-05-10"}, "2024-05-10", 2, 2},
      {{"2024-05-08", "2024-05-09", "2024-05-10"}, "2024-05-10", 3, 3},
      {{"2024-05-09"}, "2024-05-10", 0, 1},
      {{"2024-01-01", "2024-01-02", "2024-01-04"}, "2024-01-04", 1, 2},
      {{"2023-12-31", "2024-01-01"}, "2024-01-01", 2, 2},
      {{"2024-02-28", "2024-02-29", "2024-03-01"}, "2024-03-01", 3, 3},
      {{}, "2024-05-10", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.days));
    const Dashboard d = merge({days_record("r", row.days)}, 30, row.today);
    EXPECT_EQ(d.current_streak, row.current);
    EXPECT_EQ(d.longest_streak, row.longest);
  }
}

TEST(CommitStatsMerge, AveragesRoundToOneDecimal) {
  struct Row {
    std::vector<std::string> days;
    double avg;
  };
  // The divisor is the number of days with commits, not the 30 days passed in: 7 commits on 3 days
  // give 2.33, shown as 2.3, and 5 on 4 give 1.25, rounded up to 1.3. No commits give 0 rather
  // than a division by zero.
  const Row rows[] = {
      {{"2024-01-01", "2024-01-01", "2024-01-01", "2024-01-02", "2024-01-02", "2024-01-03",
        "2024-01-03"},
       2.3},
      {{"2024-01-01", "2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04"}, 1.3},  // 1.25
      {{}, 0.0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(merge({days_record("r", row.days)}, 30, "2024-01-04").avg_per_day, row.avg);
  }
}

TEST(CommitStatsMerge, LinesByAuthorDropsAuthorsBelowOnePercent) {
  struct Row {
    std::vector<std::pair<std::string, LineCounts>> lines;
    std::vector<AuthorLines> rows;
  };
  // An author's share counts insertions and deletions together. In the first row c has 9 of 1509
  // lines, about 0.6 percent, and is dropped; in the second the same 9 lines are 9 of 99 and stay.
  const Row rows[] = {
      {{{"a", {600, 400}}, {"b", {500, 0}}, {"c", {9, 0}}}, {{"a", 600, 400}, {"b", 500, 0}}},
      {{{"a", {60, 0}}, {"b", {0, 30}}, {"c", {9, 0}}},
       {{"a", 60, 0}, {"b", 0, 30}, {"c", 9, 0}}},
  };
  for (const Row& row : rows) {
    RepoStats r;
    for (const auto& [who, n] : row.lines) r.lines_by_author[who] = n;
    EXPECT_EQ(merge({r}, 30, "2024-01-01").lines_by_author, row.rows);
  }
  // Each of the 12 authors has a twelfth of the lines, far above one percent, so it is the limit
  // of ten rows that cuts the list.
  RepoStats many;
  for (int i = 0; i < 12; ++i) many.lines_by_author["author" + std::to_string(10 + i)] = {100, 0};
  EXPECT_EQ(merge({many}, 30, "2024-01-01").lines_by_author.size(), 10u);
}

// Same names add up across repositories: authors, branches and, by folder name, the
// repositories themselves.
TEST(CommitStatsMerge, SameNamesAddUpAcrossRepositories) {
  RepoStats a = days_record("app", {"2024-01-01", "2024-01-02"});
  a.by_author = {{"Ann", 2}};
  a.by_branch = {{"topic", 1}};
  a.by_day_of_week[1] = 1;
  a.by_hour_dow[9][1] = 1;
  RepoStats b = days_record("app", {"2024-01-02"});
  b.by_author = {{"Ann", 1}};
  b.by_branch = {{"topic", 2}};
  b.by_day_of_week[1] = 1;
  b.by_hour_dow[9][1] = 1;
  RepoStats c = days_record("lib", {"2024-01-02"});
  c.by_author = {{"Bob", 1}};
  RepoStats idle = days_record("idle", {});

  // The two app records become one row of 2 + 1 commits, and idle, with no commits, gets no row.
  // total_days is the 7 passed in, not the two days that have commits.
  const Dashboard d = merge({a, b, c, idle}, 7, "2024-01-02");
  EXPECT_EQ(d.total, 4u);
  EXPECT_EQ(d.by_repo, (std::vector<CountRow>{{"app", 3}, {"lib", 1}}));
  EXPECT_EQ(d.by_author, (std::vector<CountRow>{{"Ann", 3}, {"Bob", 1}}));
  EXPECT_EQ(d.by_branch, (std::vector<CountRow>{{"topic", 3}}));
  EXPECT_EQ(d.by_date, (std::vector<CountRow>{{"2024-01-01", 1}, {"2024-01-02", 3}}));
  EXPECT_EQ(d.by_day_of_week[1], 2u);
  EXPECT_EQ(d.by_hour_dow[9][1], 2u);
  EXPECT_EQ(d.total_days, 7u);
}

// The records hold the window's tags only; every one is a release, even in a repository
// without commits in the window or when no repository has any.
TEST(CommitStatsMerge, ReleasesAreTheWindowsTagsOldestFirst) {
  RepoStats a = days_record("app", {"2024-03-02", "2024-03-09"});
  a.tag_days = {{"v2", "2024-03-05"}, {"v1", "2024-03-02"}, {"v0", "2024-03-01"}};
  RepoStats b = days_record("lib", {});
  b.tag_days = {{"lib-1", "2024-04-01"}, {"lib-0", "2024-03-05"}};

  const Dashboard d = merge({a, b}, 90, "2024-04-02");
  // v2 and lib-0 share a day and v2 stays ahead, so a tie is not settled by tag name.
  EXPECT_EQ(d.releases, (std::vector<Release>{{"v0", "2024-03-01", "app"},
                                              {"v1", "2024-03-02", "app"},
                                              {"v2", "2024-03-05", "app"},
                                              {"lib-0", "2024-03-05", "lib"},
                                              {"lib-1", "2024-04-01", "lib"}}));
  EXPECT_EQ(d.releases_by_month, (std::vector<CountRow>{{"2024-03", 4}, {"2024-04", 1}}));

  const Dashboard quiet = merge({b}, 90, "2024-04-02");
  EXPECT_EQ(quiet.releases.size(), 2u);
  EXPECT_EQ(quiet.releases_by_month, (std::vector<CountRow>{{"2024-03", 1}, {"2024-04", 1}}));
}

// A real repository: the default branch from the local names, work on the other branches,
// tags, and the author filter.
TEST(CommitStatsRepository, CountsBranchesTagsAndTheAuthorFilter) {
  InUtc utc;
  const auto now = std::chrono::system_clock::now();
  const Window wide = last_days(now, 10000);
  TempRepo repo;
  repo.commit("a.txt", "1\n", "init");
  repo.git({"branch", "-m", "master"});
  repo.tag("v1", "first");
  repo.branch("develop").checkout("develop");
  repo.commit("b.txt", "1\n2\n", "two lines");
  repo.commit("b.txt", "1\n", "one line");
  repo.checkout("master");
  repo.git({"commit", "-q", "--allow-empty", "--author=Zed | Q <z@q>",
            "-m", "empty"});
  repo.git({"tag", "v2|rc"});

  const RepoStats s = collect_repo_stats(repo.dir(), wide, "");
  EXPECT_EQ(s.repo_name, repo.path().filename().string());
  EXPECT_EQ(s.commit_count, 4u);
  EXPECT_EQ(s.by_author, (Counts{{"Ada Tester", 3}, {"Zed | Q", 1}}));
  EXPECT_EQ(s.by_branch, (Counts{{"develop", 2}}));
  // 1 + 2 insertions and 1 deletion, from the three commits that change files; Zed's empty commit
  // changes no lines and leaves no entry.
  EXPECT_EQ(s.lines_by_author, (std::map<std::string, LineCounts>{{"Ada Tester", {3, 1}}}));
  ASSERT_EQ(s.tag_days.size(), 2u);
  EXPECT_EQ(s.tag_days[0].second, "2024-01-02");

  const RepoStats only = collect_repo_stats(repo.dir(), wide, "Zed");
  EXPECT_EQ(only.commit_count, 1u);
  EXPECT_EQ(only.by_branch, (Counts{{"develop", 2}}));  // not filtered by author

  // Outside the window nothing counts, tags neither.
  const RepoStats none = collect_repo_stats(repo.dir(), last_days(now, 1), "");
  EXPECT_EQ(none.commit_count, 0u);
  EXPECT_TRUE(none.by_branch.empty());
  EXPECT_TRUE(none.tag_days.empty());

  const fs::path plain = *home_dir() / "stats-plain";
  fs::create_directories(plain);
  // A folder that is not a repository gives a record with just its name instead of an error;
  // comparing whole records covers the other fields at once.
  const RepoStats nothing = collect_repo_stats(plain.string(), last_days(now, 30), "");
  RepoStats empty;
  empty.repo_name = "stats-plain";
  EXPECT_EQ(nothing, empty);
}

}  // namespace commit_stats_test
}  // namespace
}  // namespace korvane::commit_stats
