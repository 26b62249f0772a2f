/*
 * Drives the merge, rebase and merge preview commands against real repositories and checks both
 * the answers and the state git is left in. diverged builds the usual starting point, two branches
 * with a common base, with or without a conflicting edit. Conflicts matter beyond their own
 * answer: they leave the repository in the middle of an operation, and later commands have to
 * notice that. Tests that change history therefore take a fresh repository for each case.
 */
#include "app/commands/merge/merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace merge_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_merge_commands>;

// main and "topic" both changed from a common base; `clash` makes both edit kShared, a
// non-ASCII name that git would otherwise quote.
const std::string kShared = "d\xC3\xA9j\xC3\xA0 vu.txt";

// The branch is made before main moves on, so each side has commits the other lacks: one each
// without the clash, two each with it. The repository is returned with main checked out.
TempRepo diverged(bool clash) {
  TempRepo repo;
  repo.commit(kShared, "base\n");
  repo.branch("topic");
  repo.commit("main.txt", "main\n");
  if (clash) repo.commit(kShared, "main side\n");
  repo.checkout("topic");
  repo.commit("topic.txt", "topic\n");
  if (clash) repo.commit(kShared, "topic side\n");
  repo.checkout("main");
  return repo;
}

// rev-list prints the commit followed by its parents, separated by spaces, so the number of spaces
// is the number of parents: two for a merge commit, one for an ordinary commit.
int parent_count(TempRepo& repo) {
  const std::string parents = repo.git({"rev-list", "--parents", "-n", "1", "HEAD"});
  return static_cast<int>(std::count(parents.begin(), parents.end(), ' '));
}

TEST(MergeCommands, StrategyPicksHowTheBranchComesIn) {
  // Squash and the refused ff-only both expect one parent, because HEAD stays on main's own last
  // commit.
  struct Case {
    std::string strategy;
    bool ok;
    int parents;  // of HEAD afterwards
    bool squash;
  };
  // Any other text is refused before git runs (refusals_before_change_test).
  const std::vector<Case> cases = {
      {"no-ff", true, 2, false},
      {"squash", true, 1, true},
      {"ff-only", false, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("strategy '" + k.strategy + "'");
    TempRepo repo = diverged(false);
    const std::string before = repo.head();
    const Commands c;
    const Answer a = c.call("merge_branch",
                            {{"repoPath", repo.dir()},
                             {"branch", "topic"},
                             {"strategy", k.strategy}});
    ASSERT_EQ(a.ok, k.ok) << a.value;
    EXPECT_EQ(parent_count(repo), k.parents);
    if (!k.ok) {
      // Diverged history and "ff-only": git refuses and touches nothing.
      EXPECT_EQ(a.code(), "GIT_FAILURE");
      EXPECT_EQ(repo.head(), before);
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
      continue;
    }
    EXPECT_EQ(a.value["squash"], k.squash);
    EXPECT_EQ(a.value["success"], true);
    if (k.squash) {
      EXPECT_EQ(a.value["message"],
                "Squash-merged topic \xE2\x80\x94 staged changes ready to commit");
      // A squash makes no commit: HEAD stays where it was and topic's change waits in the index.
      EXPECT_EQ(repo.head(), before);
      EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "topic.txt");
    } else {
      EXPECT_EQ(a.value.size(), 3u);
      EXPECT_TRUE(repo.exists("topic.txt"));
    }
  }

  // Fast-forward with "ff-only"; a branch already contained merges as git's no-op.
  TempRepo ahead;
  ahead.commit("a.txt", "a\n");
  // main gets no commit after this, so "next" is strictly ahead and a fast-forward is possible.
  ahead.branch("next");
  ahead.checkout("next");
  ahead.commit("b.txt", "b\n");
  ahead.checkout("main");
  const Commands c;
  Answer ff = c.call("merge_branch",
                     {{"repoPath", ahead.dir()}, {"branch", "next"}, {"strategy", "ff-only"}});
  ASSERT_TRUE(ff.ok) << ff.value;
  EXPECT_EQ(ahead.head(), ahead.rev("next"));
  Answer again = c.call("merge_branch",
                        {{"repoPath", ahead.dir()}, {"branch", "next"}, {"strategy", "no-ff"}});
  ASSERT_TRUE(again.ok) << again.value;
  // Even with "no-ff" git makes no merge commit for a branch that HEAD already contains.
  EXPECT_EQ(again.value["message"], "Already up to date.");
}

TEST(MergeCommands, ConflictsAnswerTheConflictResultAndBlockTheNextOperation) {
  TempRepo repo = diverged(true);
  const Commands c;
  const Answer a = c.call("merge_branch",
                          {{"repoPath", repo.dir()}, {"branch", "topic"}, {"strategy", "no-ff"}});
  // Conflicts from a real merge come back as a successful answer whose "success" is false, not as
  // an error.
  ASSERT_TRUE(a.ok) << a.value;
  // Comparing the whole value also pins the file name as plain UTF-8, without the quoting git
  // applies to such names by default.
  EXPECT_EQ(a.value, (json{{"conflicts", {{{"file", kShared}, {"status", "UU"}}}},
                           {"message", "Merge conflicts detected"},
                           {"operation", "merge"},
                           {"success", false}}));
  EXPECT_TRUE(fs::exists(repo.path() / ".git" / "MERGE_HEAD"));

  // A second merge or a rebase must not report the merge's paths as its own conflicts.
  for (const auto& [command, payload] :
       std::vector<std::pair<std::string, json>>{
           {"merge_branch",
            {{"repoPath", repo.dir()}, {"branch", "topic"}, {"strategy", "squash"}}},
           {"rebase_branch", {{"repoPath", repo.dir()}, {"onto", "topic"}}}}) {
    SCOPED_TRACE(command);
    const Answer busy = c.call(command, payload);
    ASSERT_FALSE(busy.ok) << busy.value;
    EXPECT_EQ(busy.code(), "IN_PROGRESS_OP");
    // Names the operation that is under way, so the rebase command is told "merge" as well.
    EXPECT_EQ(busy.value["details"]["operation"], "merge");
  }
}

TEST(MergeCommands, ConflictingSquashIsAnErrorAndLeavesItsPathsUnmerged) {
  TempRepo repo = diverged(true);
  const Commands c;
  const Answer a = c.call("merge_branch",
                          {{"repoPath", repo.dir()}, {"branch", "topic"}, {"strategy", "squash"}});
  // Unlike the "no-ff" merge above, the same conflict under "squash" is an error.
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(a.code(), "MERGE_CONFLICT");
  // Git records no MERGE_HEAD for a squash, so the unmerged index entries are what shows that
  // something is unfinished.
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "MERGE_HEAD"));
  // Looks only for the ASCII end of the name, because git prints the accented letters as escapes
  // here.
  EXPECT_NE(repo.git({"diff", "--name-only", "--diff-filter=U"}).find("vu.txt"),
            std::string::npos);
  // The unmerged paths still block a new operation.
  const Answer next = c.call("rebase_branch", {{"repoPath", repo.dir()}, {"onto", "topic"}});
  EXPECT_EQ(next.code(), "IN_PROGRESS_OP");
}

TEST(MergeCommands, RebaseReplaysOrStopsOnConflicts) {
  TempRepo clean = diverged(false);
  const Commands c;
  const Answer ok = c.call("rebase_branch", {{"repoPath", clean.dir()}, {"onto", "topic"}});
  ASSERT_TRUE(ok.ok) << ok.value;
  EXPECT_EQ(ok.value.size(), 2u);
  EXPECT_EQ(ok.value["success"], true);
  // main had one commit of its own; replayed, it sits directly on top of topic.
  EXPECT_EQ(clean.rev("HEAD~1"), clean.rev("topic"));

  TempRepo clash = diverged(true);
  const Answer stopped = c.call("rebase_branch", {{"repoPath", clash.dir()}, {"onto", "topic"}});
  ASSERT_TRUE(stopped.ok) << stopped.value;
  EXPECT_EQ(stopped.value["operation"], "rebase");
  EXPECT_EQ(stopped.value["message"], "Rebase conflicts detected");
  // main's first commit, which adds main.txt, replays without trouble; the rebase stops at the
  // second, the one that edits the shared file.
  ASSERT_EQ(stopped.value["conflicts"].size(), 1u);
  EXPECT_EQ(stopped.value["conflicts"][0]["file"], kShared);
  // The directory in which git keeps the state of a stopped rebase.
  EXPECT_TRUE(fs::exists(clash.path() / ".git" / "rebase-merge"));

  // Asked in the repository whose rebase finished, so an operation still under way cannot be the
  // reason for the refusal.
  const Answer unknown = c.call("rebase_branch", {{"repoPath", clean.dir()}, {"onto", "nope"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, (json{{"code", "BRANCH_NOT_FOUND"}, {"message", "Unknown revision: nope"}}));
}

TEST(MergeCommands, PreviewCountsIncomingCommitsAndFastForward) {
  TempRepo repo = diverged(false);
  repo.branch("same");
  repo.branch("behind", "main~1");
  repo.branch("ahead");
  repo.checkout("ahead");
  repo.commit("x.txt", "x\n");
  repo.commit("y.txt", "y\n");
  repo.checkout("main");
  struct Case {
    std::string branch;
    std::uint64_t count;
    bool ff;
  };
  // The count is of commits the branch has and main lacks; a fast-forward needs main's tip to be
  // contained in the branch. "same" and "behind" both bring 0 commits, but "behind" is older than
  // main, so only "same" can fast-forward.
  const std::vector<Case> cases = {
      {"same", 0, true}, {"ahead", 2, true}, {"topic", 1, false}, {"behind", 0, false}};
  const Commands c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.branch);
    const Answer a = c.call("merge_preview", {{"repoPath", repo.dir()}, {"branch", k.branch}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, (json{{"canFastForward", k.ff},
                             {"commitCount", k.count},
                             {"currentBranch", "main"},
                             {"sourceBranch", k.branch}}));
  }

  // A detached HEAD previews against the commit checked out.
  repo.git({"checkout", "-q", "--detach", "main"});
  const Answer detached = c.call("merge_preview", {{"repoPath", repo.dir()}, {"branch", "ahead"}});
  ASSERT_TRUE(detached.ok) << detached.value;
  // There is no branch to name, so the text is empty, while the count and the fast-forward answer
  // match those for main, since HEAD is on the same commit.
  EXPECT_EQ(detached.value["currentBranch"], "");
  EXPECT_EQ(detached.value["commitCount"], 2);
  EXPECT_EQ(detached.value["canFastForward"], true);

  // Unrelated histories have no merge base.
  repo.git({"checkout", "-q", "--orphan", "island"});
  // The first commit on an orphan branch has no parent, so it shares no ancestor with main.
  repo.commit("i.txt", "island\n");
  const Answer unrelated = c.call("merge_preview", {{"repoPath", repo.dir()}, {"branch", "main"}});
  ASSERT_FALSE(unrelated.ok);
  EXPECT_EQ(unrelated.code(), "GIT_FAILURE");
}

// Each text begins with a dash and would be an option if it reached a git command line as it
// stands. All three commands must look it up as a revision and answer that it is unknown.
TEST(MergeCommands, RevisionsAreNeverReadAsOptions) {
  TempRepo repo = diverged(false);
  const std::string head = repo.head();
  const Commands c;
  for (const std::string hostile :
       {"--exec=touch pwned", "--upload-pack=touch pwned", "--output=pwned", "--mirror", "-D"}) {
    SCOPED_TRACE(hostile);
    for (const auto& [command, payload] : std::vector<std::pair<std::string, json>>{
             {"merge_branch",
              {{"repoPath", repo.dir()}, {"branch", hostile}, {"strategy", "no-ff"}}},
             {"rebase_branch", {{"repoPath", repo.dir()}, {"onto", hostile}}},
             {"merge_preview", {{"repoPath", repo.dir()}, {"branch", hostile}}}}) {
      const Answer a = c.call(command, payload);
      EXPECT_FALSE(a.ok) << command;
      EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << command;
    }
  }
  // Several of the options would create this file if git acted on them, so its absence checks the
  // effect as well as the error code.
  EXPECT_FALSE(fs::exists(repo.path() / "pwned"));
  EXPECT_EQ(repo.head(), head);
}

}  // namespace merge_commands_test
}  // namespace
}  // namespace korvane::app::commands
