/*
 * Plays whole bisections against a temporary repository whose first broken commit is known, and
 * checks the JSON answers as well as the state git is left in. Tests build one linear history with
 * six_commits and then call the commands by name through a client. Order matters: bisect_start
 * opens the session that bisect_mark and bisect_log work on, and bisect_reset closes it. Answers
 * are compared with git's own output or with an earlier answer, so no test depends on which commit
 * git chooses to try next.
 */
#include "app/commands/history/bisect.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace bisect_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_bisect_commands>;

// Six commits c1..c6, each changing n.txt; app.txt reads "broken" from c4 on. Returns
// c4's id.
std::string six_commits(TempRepo& repo) {
  std::string culprit;
  for (int i = 1; i <= 6; ++i) {
    // n.txt gives each commit a change of its own; app.txt alone would change only in c1 and c4.
    repo.write("n.txt", std::to_string(i) + "\n").write("app.txt", i >= 4 ? "broken\n" : "fine\n");
    repo.commit("c" + std::to_string(i));
    // Read while HEAD is still c4, since two more commits follow.
    if (i == 4) culprit = repo.head();
  }
  return culprit;
}

// Git keeps BISECT_LOG from the start of a bisection until its reset, so this sees an open session
// without asking the commands under test.
bool bisecting(TempRepo& repo) { return fs::exists(repo.path() / ".git" / "BISECT_LOG"); }

TEST(BisectCommands, FindsTheCulpritOfASixCommitHistoryAndResets) {
  TempRepo repo;
  const std::string culprit = six_commits(repo);
  // Five steps back from c6 is c1, which reads "fine", so the range turns from good to bad once,
  // at c4.
  const std::string first = repo.rev("main~5");
  const Commands c;

  Answer a = c.call("bisect_start",
                    {{"repoPath", repo.dir()}, {"badCommit", "main"}, {"goodCommit", first}});
  ASSERT_TRUE(a.ok) << a.value;
  std::uint64_t step = 2;  // the start gives two verdicts
  // The limit of 8 stops a bisection that never finishes. The candidates are c2 to c6, so even one
  // mark for each would fit, and running out of rounds fails the check of done after the loop.
  for (int round = 0; round < 8 && a.ok && a.value["done"] == false; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A reference into a.value, which the next mark overwrites, so the checks on this state must
    // come before that call.
    const json& state = a.value;
    // done and the five fields checked below make six; a field added or dropped fails here.
    ASSERT_EQ(state.size(), 6u) << state;
    EXPECT_EQ(state["currentHash"], repo.head());
    EXPECT_EQ(state["currentShortHash"], repo.git({"rev-parse", "--short", "HEAD"}));
    EXPECT_EQ(state["currentMessage"], repo.git({"log", "-1", "--format=%s"}));
    EXPECT_EQ(state["step"], step);
    EXPECT_GT(state["remaining"].get<std::uint64_t>(), 0u);
    // The verdict comes from the file git has just checked out, as a user testing that commit
    // would give it.
    const bool broken = repo.read("app.txt") == "broken\n";
    a = c.call("bisect_mark", {{"repoPath", repo.dir()}, {"mark", broken ? "bad" : "good"}});
    ASSERT_TRUE(a.ok) << a.value;
    // Counts the verdicts given so far, so after two marks it is 4; the log must later hold as
    // many entries.
    ++step;
  }
  ASSERT_EQ(a.value["done"], true) << a.value;
  EXPECT_EQ(a.value["culprit"], culprit);
  const std::string message = a.value["message"];
  // rfind from position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(message.rfind(culprit + " is the first bad commit", 0), 0u) << message;
  EXPECT_NE(message.find("c4"), std::string::npos);  // git's whole answer, with the subject
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.back())));

  // The log lists the verdicts only: the start's two and one per mark.
  const Answer log = c.call("bisect_log", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(log.ok) << log.value;
  ASSERT_EQ(log.value.size(), 1u);
  ASSERT_EQ(log.value["entries"].size(), step);
  for (const auto& entry : log.value["entries"]) {
    const std::string line = entry;
    EXPECT_TRUE(line.rfind("# good: ", 0) == 0 || line.rfind("# bad: ", 0) == 0) << line;
  }

  // Naming the culprit does not end the bisection; the reset does, and puts main back.
  EXPECT_TRUE(bisecting(repo));
  const Answer reset = c.call("bisect_reset", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(reset.ok) << reset.value;
  EXPECT_TRUE(reset.value.is_string());
  EXPECT_FALSE(bisecting(repo));
  // Bisecting leaves HEAD detached, and symbolic-ref fails on a detached HEAD. The answer "main"
  // therefore shows that the branch is back, not just its commit.
  EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "main");
  const Answer after = c.call("bisect_log", {{"repoPath", repo.dir()}});
  ASSERT_FALSE(after.ok) << after.value;
  EXPECT_EQ(after.code(), "GIT_FAILURE");
}

TEST(BisectCommands, SkipAddsAVerdictAndKeepsTheCandidates) {
  TempRepo repo;
  six_commits(repo);
  const Commands c;
  const Answer start = c.call("bisect_start", {{"repoPath", repo.dir()},
                                               {"badCommit", "HEAD"},
                                               {"goodCommit", repo.rev("HEAD~5")}});
  ASSERT_TRUE(start.ok) << start.value;
  const Answer skipped = c.call("bisect_mark", {{"repoPath", repo.dir()}, {"mark", "skip"}});
  ASSERT_TRUE(skipped.ok) << skipped.value;
  EXPECT_EQ(skipped.value["done"], false);
  EXPECT_EQ(skipped.value["step"], start.value["step"].get<std::uint64_t>() + 1);
  // A skipped commit can still be the culprit, so the number of candidates stays, while git has to
  // move to another commit to go on.
  EXPECT_EQ(skipped.value["remaining"], start.value["remaining"]);
  EXPECT_NE(skipped.value["currentHash"], start.value["currentHash"]);
  const Answer log = c.call("bisect_log", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(log.ok) << log.value;
  const std::string last = log.value["entries"].back();
  EXPECT_EQ(last.rfind("# skip: ", 0), 0u) << last;
}

TEST(BisectCommands, OnlyTheThreeVerdictsAndResolvableCommitsReachGit) {
  TempRepo repo;
  six_commits(repo);
  // Kept as an id because HEAD moves once a bisection checks out its first candidate.
  const std::string head = repo.head();
  // Appears only if a word or revision below is taken as an option or a command that writes it.
  const fs::path out = repo.path() / "written";
  const Commands c;

  // Outside a bisection nothing may start one, and inside one nothing may end or replay it.
  const std::vector<std::string> words = {"visualize", "view", "reset", "start", "replay",
                                          "run",       "Good", "",      "good HEAD",
                                          "--help",    "-D",   "--output=" + out.string()};
  // The round without a session has to run first, because the second one opens a session that
  // stays open for all its words.
  for (const bool inside : {false, true}) {
    if (inside) {
      const Answer start = c.call("bisect_start", {{"repoPath", repo.dir()},
                                                   {"badCommit", head},
                                                   {"goodCommit", repo.rev("HEAD~5")}});
      ASSERT_TRUE(start.ok) << start.value;
    }
    // The tip of main in the first round, the candidate git checked out in the second.
    const std::string before = repo.head();
    for (const std::string& word : words) {
      SCOPED_TRACE((inside ? "inside: '" : "outside: '") + word + "'");
      const Answer a = c.call("bisect_mark", {{"repoPath", repo.dir()}, {"mark", word}});
      ASSERT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.code(), "GIT_FAILURE");
      // Catches both directions: "start" must not open a session in the first round, nor "reset"
      // close it in the second.
      EXPECT_EQ(bisecting(repo), inside);
      EXPECT_EQ(repo.head(), before);
    }
  }
  // Puts HEAD back on main, so that HEAD~5 below is c1 again and no open session gets in the way
  // of the starts.
  c.call("bisect_reset", {{"repoPath", repo.dir()}});

  const std::vector<std::string> revisions = {"-D", "--output=" + out.string(),
                                              "--exec=touch " + out.string(), "--term-bad=x",
                                              "nope"};
  for (const std::string& rev : revisions) {
    // Each revision is tried on either side with a valid commit on the other, so the refusal can
    // only be due to it.
    for (const bool as_bad : {true, false}) {
      SCOPED_TRACE((as_bad ? "bad " : "good ") + rev);
      const Answer a = c.call("bisect_start", {{"repoPath", repo.dir()},
                                               {"badCommit", as_bad ? rev : head},
                                               {"goodCommit", as_bad ? repo.rev("HEAD~5") : rev}});
      ASSERT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
      EXPECT_FALSE(bisecting(repo));
      EXPECT_EQ(repo.head(), head);
    }
  }
  // One check after both loops is enough, as nothing here removes the file once it is written.
  EXPECT_FALSE(fs::exists(out));
}

TEST(BisectCommands, StartRefusesWhileAnotherOperationOrBisectionIsUnderWay) {
  TempRepo repo;
  six_commits(repo);
  const Commands c;
  const json start = {{"repoPath", repo.dir()}, {"badCommit", "HEAD"}, {"goodCommit", "HEAD~5"}};
  ASSERT_TRUE(c.call("bisect_start", start).ok);
  ASSERT_TRUE(c.call("bisect_mark", {{"repoPath", repo.dir()}, {"mark", "good"}}).ok);
  // A second start would throw the verdicts away.
  const Answer again = c.call("bisect_start", start);
  ASSERT_FALSE(again.ok) << again.value;
  // HEAD is now a candidate between c2 and c5, where HEAD~5 names no commit. This code instead of
  // BRANCH_NOT_FOUND shows that the open bisection is reported ahead of the revisions.
  EXPECT_EQ(again.code(), "IN_PROGRESS_OP");
  EXPECT_EQ(again.value["details"]["operation"], "bisect");
  const Answer log = c.call("bisect_log", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(log.ok) << log.value;
  // The start's two verdicts and the one mark: the refused start neither cleared the log nor added
  // to it.
  EXPECT_EQ(log.value["entries"].size(), 3u);
}

}  // namespace bisect_commands_test
}  // namespace
}  // namespace korvane::app::commands
