/*
 * Checks cherry_pick on two diverged branches, and get_next_story_id on repositories filled with
 * branch names and backlog entries. The commit picked decides the outcome: topic~1 applies, topic
 * conflicts in f.txt, and main has nothing left to apply. A conflict is an ok answer whose success
 * is false, and it leaves the pick open for continue_operation; a refusal is an error with a code
 * and must leave the repository as it was. The tests therefore look at git's files and log as well
 * as at the answer.
 */
#include "app/commands/history/cherry_pick.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/merge/conflict.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace cherry_pick_commands_test {

namespace fs = std::filesystem;
using korvane::testing::CommandClient;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

// Cherry-pick with what finishes a stopped one.
CommandClient client() {
  // Both families go into one registry with one pool, so a single client can start a pick and then
  // finish it.
  return CommandClient([](Registry& r, RepoPool& p) {
    register_cherry_pick_commands(r, p);
    register_conflict_commands(r, p);
  });
}

// main and "topic" both changed f.txt; topic also added t.txt before that.
TempRepo diverged() {
  TempRepo repo;
  repo.commit("f.txt", "base\n", "base");
  repo.branch("topic").checkout("topic");
  // The order on topic matters: topic~1 only adds a file main lacks, while topic itself rewrites
  // the line that main changes to "ours".
  repo.commit("t.txt", "t\n", "add t");
  repo.commit("f.txt", "theirs\n", "theirs");
  repo.checkout("main").commit("f.txt", "ours\n", "ours");
  return repo;
}

TEST(CherryPick, AppliesACleanCommitAndNamesItAsSent) {
  TempRepo repo = diverged();
  const CommandClient c = client();
  const Answer a = c.call("cherry_pick", {{"repoPath", repo.dir()}, {"commitHash", "topic~1"}});
  ASSERT_TRUE(a.ok) << a.value;
  // The message repeats the revision as it was sent, not the id it resolves to. Comparing the
  // whole value also rules out extra fields.
  EXPECT_EQ(a.value, (json{{"message", "Cherry-picked topic~1"}, {"success", true}}));
  EXPECT_EQ(repo.read("t.txt"), "t\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "add t");
}

TEST(CherryPick, ConflictAnswersTheConflictResultAndContinuesAfterResolution) {
  TempRepo repo = diverged();
  const std::string before = repo.head();
  const CommandClient c = client();
  const Answer a = c.call("cherry_pick", {{"repoPath", repo.dir()}, {"commitHash", "topic"}});
  ASSERT_TRUE(a.ok) << a.value;
  // UU is git's status for a path changed on both sides.
  EXPECT_EQ(a.value, (json{{"conflicts", {{{"file", "f.txt"}, {"status", "UU"}}}},
                           {"message", "Cherry-pick conflicts detected"},
                           {"operation", "cherry-pick"},
                           {"success", false}}));
  const Answer state = c.call("check_operation_state", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(state.ok) << state.value;
  EXPECT_EQ(state.value["inProgressOp"], "cherry-pick") << state.value;

  // A second cherry-pick must not report this one's paths as its own conflicts.
  const Answer busy = c.call("cherry_pick", {{"repoPath", repo.dir()}, {"commitHash", "topic~1"}});
  ASSERT_FALSE(busy.ok) << busy.value;
  EXPECT_EQ(busy.code(), "IN_PROGRESS_OP");
  EXPECT_EQ(busy.value["details"]["operation"], "cherry-pick");

  repo.write("f.txt", "resolved\n");
  // Staging is what marks the path as resolved; git refuses to continue while the index still
  // holds unmerged entries.
  repo.git({"add", "f.txt"});
  const Answer done = c.call("continue_operation", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(done.ok) << done.value;
  // Git keeps CHERRY_PICK_HEAD while a pick is stopped, so its absence shows that the pick was
  // concluded.
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "CHERRY_PICK_HEAD"));
  // The old tip is the direct parent, so exactly one commit was added.
  EXPECT_EQ(repo.rev("HEAD~1"), before);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "theirs");
  EXPECT_EQ(repo.read("f.txt"), "resolved\n");
}

TEST(CherryPick, RefusalsAreErrorsAndNothingIsWritten) {
  TempRepo repo = diverged();
  const std::string before = repo.head();
  // Lies beside the repository, where the status check below would not show it, so it is looked
  // for by path.
  const fs::path marker = repo.path().parent_path() / "pwned";
  struct Case {
    std::string commit;
    std::string code;
    std::string message;  // empty: git's own text
  };
  // Names that begin with a dash are answered as invalid, names that give no commit as unknown.
  // HEAD:f.txt does resolve, but to the file's blob, so it counts as unknown too.
  const std::vector<Case> cases = {
      {"-D", "BRANCH_NOT_FOUND", "Invalid revision: -D"},
      {"--output=" + marker.string(), "BRANCH_NOT_FOUND", "Invalid revision: --output=" + marker.string()},
      {"--exec=touch " + marker.string(), "BRANCH_NOT_FOUND",
       "Invalid revision: --exec=touch " + marker.string()},
      {"deadbeef", "BRANCH_NOT_FOUND", "Unknown revision: deadbeef"},
      {"HEAD:f.txt", "BRANCH_NOT_FOUND", "Unknown revision: HEAD:f.txt"},
      // Already in main: git stops on the empty pick; it is ended again, and the answer is
      // an error saying so, not a conflict result.
      {"main", "GIT_FAILURE",
       "Nothing to cherry-pick: the changes of main are already on this branch"},
  };
  const CommandClient c = client();
  // The cases share one repository, and before is read once, so a change left by one case would
  // also show in those after it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.commit);
    const Answer a = c.call("cherry_pick", {{"repoPath", repo.dir()}, {"commitHash", k.commit}});
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), k.code);
    if (!k.message.empty()) {
      EXPECT_EQ(a.value["message"], k.message);
    }
    EXPECT_EQ(repo.head(), before);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    // Matters most for main, where git does start a pick and stops on it: the command has to end
    // that pick before it answers.
    EXPECT_FALSE(fs::exists(repo.path() / ".git" / "CHERRY_PICK_HEAD"));
  }
}

TEST(CherryPick, AStoppedMergeBlocksItBeforeGitRuns) {
  TempRepo repo = diverged();
  // Both sides changed f.txt, so the merge stops with a failure status. That stopped merge is the
  // state needed here, and the result is not looked at.
  repo.try_git({"merge", "topic"});
  const CommandClient c = client();
  const Answer a = c.call("cherry_pick", {{"repoPath", repo.dir()}, {"commitHash", "topic~1"}});
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(a.code(), "IN_PROGRESS_OP");
  EXPECT_EQ(a.value["details"]["operation"], "merge");
  // The stopped merge itself brings t.txt in from topic, so the file alone proves nothing; only
  // together with CHERRY_PICK_HEAD would it point to a pick.
  EXPECT_FALSE(repo.exists("t.txt") && fs::exists(repo.path() / ".git" / "CHERRY_PICK_HEAD"));
}

TEST(StoryId, NextIsOneAboveTheLargestInBranchesAndBacklogNames) {
  struct Case {
    const char* label;
    std::vector<std::string> branches;
    std::vector<std::string> stories;      // entries in docs/backlog/stories
    std::vector<std::string> implemented;  // entries in its folder implemented
    bool stories_is_file = false;
    std::string want;
  };
  // The number is padded to four digits but never cut: 42 gives 0043 and 12345 gives 12346. The
  // largest number that counts is 4294967295, and its successor needs more than 32 bits.
  // 4294967296 is passed over, so the 5 beside it leads to 0006.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, false, "KORV-0001"},
      {"branches and implemented", {"KORV-7-login", "feature/KORV-0041-x"}, {},
       {"KORV-0042-search.md"}, false, "KORV-0043"},
      {"five digits", {"KORV-12345"}, {}, {}, false, "KORV-12346"},
      {"lower case only", {"korv-9"}, {"korv-10.md"}, {}, false, "KORV-0001"},
      {"stories folder", {"KORV-3"}, {"KORV-0100-big.md", "KORV-0099"}, {}, false, "KORV-0101"},
      {"stories is a file", {"KORV-2"}, {}, {}, true, "KORV-0003"},
      {"top of 32 bits", {"KORV-4294967295-last"}, {}, {}, false, "KORV-4294967296"},
      {"beyond 32 bits is no id", {"KORV-4294967296", "KORV-5"}, {}, {}, false, "KORV-0006"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // A new repository for each case, since names left from an earlier one would raise the next
    // id.
    TempRepo repo;
    // A branch needs a commit to point at.
    repo.commit("a.txt", "a\n");
    for (const auto& b : k.branches) repo.branch(b);
    const fs::path stories = repo.path() / "docs" / "backlog" / "stories";
    if (k.stories_is_file) {
      fs::create_directories(stories.parent_path());
      // The id inside the file must not count: with the branch KORV-2 the answer is KORV-0003, not
      // one above 9999.
      std::ofstream(stories) << "KORV-9999\n";
    }
    for (const auto& s : k.stories) {
      fs::create_directories(stories);
      std::ofstream(stories / s) << "x\n";
    }
    for (const auto& s : k.implemented) {
      // Creates the stories folder as well, which the case without stories entries relies on.
      fs::create_directories(stories / "implemented");
      std::ofstream(stories / "implemented" / s) << "x\n";
    }
    const CommandClient c = client();
    const Answer a = c.call("get_next_story_id", {{"repoPath", repo.dir()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, k.want);
  }
}

TEST(StoryId, AFailedBranchListingIsAnError) {
  const fs::path nowhere = fs::temp_directory_path() / "korvane-no-such-repository";
  // If the path existed, the call below might fail for another reason or not at all.
  ASSERT_FALSE(fs::exists(nowhere));
  const CommandClient c = client();
  const Answer a = c.call("get_next_story_id", {{"repoPath", nowhere.string()}});
  // A failed listing taken for an empty one would answer KORV-0001, an id that may already be in
  // use.
  EXPECT_FALSE(a.ok) << a.value;
}

}  // namespace cherry_pick_commands_test
}  // namespace
}  // namespace korvane::app::commands
