/*
 * Runs the branch classification command against real temporary git repositories and checks what
 * it answers, what it streams and how it fails. Each test builds a history with TempRepo,
 * dispatches get_branch_classification through a client registered for this command family, and
 * compares the returned JSON. The streaming test also swaps a recorder in as the event sink for
 * the duration of one call, then puts the previous sink back.
 */
#include "app/commands/branches/branch_cleanup.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/event_recorder.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace branch_cleanup_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;

using Commands = korvane::testing::FamilyClient<register_branch_cleanup_commands>;

// Spliced between two raw string pieces below, because a raw literal would keep the escape as
// typed instead of turning it into the character.
const std::string kDash = "\u2014";

TEST(BranchCleanupCommands, ClassificationAnswersEveryGroupWithSortedKeys) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.bare_remote("origin");
  repo.branch("merged");
  repo.git({"checkout", "-q", "-b", "local"});
  repo.commit("b.txt", "b\n");
  // Its one commit reached main's remote copy as a new commit.
  repo.git({"checkout", "-q", "-b", "squashed", "main"});
  repo.commit("c.txt", "c\n");
  repo.git({"checkout", "-q", "main"});
  repo.git({"cherry-pick", "squashed"});
  // The push puts the cherry-picked commit on the remote, while the squashed branch keeps its own
  // commit, so it still counts 1 local-only commit and an empty mergedInto.
  repo.git({"push", "-q", "origin", "main"});
  // Leaves main so that the current branch is an ordinary one: work lands in kept and main in
  // protected. Both sit on the same commit, yet squashMergedInto is expected to name main alone.
  repo.git({"checkout", "-q", "-b", "work"});
  Commands commands;
  const auto a = commands.call("get_branch_classification", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Comparing dumped text is stricter than comparing values, since 1 and 1.0 are equal as JSON
  // numbers but print differently. Array order counts too.
  EXPECT_EQ(a.value.dump(), json::parse(R"({
    "currentBranch": "work",
    "kept": [{"name": "work", "reason": "current"}],
    "protected": ["main"],
    "safe": [
      {"branch": "merged", "hasUpstream": false, "localOnlyCommitCount": 0,
       "mergedInto": ["local", "main", "squashed", "work"], "onRemote": false, "remoteTipMatches": false,
       "riskLevel": "safe", "risks": [], "safe": true,
       "safeReasons": ["Fully merged into current branch"], "squashMergedInto": [],
       "unpushedCommitCount": 0},
      {"branch": "squashed", "hasUpstream": false, "localOnlyCommitCount": 1,
       "mergedInto": [], "onRemote": false, "remoteTipMatches": false,
       "riskLevel": "safe", "risks": [], "safe": true,
       "safeReasons": ["Squash-merged into main"], "squashMergedInto": ["main"],
       "unpushedCommitCount": 1}],
    "unsafe": [
      {"branch": "local", "hasUpstream": false, "localOnlyCommitCount": 1,
       "mergedInto": [], "onRemote": false, "remoteTipMatches": false,
       "riskLevel": "unsafe",
       "risks": ["No remote copy )" + kDash + R"( local only", "Not merged into any branch",
                 "1 commit will be permanently lost"],
       "safe": false, "safeReasons": [], "squashMergedInto": [], "unpushedCommitCount": 1}]
  })").dump());
}

using Recorder = korvane::testing::EventRecorder;

// The page draws the branches to assess first and fills in each verdict as it comes: one
// event naming them all, then one per branch whose verdict is the one the answer places.
TEST(BranchCleanupCommands, ClassificationStreamsEachVerdictBeforeTheAnswer) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.bare_remote("origin");
  repo.branch("merged-1");
  repo.branch("merged-2");
  repo.git({"checkout", "-q", "-b", "local"});
  repo.commit("b.txt", "b\n");
  repo.git({"checkout", "-q", "main"});
  Commands commands;
  Recorder sink;
  EventSink* const saved_sink = event_sink();
  ShellControl* const saved_control = shell();
  // The sink and the shell control are installed together, so the current control is passed back
  // unchanged.
  install_shell(saved_control, &sink);
  const auto a = commands.call("get_branch_classification", {{"repoPath", repo.dir()}});
  // Restored before the first ASSERT, which returns from the test on failure and would leave the
  // installed pointer aimed at a recorder that no longer exists.
  install_shell(saved_control, saved_sink);
  ASSERT_TRUE(a.ok) << a.value.dump();

  const auto events = sink.events();
  // One opening event plus one for each of local, merged-1 and merged-2; main is protected and
  // gets no verdict.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "branch-classification-progress");
    EXPECT_EQ(payload["repoPath"], repo.dir());
    EXPECT_EQ(payload["total"], 3);
  }
  EXPECT_EQ(events[0].second["done"], 0);
  EXPECT_EQ(events[0].second["pending"], json::array({"local", "merged-1", "merged-2"}));
  EXPECT_EQ(events[0].second["protected"], json::array({"main"}));
  // Collected as a set because verdicts may arrive in any order. Three events giving exactly {1,
  // 2, 3} means no count was skipped or repeated.
  std::set<int> done;
  std::map<std::string, std::string> verdicts;
  for (std::size_t i = 1; i < events.size(); ++i) {
    done.insert(events[i].second["done"].get<int>());
    verdicts[events[i].second["branch"]] = events[i].second["riskLevel"];
  }
  EXPECT_EQ(done, (std::set<int>{1, 2, 3}));
  for (const auto& group : {"safe", "unsafe"}) {
    for (const auto& entry : a.value[group]) {
      // A branch that no event named gets an empty string from the map lookup, so it fails here.
      EXPECT_EQ(verdicts[entry["branch"]], entry["riskLevel"]) << entry["branch"];
    }
  }
  EXPECT_EQ(verdicts.size(), 3u);
}

TEST(BranchCleanupCommands, ClassificationFailuresBecomeCommandErrors) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.bare_remote("origin");
  Commands commands;
  // refreshRemote null is the same as absent: no fetch.
  repo.git({"remote", "set-url", "origin", (repo.path() / "gone.git").string()});
  // Origin now points at a path where no repository was made, so success shows that the remote was
  // not contacted.
  EXPECT_TRUE(commands.call("get_branch_classification",
                            {{"repoPath", repo.dir()}, {"refreshRemote", nullptr}}).ok);
  const auto fetch = commands.call("get_branch_classification",
                                   {{"repoPath", repo.dir()}, {"refreshRemote", true}});
  ASSERT_FALSE(fetch.ok);
  EXPECT_NE(fetch.message().find("git failed:"), std::string::npos) << fetch.value.dump();

  // The process id keeps test runs that overlap from sharing the folder.
  const fs::path plain_dir =
      fs::temp_directory_path() / ("korvane-cleanup-plain-" + std::to_string(::getpid()));
  fs::create_directories(plain_dir);
  const auto missing =
      commands.call("get_branch_classification", {{"repoPath", plain_dir.string()}});
  // Removed ahead of the ASSERT so that a failure does not leave the folder behind.
  fs::remove_all(plain_dir);
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.code(), "REPO_NOT_FOUND") << missing.value.dump();
}

}  // namespace branch_cleanup_commands_test
}  // namespace
}  // namespace korvane::app::commands
