/*
 * Tests get_commit_stats from the outside: JSON requests go through a registry, and the dashboard
 * that comes back is compared with figures worked out by hand. The command receives two clocks at
 * registration, a movable steady clock that ages cached answers and a fixed wall clock that
 * anchors the day windows. Real git repositories supply the history, either built commit by commit
 * or imported from a generated stream with chosen dates. Day, hour and weekday figures depend on
 * the time zone, so the process stays in UTC for the life of each fixture.
 */
#include "app/commands/history/commit_stats.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "core/base/home.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace commit_stats_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::TempRepo;
using korvane::testing::dispatch_and_wait;
using korvane::testing::dispatch_and_wait_raw;
using nlohmann::json;

// The fixtures' commits are dated 2024: a window this wide holds them.
constexpr std::uint32_t kWide = 10000;

// Monday 2025-12-15 12:00 UTC: "now" for every request. Days are the machine's local dates,
// so the zone is pinned to UTC.
constexpr std::time_t kNow = 1765800000;

class CommitStatsCommands : public ::testing::Test {
 protected:
  CommitStatsCommands() {
    // Members are initialised before this body runs, so TZ is already set here; tzset makes the C
    // library read it before the first request.
    tzset();
    // The first clock reads clock_ through this at each call, so a test moves time just by adding
    // to clock_. The second returns the same instant throughout.
    commands::register_commit_stats_commands(
        registry_,
        [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(clock_.load())); },
        [] { return std::chrono::system_clock::from_time_t(kNow); });
  }
  ~CommitStatsCommands() override {
    // Members are destroyed only after this body, so the override is ended by hand first.
    // Otherwise tzset would read the pinned zone again and leave it in force for later tests.
    tz_.reset();
    tzset();
  }

  // A refused request is recorded as a failure but does not stop the test: the value is returned
  // either way, and the caller's own checks go on to run against it.
  json stats(const json& args) {
    const auto a = dispatch_and_wait(registry_, "get_commit_stats", args);
    EXPECT_TRUE(a.ok) << a;
    return a.value;
  }

  std::optional<korvane::testing::ScopedEnv> tz_{std::in_place, "TZ", "UTC0"};
  // Counted in seconds. Declared before registry_, so it is destroyed after it and outlives the
  // registered clock that reads it.
  std::atomic<long> clock_{1000};
  Registry registry_;
};

TEST_F(CommitStatsCommands, NoRepositoriesGiveTheEmptyDashboard) {
  // Sunday comes first. This order fixes the indexes used in later tests: 0 is Sunday, 2 is
  // Tuesday.
  json weekdays = json::array();
  for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}) {
    weekdays.push_back({{"commits", 0}, {"day", day}});
  }
  json hours = json::array();
  json grid = json::array();
  for (int h = 0; h < 24; ++h) {
    const std::string label = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
    hours.push_back({{"commits", 0}, {"hour", label}});
    // The grid is laid out hour by hour with seven weekdays in each, so an entry sits at hour * 7
    // + weekday, 168 entries in all.
    for (const auto& d : weekdays) grid.push_back({{"day", d["day"]}, {"hour", label}, {"value", 0}});
  }
  const json empty = {
      {"activeDays", 0},  {"avgPerDay", 0.0},       {"byAuthor", json::array()},
      {"byBranch", json::array()}, {"byDate", json::array()}, {"byDayOfWeek", weekdays},
      {"byHour", hours},  {"byHourDow", grid},      {"byRepo", json::array()},
      {"currentStreak", 0}, {"linesByAuthor", json::array()}, {"longestStreak", 0},
      {"releases", json::array()}, {"releasesByMonth", json::array()}, {"total", 0},
      {"totalDays", 90},  {"totalReleases", 0}};
  // No window is given here, so the expected totalDays of 90 also pins the default.
  EXPECT_EQ(stats({{"repoPaths", json::array()}}), empty);

  // Only totalDays may change with the window, and a null author must give the same answer as
  // leaving the author out.
  json thirty = empty;
  thirty["totalDays"] = 30;
  EXPECT_EQ(stats({{"repoPaths", json::array()}, {"days", 30}, {"author", nullptr}}), thirty);

  // The average is a floating-point number on the wire, even when it is whole.
  const auto raw = dispatch_and_wait_raw(registry_, "get_commit_stats", R"({"repoPaths":[]})");
  // Parsed values cannot show this, because the JSON library treats 0 and 0.0 as equal when
  // comparing; only the raw text tells them apart.
  EXPECT_NE(raw.text.find("\"avgPerDay\":0.0"), std::string::npos) << raw.text;
}

// Every temporary repository's folder is called "work": one row, the commits added up.
TEST_F(CommitStatsCommands, TwoRepositoriesWithTheSameFolderNameAddUp) {
  TempRepo a;
  a.commit("a.txt", "a\n", "a1").commit("a.txt", "a\nb\n", "a2");
  TempRepo b;
  b.commit("b.txt", "b\n", "b1");
  // The single merged row expected below depends on both folders having the same name.
  ASSERT_EQ(a.path().filename(), b.path().filename());

  const json s = stats({{"repoPaths", {a.dir(), b.dir()}}, {"days", kWide}});
  EXPECT_EQ(s["byRepo"], json::array({{{"commits", 3}, {"repo", a.path().filename().string()}}}));
  EXPECT_EQ(s["byAuthor"], json::parse(R"([{"author": "Ada Tester", "commits": 3}])"));
  // One line is added by each of the three commits: "a", then "b" after it, then "b" in the other
  // repository.
  EXPECT_EQ(s["linesByAuthor"],
            json::parse(R"([{"added": 3, "author": "Ada Tester", "deleted": 0}])"));
  EXPECT_EQ(s["total"], 3);
  EXPECT_EQ(s["byDate"], json::parse(R"([{"day": "2024-01-02", "value": 3}])"));
  EXPECT_EQ(s["activeDays"], 1);
  // The average is taken over active days, not over the window: 3 commits on 1 day give 3.0, where
  // dividing by 10000 days would give 0.0003.
  EXPECT_EQ(s["avgPerDay"], 3.0);
  EXPECT_EQ(s["longestStreak"], 1);
  EXPECT_EQ(s["byDayOfWeek"][2], json::parse(R"({"commits": 3, "day": "Tue"})"));
  EXPECT_EQ(s["byHour"][3], json::parse(R"({"commits": 3, "hour": "03:00"})"));
  // Hour 3, weekday 2: entry 3 * 7 + 2 = 23.
  EXPECT_EQ(s["byHourDow"][3 * 7 + 2],
            json::parse(R"({"day": "Tue", "hour": "03:00", "value": 3})"));
}

TEST_F(CommitStatsCommands, AnswersFromTheCacheForFiveMinutes) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "first");
  const json args = {{"repoPaths", {repo.dir()}}, {"days", kWide}};
  EXPECT_EQ(stats(args)["total"], 1);

  repo.commit("a.txt", "b\n", "second");
  // The answer was stored at 1000, so at 1299 it is 299 seconds old and still served.
  clock_ += 299;
  EXPECT_EQ(stats(args)["total"], 1);  // new commits do not show yet
  // Another window or author is another request.
  EXPECT_EQ(stats({{"repoPaths", {repo.dir()}}, {"days", kWide - 1}})["total"], 2);
  EXPECT_EQ(stats({{"repoPaths", {repo.dir()}}, {"days", kWide}, {"author", "Ada"}})["total"], 2);
  // At 1300 the answer is exactly 300 seconds old, which already counts as expired, so the second
  // commit appears.
  clock_ += 1;
  EXPECT_EQ(stats(args)["total"], 2);
}

TEST_F(CommitStatsCommands, WithoutLinesEveryOtherFigureIsTheSameAndTheAnswersAreKeptApart) {
  TempRepo repo;
  // The first commit adds one line and the one on side adds two, which makes the 3 added lines
  // expected below.
  repo.commit("a.txt", "a\n", "first").branch("side").checkout("side").commit("b.txt", "b\nc\n", "second");
  const json args = {{"repoPaths", {repo.dir()}}, {"days", kWide}};
  json quick_args = args;
  quick_args["lines"] = false;

  json quick = stats(quick_args);
  EXPECT_EQ(quick["linesByAuthor"], json::array());
  json full = stats(args);
  EXPECT_EQ(full["linesByAuthor"], json::parse(R"([{"added": 3, "author": "Ada Tester", "deleted": 0}])"));
  EXPECT_EQ(full["byBranch"], json::parse(R"([{"branch": "side", "commits": 1}])"));
  // The line counts are the one field allowed to differ, so they are taken out of both answers
  // before the rest is compared whole.
  full.erase("linesByAuthor");
  quick.erase("linesByAuthor");
  EXPECT_EQ(quick, full);
  // Asked again after the full answer was stored: if both requests shared a cache entry, the full
  // answer's line counts would come back here.
  EXPECT_EQ(stats(quick_args)["linesByAuthor"], json::array());
}

// The paths are the request: a path holding "," or ":" is not a list of other paths, nor
// another window and author.
TEST_F(CommitStatsCommands, RequestsThatOnlyJoinToTheSameTextStayApart) {
  const fs::path root = *home_dir() / "joined";
  fs::create_directories(root);
  TempRepo repo;
  repo.commit("a.txt", "a\n", "first");
  fs::create_directory_symlink(repo.path(), root / "a,b");
  fs::create_directory_symlink(repo.path(), root / "x:1:y");

  EXPECT_EQ(stats({{"repoPaths", {(root / "a,b").string()}}, {"days", kWide}})["total"], 1);
  // Joined with a comma, these two paths spell the single path requested just before. A cache
  // keyed on joined text would return that answer's 1 instead of 0.
  EXPECT_EQ(stats({{"repoPaths", {(root / "a").string(), "b"}}, {"days", kWide}})["total"], 0);

  const std::string wide = std::to_string(kWide);
  EXPECT_EQ(stats({{"repoPaths", {(root / "x:1:y").string()}}, {"days", kWide}})["total"], 1);
  // Joined with colons, path x, days 1 and author "y:10000:" end in "x:1:y:10000:", the same text
  // as path "x:1:y", days 10000 and an empty author.
  EXPECT_EQ(stats({{"repoPaths", {(root / "x").string()}}, {"days", 1},
                   {"author", "y:" + wide + ":"}})["total"],
            0);
  // Removes the links themselves, not the repository they point to, which repo still owns.
  fs::remove_all(root);
}

// A history whose dates test the window: a commit written in 2021 that landed five days ago,
// commits before and after each window's start, one dated in the future by a wrong clock, and
// tags (annotated and lightweight) inside and outside each window.
std::string windowed_history() {
  // Builds the text of a git fast-import stream. Marks number the commits from 1, and later
  // commits and tags refer to them as :1, :2 and so on.
  std::string stream;
  int mark = 0;
  auto commit = [&](const std::string& name, long long authored, long long landed) {
    stream += "commit refs/heads/main\nmark :" + std::to_string(++mark) + "\n";
    stream += "author " + name + " <w@example.com> " + std::to_string(authored) + " +0000\n";
    stream += "committer Lee <lee@example.com> " + std::to_string(landed) + " +0000\n";
    // "data 1" promises exactly one byte of message, so only the last digit of the mark is
    // written; two digits would break the stream.
    stream += "data 1\n" + std::to_string(mark % 10) + "\n";
    // Each commit after the first names the previous one as parent, giving one straight line of
    // history.
    if (mark > 1) stream += "from :" + std::to_string(mark - 1) + "\n";
    stream += "\n";
    return mark;
  };
  // An annotated tag carries its own tagger date, so it can be created later than the commit it
  // marks.
  auto tag = [&](const std::string& name, int target, long long created) {
    stream += "tag " + name + "\nfrom :" + std::to_string(target) + "\n";
    stream += "tagger Lee <lee@example.com> " + std::to_string(created) + " +0000\ndata 1\nt\n";
  };
  auto light = [&](const std::string& name, int target) {
    // Resetting a tag ref to a mark points it straight at the commit, with no tag object and
    // therefore no date of its own.
    stream += "reset refs/tags/" + name + "\nfrom :" + std::to_string(target) + "\n\n";
  };
  const long long day = 86400;
  // Older than the widest window tested, which reaches back 365 days to 2024-12-15, so neither
  // this commit nor its two tags may appear.
  const int june24 = commit("Old", 1717243200, 1717243200);         // 2024-06-01 12:00
  tag("v0.1", june24, 1717329600);                                  // 2024-06-02
  light("light-june", june24);
  const int march = commit("Ann", 1740830400, 1740830400);          // 2025-03-01 12:00
  tag("v1.0", march, 1740916800);                                   // 2025-03-02 12:00
  const int november = commit("Ann", 1763640000, 1763640000);       // 2025-11-20 12:00
  tag("v1.1", november, 1763726400);                                // 2025-11-21 12:00
  // Written 2021-03-01 08:00, landed 2025-12-10 10:00 (a rebase of old work).
  const int rebased = commit("Ann", 1614585600, 1765360800);
  light("light-rebased", rebased);
  tag("v1.2", rebased, 1765540800);                                 // 2025-12-12 12:00
  commit("Bob", kNow - 16 * 3600, kNow - 16 * 3600);                // 2025-12-14 20:00
  commit("Bob", kNow - 3 * 3600, kNow - 3 * 3600);                  // 2025-12-15 09:00
  const int skewed = commit("Bob", kNow + 5 * day, kNow + 5 * day); // 2025-12-20: tomorrow's clock
  tag("v9-skewed", skewed, kNow + 5 * day);
  return stream;
}

// The figures of each window count what lies in it: commits by when they landed, releases by
// when their tag was created; no day, week or month before the window or after today.
TEST_F(CommitStatsCommands, EachWindowCountsItsOwnCommitsAndReleases) {
  TempRepo repo;
  const std::string history = windowed_history();
  // The stream is passed as the command's input; without a successful import there is no history
  // to count, hence the assertion after it.
  const auto imported = repo.try_git({"fast-import", "--quiet"}, &history);
  ASSERT_TRUE(imported.ok) << imported.err;

  struct Row {
    std::uint32_t days;
    int total;
    std::vector<std::string> active;  // byDate's days
    std::vector<std::string> tags;    // releases, oldest first
    json by_month;
    // The streak is 2 in each row: the 14th and 15th are consecutive, and the 13th has no commit
    // to link them to the 10th.
    int current;
  };
  const Row rows[] = {
      {1, 2, {"2025-12-14", "2025-12-15"}, {}, json::array(), 2},
      {7, 3, {"2025-12-10", "2025-12-14", "2025-12-15"}, {"light-rebased", "v1.2"},
       json::parse(R"([{"month": "2025-12", "releases": 2}])"), 2},
      {30, 4, {"2025-11-20", "2025-12-10", "2025-12-14", "2025-12-15"},
       {"v1.1", "light-rebased", "v1.2"},
       json::parse(R"([{"month": "2025-11", "releases": 1}, {"month": "2025-12", "releases": 2}])"), 2},
      {365, 5, {"2025-03-01", "2025-11-20", "2025-12-10", "2025-12-14", "2025-12-15"},
       {"v1.0", "v1.1", "light-rebased", "v1.2"},
       json::parse(R"([{"month": "2025-03", "releases": 1}, {"month": "2025-11", "releases": 1},
                       {"month": "2025-12", "releases": 2}])"), 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.days);
    const json s = stats({{"repoPaths", {repo.dir()}}, {"days", row.days}});
    EXPECT_EQ(s["total"], row.total);
    std::vector<std::string> active;
    int counted = 0;
    for (const auto& d : s["byDate"]) {
      active.push_back(d["day"]);
      counted += d["value"].get<int>();
    }
    EXPECT_EQ(active, row.active);
    EXPECT_EQ(counted, row.total);  // every commit counted is on a day of the window
    std::vector<std::string> tags;
    for (const auto& r : s["releases"]) tags.push_back(r["tag"]);
    EXPECT_EQ(tags, row.tags);
    EXPECT_EQ(s["totalReleases"], row.tags.size());
    EXPECT_EQ(s["releasesByMonth"], row.by_month);
    EXPECT_EQ(s["currentStreak"], row.current);
  }

  // The rebased commit counts on the day it landed (Wednesday 2025-12-10), and at the hour and
  // weekday its author wrote it: 08:00 on Monday 2021-03-01, beside Bob's Sunday and Monday.
  const json week = stats({{"repoPaths", {repo.dir()}}, {"days", 7}});
  EXPECT_EQ(week["byHour"][8]["commits"], 1);
  std::vector<int> weekdays;
  for (const auto& d : week["byDayOfWeek"]) weekdays.push_back(d["commits"]);
  // Sunday has one commit from the 14th; Monday has one from the 15th plus the rebased one.
  // Counting the latter by landing date would put it at index 3, Wednesday.
  EXPECT_EQ(weekdays, (std::vector<int>{1, 2, 0, 0, 0, 0, 0}));
  // A lightweight tag is dated by its commit's landing, so this one falls on the 10th and sorts
  // before v1.2, created on the 12th.
  EXPECT_EQ(week["releases"][0],
            json::parse(R"({"date": "2025-12-10", "repo": "work", "tag": "light-rebased"})"));
}

TEST_F(CommitStatsCommands, ArgumentsAreCheckedByType) {
  // The path list is valid though empty, so the refusal can only come from days: a negative number
  // does not fit the unsigned type, and the message must name the argument.
  const auto refused = dispatch_and_wait(registry_, "get_commit_stats",
                                         {{"repoPaths", json::array()}, {"days", -1}});
  EXPECT_EQ(refused.value,
            korvane::testing::arg_refusal("invalid args `days` for command `get_commit_stats`: "
                                          "invalid value: integer `-1`, expected u32"));
  // Unlike days and author, repoPaths has no default: leaving it out is refused, while an empty
  // list is a valid request.
  const auto missing = dispatch_and_wait(registry_, "get_commit_stats", json::object());
  EXPECT_FALSE(missing.ok);
}

}  // namespace commit_stats_commands_test
}  // namespace
}  // namespace korvane::app
