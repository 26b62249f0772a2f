#include "app/commands/branches/radar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/event_recorder.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace radar_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;

using Commands = korvane::testing::FamilyClient<register_radar_commands>;

std::string numbered(int n, const std::set<int>& changed = {}) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (changed.count(i) ? "x" : "line") + std::to_string(i) + "\n";
  return s;
}

// Branches made from the first commit, each meant for one severity against main, which
// then changes line 10 of f, g and k:
//   b1-low     f line 1             one shared file far away
//   b2-high    f line 10            the same lines
//   b3-clean   a new file           nothing shared
//   b4-medium  f and g line 2       two shared files
//   c|pipe     f, g and k line 1    three shared files
//   lonely     no common history
// plus origin (a copy of every branch, with origin/HEAD), upstream/b2-high and a ref
// "-evil" that git would read as an option.
TempRepo radar_repo() {
  TempRepo repo;
  for (const char* p : {"f.txt", "g.txt", "k.txt"}) repo.write(p, numbered(20));
  repo.commit("base");
  const auto side = [&](const std::string& name, const std::vector<std::string>& files, int line) {
    repo.branch(name, "main");
    repo.checkout(name);
    for (const auto& f : files) repo.write(f, numbered(20, {line}));
    repo.commit("work on " + name);
    repo.checkout("main");
  };
  side("b1-low", {"f.txt"}, 1);
  side("b2-high", {"f.txt"}, 10);
  repo.branch("b3-clean", "main");
  repo.checkout("b3-clean");
  repo.commit("h.txt", "h\n");
  repo.checkout("main");
  side("b4-medium", {"f.txt", "g.txt"}, 2);
  side("c|pipe", {"f.txt", "g.txt", "k.txt"}, 1);
  repo.git({"checkout", "-q", "--orphan", "lonely"});
  repo.git({"rm", "-rqf", "."});
  repo.commit("other.txt", "x\n");
  repo.checkout("main");
  for (const char* p : {"f.txt", "g.txt", "k.txt"}) repo.write(p, numbered(20, {10}));
  repo.commit("main moves on");
  repo.bare_remote("origin");
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  repo.git({"update-ref", "refs/remotes/upstream/b2-high", repo.rev("b2-high")});
  repo.git({"update-ref", "refs/heads/-evil", repo.rev("b2-high")});
  return repo;
}

TEST(RadarCommands, ScanPairAnswersTheWholePairResult) {
  TempRepo repo = radar_repo();
  Commands commands;
  const auto a = commands.call("radar_scan_pair",
                               {{"repoPath", repo.dir()}, {"branchA", "main"}, {"branchB", "b2-high"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  const json want = {
      {"branch", "b2-high"},
      {"severity", "high"},
      {"overlapCount", 1},
      {"functionCollisions", 1},
      {"overlappingFiles",
       {{{"path", "f.txt"},
         {"overlapType", "same_block"},
         {"severityScore", 0.7},
         {"hunksA", 1},
         {"hunksB", 1},
         {"overlappingRanges", {{{"startLine", 10}, {"endLine", 11}, {"type", "direct"}}}}}}},
      {"lastCommitAuthor", "Ada Tester"},
      {"lastCommitDate", repo.git({"log", "-1", "--format=%ar", "b2-high"})},
      {"commitCount", 1},
      {"filesChangedA", 3},
      {"filesChangedB", 1}};
  EXPECT_EQ(a.value, want);
}

TEST(RadarCommands, FullScanOrdersBySeverityLocalsFirstAndSkipsCopiesAndStrangers) {
  TempRepo repo = radar_repo();
  Commands commands;
  const auto a = commands.call("radar_scan", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["currentBranch"], "main");
  std::vector<std::string> names, severities;
  for (const auto& b : a.value["branches"]) {
    names.push_back(b["branch"]);
    severities.push_back(b["severity"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b2-high", "upstream/b2-high", "b4-medium", "c|pipe",
                                             "b1-low", "b3-clean", "origin/main"}));
  EXPECT_EQ(severities, (std::vector<std::string>{"high", "high", "medium", "medium", "low",
                                                  "clean", "clean"}));
}

using Recorder = korvane::testing::EventRecorder;

// The view shows how far a scan is while it waits: a start, then one step per branch
// scanned (those left out of the answer too), all before the answer.
TEST(RadarCommands, FullScanReportsEachBranchDoneBeforeTheAnswer) {
  TempRepo repo = radar_repo();
  Commands commands;
  Recorder sink;
  EventSink* const saved_sink = event_sink();
  ShellControl* const saved_control = shell();
  install_shell(saved_control, &sink);
  const auto a = commands.call("radar_scan", {{"repoPath", repo.dir()}});
  install_shell(saved_control, saved_sink);
  ASSERT_TRUE(a.ok) << a.value.dump();

  const auto events = sink.events();
  ASSERT_GE(events.size(), 2u);
  const auto total = events.front().second["total"].get<std::size_t>();
  EXPECT_GE(total, a.value["branches"].size());
  ASSERT_EQ(events.size(), total + 1);
  std::set<std::size_t> done;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "radar-scan-progress");
    EXPECT_EQ(payload["repoPath"], repo.dir());
    EXPECT_EQ(payload["total"], total);
    done.insert(payload["done"].get<std::size_t>());
  }
  EXPECT_EQ(events.front().second["done"], 0);
  EXPECT_EQ(done.size(), total + 1);
  EXPECT_EQ(*done.rbegin(), total);
}

TEST(RadarCommands, QuickScanCountsSharedFilesPerLocalBranch) {
  TempRepo repo = radar_repo();
  Commands commands;
  const auto a = commands.call("radar_quick_scan", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, (json{{"currentBranch", "main"},
                           {"totalConflicts", 4},
                           {"highCount", 1},
                           {"mediumCount", 3}}));

  repo.git({"checkout", "-q", "--detach", "b3-clean"});
  const auto detached = commands.call("radar_quick_scan", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(detached.ok) << detached.value.dump();
  EXPECT_EQ(detached.value["currentBranch"], "HEAD");
}

TEST(RadarCommands, CompareListsEachSidesCommitsFilesAndBsStatistics) {
  TempRepo repo = radar_repo();
  Commands commands;
  const auto a = commands.call(
      "radar_compare", {{"repoPath", repo.dir()}, {"branchA", "main"}, {"branchB", "b4-medium"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  const json want = {
      {"branchA", "main"},
      {"branchB", "b4-medium"},
      {"mergeBase", repo.rev("main~1")},
      {"commitsA", {{{"hash", repo.git({"log", "-1", "--format=%h", "main"})}, {"message", "main moves on"}}}},
      {"commitsB",
       {{{"hash", repo.git({"log", "-1", "--format=%h", "b4-medium"})},
         {"message", "work on b4-medium"}}}},
      {"filesOnlyA", {"k.txt"}},
      {"filesOnlyB", json::array()},
      {"filesOnBoth", {"f.txt", "g.txt"}},
      {"stat", {{"added", 2}, {"removed", 2}, {"modified", 2}}}};
  EXPECT_EQ(a.value, want);

  const auto self = commands.call(
      "radar_compare", {{"repoPath", repo.dir()}, {"branchA", "c|pipe"}, {"branchB", "c|pipe"}});
  ASSERT_TRUE(self.ok) << self.value.dump();
  EXPECT_EQ(self.value["mergeBase"], repo.rev("c|pipe"));
  EXPECT_EQ(self.value["commitsA"], json::array());
  EXPECT_EQ(self.value["filesOnBoth"], json::array());
  EXPECT_EQ(self.value["stat"], (json{{"added", 0}, {"removed", 0}, {"modified", 0}}));
}

TEST(RadarCommands, OptionLikeNamesAreRefusedBeforeGitRuns) {
  TempRepo repo = radar_repo();
  Commands commands;
  const fs::path owned = repo.path() / "owned";
  const std::string output = "--output=" + owned.string();
  struct Case {
    std::string a;
    std::string b;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"main", output, output}, {output, "main", output}, {"-evil", "main", "-evil"}};
  for (const char* command : {"radar_scan_pair", "radar_compare"}) {
    for (const auto& c : cases) {
      const auto a = commands.call(command,
                                   {{"repoPath", repo.dir()}, {"branchA", c.a}, {"branchB", c.b}});
      EXPECT_FALSE(a.ok) << command << " " << c.a << " " << c.b;
      EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << command;
      EXPECT_EQ(a.message(), "Invalid branch name: " + c.refused) << command;
    }
  }
  EXPECT_FALSE(fs::exists(owned));
}

TEST(RadarCommands, PairFailuresNameTheMissingBranchOrNoCommonAncestor) {
  TempRepo repo = radar_repo();
  Commands commands;
  const auto unknown = commands.call(
      "radar_scan_pair", {{"repoPath", repo.dir()}, {"branchA", "main"}, {"branchB", "nope"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, (json{{"code", "BRANCH_NOT_FOUND"}, {"message", "Unknown revision: nope"}}));

  const auto lonely = commands.call(
      "radar_scan_pair", {{"repoPath", repo.dir()}, {"branchA", "main"}, {"branchB", "lonely"}});
  EXPECT_FALSE(lonely.ok);
  EXPECT_EQ(lonely.code(), "INTERNAL");
  EXPECT_EQ(lonely.message(), "No common ancestor");
}

}  // namespace radar_commands_test
}  // namespace
}  // namespace korvane::app::commands
