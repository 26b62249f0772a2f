#include "app/commands/history/commit_stats.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/registry.hpp"
#include "core/base/home.hpp"
#include "tests/support/command_client.hpp"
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

class CommitStatsCommands : public ::testing::Test {
 protected:
  CommitStatsCommands() {
    commands::register_commit_stats_commands(registry_, [this] {
      return std::chrono::steady_clock::time_point(std::chrono::seconds(clock_.load()));
    });
  }

  json stats(const json& args) {
    const auto a = dispatch_and_wait(registry_, "get_commit_stats", args);
    EXPECT_TRUE(a.ok) << a;
    return a.value;
  }

  std::atomic<long> clock_{1000};
  Registry registry_;
};

TEST_F(CommitStatsCommands, NoRepositoriesGiveTheEmptyDashboard) {
  json weekdays = json::array();
  for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}) {
    weekdays.push_back({{"commits", 0}, {"day", day}});
  }
  json hours = json::array();
  json grid = json::array();
  for (int h = 0; h < 24; ++h) {
    const std::string label = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
    hours.push_back({{"commits", 0}, {"hour", label}});
    for (const auto& d : weekdays) grid.push_back({{"day", d["day"]}, {"hour", label}, {"value", 0}});
  }
  const json empty = {
      {"activeDays", 0},  {"avgPerDay", 0.0},       {"byAuthor", json::array()},
      {"byBranch", json::array()}, {"byDate", json::array()}, {"byDayOfWeek", weekdays},
      {"byHour", hours},  {"byHourDow", grid},      {"byRepo", json::array()},
      {"currentStreak", 0}, {"linesByAuthor", json::array()}, {"longestStreak", 0},
      {"releases", json::array()}, {"releasesByMonth", json::array()}, {"total", 0},
      {"totalDays", 90},  {"totalReleases", 0}};
  EXPECT_EQ(stats({{"repoPaths", json::array()}}), empty);

  json thirty = empty;
  thirty["totalDays"] = 30;
  EXPECT_EQ(stats({{"repoPaths", json::array()}, {"days", 30}, {"author", nullptr}}), thirty);

  // The average is a floating-point number on the wire, even when it is whole.
  const auto raw = dispatch_and_wait_raw(registry_, "get_commit_stats", R"({"repoPaths":[]})");
  EXPECT_NE(raw.text.find("\"avgPerDay\":0.0"), std::string::npos) << raw.text;
}

// Every temporary repository's folder is called "work": one row, the commits added up.
TEST_F(CommitStatsCommands, TwoRepositoriesWithTheSameFolderNameAddUp) {
  TempRepo a;
  a.commit("a.txt", "a\n", "a1").commit("a.txt", "a\nb\n", "a2");
  TempRepo b;
  b.commit("b.txt", "b\n", "b1");
  ASSERT_EQ(a.path().filename(), b.path().filename());

  const json s = stats({{"repoPaths", {a.dir(), b.dir()}}, {"days", kWide}});
  EXPECT_EQ(s["byRepo"], json::array({{{"commits", 3}, {"repo", a.path().filename().string()}}}));
  EXPECT_EQ(s["byAuthor"], json::parse(R"([{"author": "Ada Tester", "commits": 3}])"));
  EXPECT_EQ(s["linesByAuthor"],
            json::parse(R"([{"added": 3, "author": "Ada Tester", "deleted": 0}])"));
  EXPECT_EQ(s["total"], 3);
  EXPECT_EQ(s["byDate"], json::parse(R"([{"day": "2024-01-02", "value": 3}])"));
  EXPECT_EQ(s["activeDays"], 1);
  EXPECT_EQ(s["avgPerDay"], 3.0);
  EXPECT_EQ(s["longestStreak"], 1);
  EXPECT_EQ(s["byDayOfWeek"][2], json::parse(R"({"commits": 3, "day": "Tue"})"));
  EXPECT_EQ(s["byHour"][3], json::parse(R"({"commits": 3, "hour": "03:00"})"));
  EXPECT_EQ(s["byHourDow"][3 * 7 + 2],
            json::parse(R"({"day": "Tue", "hour": "03:00", "value": 3})"));
}

TEST_F(CommitStatsCommands, AnswersFromTheCacheForFiveMinutes) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "first");
  const json args = {{"repoPaths", {repo.dir()}}, {"days", kWide}};
  EXPECT_EQ(stats(args)["total"], 1);

  repo.commit("a.txt", "b\n", "second");
  clock_ += 299;
  EXPECT_EQ(stats(args)["total"], 1);  // new commits do not show yet
  // Another window or author is another request.
  EXPECT_EQ(stats({{"repoPaths", {repo.dir()}}, {"days", kWide - 1}})["total"], 2);
  EXPECT_EQ(stats({{"repoPaths", {repo.dir()}}, {"days", kWide}, {"author", "Ada"}})["total"], 2);
  clock_ += 1;
  EXPECT_EQ(stats(args)["total"], 2);
}

TEST_F(CommitStatsCommands, WithoutLinesEveryOtherFigureIsTheSameAndTheAnswersAreKeptApart) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "first").branch("side").checkout("side").commit("b.txt", "b\nc\n", "second");
  const json args = {{"repoPaths", {repo.dir()}}, {"days", kWide}};
  json quick_args = args;
  quick_args["lines"] = false;

  json quick = stats(quick_args);
  EXPECT_EQ(quick["linesByAuthor"], json::array());
  json full = stats(args);
  EXPECT_EQ(full["linesByAuthor"], json::parse(R"([{"added": 3, "author": "Ada Tester", "deleted": 0}])"));
  EXPECT_EQ(full["byBranch"], json::parse(R"([{"branch": "side", "commits": 1}])"));
  full.erase("linesByAuthor");
  quick.erase("linesByAuthor");
  EXPECT_EQ(quick, full);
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
  EXPECT_EQ(stats({{"repoPaths", {(root / "a").string(), "b"}}, {"days", kWide}})["total"], 0);

  const std::string wide = std::to_string(kWide);
  EXPECT_EQ(stats({{"repoPaths", {(root / "x:1:y").string()}}, {"days", kWide}})["total"], 1);
  EXPECT_EQ(stats({{"repoPaths", {(root / "x").string()}}, {"days", 1},
                   {"author", "y:" + wide + ":"}})["total"],
            0);
  fs::remove_all(root);
}

TEST_F(CommitStatsCommands, ArgumentsAreCheckedByType) {
  const auto refused = dispatch_and_wait(registry_, "get_commit_stats",
                                         {{"repoPaths", json::array()}, {"days", -1}});
  EXPECT_EQ(refused.value,
            korvane::testing::arg_refusal("invalid args `days` for command `get_commit_stats`: "
                                          "invalid value: integer `-1`, expected u32"));
  const auto missing = dispatch_and_wait(registry_, "get_commit_stats", json::object());
  EXPECT_FALSE(missing.ok);
}

}  // namespace commit_stats_commands_test
}  // namespace
}  // namespace korvane::app
