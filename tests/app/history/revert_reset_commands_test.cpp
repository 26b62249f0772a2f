/*
 * Runs the revert, reset and history-query commands against temporary git repositories and checks
 * two things: the JSON answer, and what git holds afterwards in HEAD, the index, the work tree and
 * the stash. A builder lays down a known history, a Commands client sends a command name with a
 * JSON payload, and the Answer carries a value on success or a code and message on refusal.
 * Revisions are mostly given relative to HEAD, so the order of commits in a builder is part of
 * what the tests rely on: one more commit there shifts what HEAD~1 means in its callers. Tests of
 * refusals compare the repository with its state before the call, since an error answer alone
 * would not show that nothing moved.
 */
#include "app/commands/history/revert_reset.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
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
namespace revert_reset_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_revert_reset_commands>;

// A non-ASCII name that git would quote in its usual listings.
const std::string kOdd = "r\xC3\xA9sum\xC3\xA9 v1.txt";

// main: base (kOdd "one"), "two" (kOdd "two"), "three" (other.txt).
TempRepo three_commits() {
  // The order fixes the relative names used by the callers: HEAD is "three", HEAD~1 is "two",
  // HEAD~2 is "base". "three" touches a different file, so undoing "two" from here cannot clash.
  TempRepo repo;
  repo.commit(kOdd, "one\n", "base");
  repo.commit(kOdd, "two\n", "two");
  repo.commit("other.txt", "other\n", "three");
  return repo;
}

TEST(RevertCommands, CleanRevertCommitsTheInverseAndNamesTheReferenceAsSent) {
  TempRepo repo = three_commits();
  const std::string two = repo.rev("HEAD~1");
  const Commands c;
  // The short form is the first seven characters of the text sent, never looked up.
  const Answer a = c.call("revert_commit", {{"repoPath", repo.dir()}, {"commitHash", two}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, (json{{"message", "Reverted " + two.substr(0, 7)}, {"success", true}}));
  // Undoing "two" puts back the content from "base". The empty status two lines on shows that the
  // inverse was committed, not left staged.
  EXPECT_EQ(repo.read(kOdd), "one\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Revert \"two\"");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  // HEAD is now the revert commit itself, so reverting it brings "two\n" back. The four characters
  // of "HEAD" are fewer than seven, so the message carries the text whole instead of a hash
  // prefix.
  const Answer head = c.call("revert_commit", {{"repoPath", repo.dir()}, {"commitHash", "HEAD"}});
  ASSERT_TRUE(head.ok) << head.value;
  EXPECT_EQ(head.value["message"], "Reverted HEAD");
  EXPECT_EQ(repo.read(kOdd), "two\n");
}

TEST(RevertCommands, ConflictingRevertAnswersTheConflictResultAndBlocksTheNext) {
  TempRepo repo = three_commits();
  // A fourth commit shifts the names by one: HEAD~1 is now "three" and HEAD~2 is "two".
  repo.commit(kOdd, "four\n", "four");
  const Commands c;
  // Undoing "two" clashes with "four", which changed the same line again.
  const Answer a =
      c.call("revert_commit", {{"repoPath", repo.dir()}, {"commitHash", repo.rev("HEAD~2")}});
  ASSERT_TRUE(a.ok) << a.value;
  // A conflict is an ok answer whose value has success false, not an error. "UU" is git's status
  // for a path modified on both sides. The innermost braces make one object and the pair around
  // them a one-element array, so dropping a pair changes the expected JSON.
  EXPECT_EQ(a.value, (json{{"conflicts", {{{"file", kOdd}, {"status", "UU"}}}},
                           {"message", "Revert conflicts detected"},
                           {"operation", "revert"},
                           {"success", false}}));
  // The revert is left in progress for the user to resolve; the second call below depends on that
  // state.
  EXPECT_TRUE(fs::exists(repo.path() / ".git" / "REVERT_HEAD"));

  // Another revert must not report this revert's paths as its own conflicts.
  const std::string head = repo.head();
  // HEAD~1 is "three", which touches only other.txt and would revert without a clash. Any conflict
  // reported here could therefore only be the leftover kOdd path from the first revert.
  const Answer next =
      c.call("revert_commit", {{"repoPath", repo.dir()}, {"commitHash", repo.rev("HEAD~1")}});
  ASSERT_FALSE(next.ok) << next.value;
  EXPECT_EQ(next.code(), "IN_PROGRESS_OP");
  EXPECT_EQ(next.value["details"]["operation"], "revert");
  EXPECT_EQ(repo.head(), head);
}

TEST(RevertCommands, UnmergedPathsLeftByAnotherStepAreNeverReportedAsTheRevertsConflicts) {
  // A stash pop that clashed leaves unmerged paths and no operation of git's.
  TempRepo repo = three_commits();
  // The stash holds an edit made on top of "two\n" and the new commit changes the same line, so
  // the pop has to clash. After it HEAD~1 is "three", whose own revert would not touch kOdd.
  repo.write(kOdd, "stashed\n");
  repo.git({"stash"});
  repo.commit(kOdd, "committed\n", "four");
  ASSERT_FALSE(repo.try_git({"stash", "pop"}).ok);
  const std::string head = repo.head();
  const Commands c;
  const Answer a = c.call("revert_commit", {{"repoPath", repo.dir()}, {"commitHash", "HEAD~1"}});
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(a.code(), "IN_PROGRESS_OP");
  // With unmerged paths but no operation file of git's to name, the answer labels the state
  // "merge". The missing REVERT_HEAD below shows that the revert was turned down before git
  // started it.
  EXPECT_EQ(a.value["details"]["operation"], "merge");
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "REVERT_HEAD"));
  EXPECT_EQ(repo.head(), head);
}

TEST(RevertCommands, RevertGitRefusesIsAnErrorNotAConflict) {
  // Both branches get a commit after they split, so the merge has two real parents: main's side
  // with m.txt is parent 1 and topic's side with t.txt is parent 2.
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.branch("topic");
  repo.checkout("topic");
  repo.commit("t.txt", "t\n");
  repo.checkout("main");
  repo.commit("m.txt", "m\n");
  repo.merge("topic");
  const std::string merge = repo.head();
  const Commands c;

  // A merge without a parent number: git refuses and leaves nothing in progress.
  const Answer refused = c.call("revert_commit", {{"repoPath", repo.dir()}, {"commitHash", merge}});
  ASSERT_FALSE(refused.ok) << refused.value;
  EXPECT_EQ(refused.code(), "GIT_FAILURE");
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "REVERT_HEAD"));
  EXPECT_EQ(repo.head(), merge);

  // Local changes in the way: refused as well, the changes kept.
  repo.write("t.txt", "mine\n");
  const Answer dirty = c.call(
      "revert_commit", {{"repoPath", repo.dir()}, {"commitHash", merge}, {"parentNumber", 1}});
  ASSERT_FALSE(dirty.ok) << dirty.value;
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "REVERT_HEAD"));
  EXPECT_EQ(repo.read("t.txt"), "mine\n");
  // Drops the local edit so that the next call, with the same arguments, differs only in the state
  // of the work tree.
  repo.git({"checkout", "--", "t.txt"});

  // With the mainline given the merge is undone: topic's file goes.
  const Answer undone = c.call(
      "revert_commit", {{"repoPath", repo.dir()}, {"commitHash", merge}, {"parentNumber", 1}});
  ASSERT_TRUE(undone.ok) << undone.value;
  // Parent 1 is the side that is kept: what the merge brought in from topic is removed, and main's
  // own m.txt stays.
  EXPECT_FALSE(repo.exists("t.txt"));
  EXPECT_TRUE(repo.exists("m.txt"));
}

TEST(ResetCommands, OnlySoftMixedAndHardAreModesAndTheAnswerEchoesTheMode) {
  struct Case {
    std::string mode;
    bool index_kept;      // the index still holds "three"'s file
    bool work_tree_kept;  // the file is still on disk
  };
  // The target "two" lacks other.txt, so that one file tells the modes apart: soft moves only
  // HEAD, mixed also resets the index, and hard also removes the file from disk.
  const std::vector<Case> accepted = {
      {"soft", true, true}, {"mixed", false, true}, {"hard", false, false}};
  for (const Case& k : accepted) {
    SCOPED_TRACE("mode '" + k.mode + "'");
    // A fresh repository for each mode, because the reset moves HEAD and the next HEAD~1 would
    // then be "base" instead of "two".
    TempRepo repo = three_commits();
    const std::string target = repo.rev("HEAD~1");
    const Commands c;
    const Answer a = c.call("reset_to_commit",
                            {{"repoPath", repo.dir()}, {"commitHash", target}, {"mode", k.mode}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, json("Reset (" + k.mode + ") to " + target.substr(0, 7)));
    EXPECT_EQ(repo.head(), target);
    // ls-files prints the path only while the index holds it, so comparing the output with the
    // name turns it into the flag the table expects.
    EXPECT_EQ(repo.git({"ls-files", "other.txt"}) == "other.txt", k.index_kept);
    EXPECT_EQ(repo.exists("other.txt"), k.work_tree_kept);
  }

  // Any other text, however close to a mode, is refused before git runs: HEAD, the index
  // (a staged file) and the work tree (an unstaged edit) stay as they were.
  for (const std::string mode : {"Hard", "HARD", "hardd", "keep", "merge", "", "--hard"}) {
    SCOPED_TRACE("mode '" + mode + "'");
    TempRepo repo = three_commits();
    repo.write("staged.txt", "staged\n");
    repo.git({"add", "staged.txt"});
    repo.write("other.txt", "edited\n");
    const std::string head = repo.head();
    // Status shows which paths are staged or edited but not their content; the cached diff below
    // covers the staged content, and reading other.txt at the end covers the unstaged edit.
    const std::string status = repo.git({"status", "--porcelain"});
    const std::string staged = repo.git({"diff", "--cached"});
    const Commands c;
    const Answer a = c.call("reset_to_commit", {{"repoPath", repo.dir()},
                                                {"commitHash", repo.rev("HEAD~1")},
                                                {"mode", mode}});
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), "INTERNAL");
    // Dumping the mode as JSON adds the quotes and escapes that the message has around the
    // rejected text, so one expression serves every row.
    EXPECT_EQ(a.message(), "invalid args `mode` for command `reset_to_commit`: invalid value: "
                           "string " + json(mode).dump() +
                               ", expected \"soft\", \"mixed\" or \"hard\"");
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), status);
    EXPECT_EQ(repo.git({"diff", "--cached"}), staged);
    EXPECT_EQ(repo.read("other.txt"), "edited\n");
  }

  TempRepo repo = three_commits();
  const Commands c;
  const Answer relative = c.call("reset_to_commit",
                                 {{"repoPath", repo.dir()}, {"commitHash", "HEAD~2"}, {"mode", "hard"}});
  ASSERT_TRUE(relative.ok) << relative.value;
  // "HEAD~2" has six characters, so the cut at seven leaves it whole, and the answer shows the
  // text as sent instead of the hash it stands for.
  EXPECT_EQ(relative.value, json("Reset (hard) to HEAD~2"));
  EXPECT_EQ(repo.read(kOdd), "one\n");
}

// base: x.txt, .env and a committed; HEAD drops them and ignores .env. The user's own x.txt
// (untracked), .env (ignored) and a directory a/ (holding a/x.txt) sit where base has them,
// notes.txt where it has nothing.
TempRepo files_in_the_way() {
  TempRepo repo;
  repo.write("x.txt", "committed\n").write(".env", "COMMITTED=1\n").write("a", "committed a\n");
  repo.commit("base");
  // The file a must be gone before a directory of that name can be made below. The user's files
  // are written after the second commit so that they stay out of it and remain untracked or
  // ignored.
  repo.git({"rm", "-q", "--", "x.txt", ".env", "a"});
  repo.write(".gitignore", ".env\n");
  repo.commit("drop them");
  repo.write("x.txt", "mine\n").write(".env", "SECRET=1\n").write("notes.txt", "notes\n");
  repo.write("a/x.txt", "my a/x\n");
  return repo;
}

TEST(ResetCommands, AHardResetNamesTheUntrackedFilesItWouldReplaceAndStashesThemOnlyWhenAsked) {
  const Commands c;
  {
    TempRepo repo = files_in_the_way();
    // An ignored file counts too, flagged as such, because a hard reset would overwrite it just
    // the same. a/x.txt is listed although base has no such path: base's file a can only be
    // written once the directory is gone. notes.txt is absent because base has nothing there.
    const Answer listed =
        c.call("get_reset_overwrites", {{"repoPath", repo.dir()}, {"commitHash", "HEAD~1"}});
    ASSERT_TRUE(listed.ok) << listed.value;
    EXPECT_EQ(listed.value, (json{{"files", {{{"ignored", true}, {"path", ".env"}},
                                             {{"ignored", false}, {"path", "a/x.txt"}},
                                             {{"ignored", false}, {"path", "x.txt"}}}},
                                  {"total", 3},
                                  {"truncated", false}}));
    // HEAD tracks none of the user's paths, so a reset to it would replace none of them. The list
    // is then an empty array, not null.
    const Answer none =
        c.call("get_reset_overwrites", {{"repoPath", repo.dir()}, {"commitHash", "HEAD"}});
    ASSERT_TRUE(none.ok) << none.value;
    EXPECT_EQ(none.value, (json{{"files", json::array()}, {"total", 0}, {"truncated", false}}));
  }

  enum class Outcome { Refused, KeptInPlace, Stashed };
  struct Case {
    const char* mode;
    json stash;  // the stashUntracked argument; null: left out
    Outcome outcome;
  };
  // Leaving the argument out and sending false must both refuse a hard reset. The soft row sends
  // true to show that the confirmation by itself stashes nothing when the mode leaves the work
  // tree alone.
  const std::vector<Case> cases = {
      {"hard", nullptr, Outcome::Refused},      {"hard", false, Outcome::Refused},
      {"mixed", nullptr, Outcome::KeptInPlace}, {"soft", true, Outcome::KeptInPlace},
      {"hard", true, Outcome::Stashed},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.mode) + " stashUntracked=" + k.stash.dump());
    TempRepo repo = files_in_the_way();
    const std::string base = repo.rev("HEAD~1");
    const std::string head = repo.head();
    json payload = {{"repoPath", repo.dir()}, {"commitHash", base}, {"mode", k.mode}};
    if (!k.stash.is_null()) payload["stashUntracked"] = k.stash;
    const Answer a = c.call("reset_to_commit", payload);
    // Holds for every outcome, the stashed one included: only files in the way of the target are
    // moved, not every untracked file.
    EXPECT_EQ(repo.read("notes.txt"), "notes\n");
    switch (k.outcome) {
      case Outcome::Refused:
        ASSERT_FALSE(a.ok) << a.value;
        EXPECT_EQ(a.code(), "DIRTY_WORKING_TREE");
        EXPECT_EQ(a.message(),
                  "Hard reset refused: 3 untracked files would be overwritten by the version in " +
                      base.substr(0, 7) +
                      ": .env, a/x.txt, x.txt. Nothing was changed; confirm the reset to move them to the "
                      "stash first.");
        // A refusal must leave everything as it was: HEAD unmoved, all three files with the user's
        // content and no stash entry, so the user can repeat the request with the confirmation.
        EXPECT_EQ(repo.head(), head);
        EXPECT_EQ(repo.read("x.txt"), "mine\n");
        EXPECT_EQ(repo.read(".env"), "SECRET=1\n");
        EXPECT_EQ(repo.read("a/x.txt"), "my a/x\n");
        EXPECT_EQ(repo.git({"stash", "list"}), "");
        break;
      case Outcome::KeptInPlace:
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(a.value, json("Reset (" + std::string(k.mode) + ") to " + base.substr(0, 7)));
        // HEAD moves as asked, but soft and mixed do not write the work tree, so the user's files
        // stay and there is nothing to stash.
        EXPECT_EQ(repo.head(), base);
        EXPECT_EQ(repo.read("x.txt"), "mine\n");
        EXPECT_EQ(repo.read("a/x.txt"), "my a/x\n");
        EXPECT_EQ(repo.git({"stash", "list"}), "");
        break;
      case Outcome::Stashed:
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(a.value, json("Reset (hard) to " + base.substr(0, 7) +
                                ". 3 untracked files the reset replaced are in the stash (\"Reset "
                                "auto-stash (files the reset replaced)\"): .env, a/x.txt, x.txt"));
        EXPECT_EQ(repo.head(), base);
        EXPECT_EQ(repo.read("x.txt"), "committed\n");
        // Reading a as a file shows that the user's directory made way for base's version.
        EXPECT_EQ(repo.read("a"), "committed a\n");
        // Git keeps the untracked files of a stash entry in a third parent commit, so ^3 reads
        // them without applying the entry. The ignored .env has to be in there as well.
        EXPECT_EQ(repo.git({"show", "stash@{0}^3:x.txt"}), "mine");
        EXPECT_EQ(repo.git({"show", "stash@{0}^3:.env"}), "SECRET=1");
        EXPECT_EQ(repo.git({"show", "stash@{0}^3:a/x.txt"}), "my a/x");
        // Taking the entry back after the target's versions are moved aside gives the user's.
        repo.git({"stash", "branch", "mine"});
        // "stash branch" checks out the commit the entry was recorded on before applying it. The
        // three paths are not tracked at that commit, so the stashed files can be written back
        // without colliding with base's versions.
        EXPECT_EQ(repo.read("x.txt"), "mine\n");
        EXPECT_EQ(repo.read("a/x.txt"), "my a/x\n");
        break;
    }
  }

  // A mistyped confirmation is refused before anything runs.
  TempRepo repo = files_in_the_way();
  // "yes" is a string where a boolean is expected. It must not pass as true, nor be dropped as if
  // left out; the code is INTERNAL, not the DIRTY_WORKING_TREE given for a missing confirmation.
  const Answer typo = c.call("reset_to_commit", {{"repoPath", repo.dir()},
                                                 {"commitHash", "HEAD~1"},
                                                 {"mode", "hard"},
                                                 {"stashUntracked", "yes"}});
  ASSERT_FALSE(typo.ok) << typo.value;
  EXPECT_EQ(typo.code(), "INTERNAL");
  EXPECT_EQ(repo.read("x.txt"), "mine\n");
}

TEST(ResetCommands, TheOverwriteListStopsAtTwoHundredNamesAndCountsTheRest) {
  TempRepo repo;
  for (int i = 0; i < 203; ++i) {
    char name[16];
    // Zero padding makes name order equal to number order, so the entry at index 199 must be
    // f199.txt. "f202.txt" needs nine bytes with its terminator, well inside the sixteen.
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    repo.write(name, "x\n");
  }
  repo.commit("many");
  // --cached takes the files out of the index but leaves them on disk. After the commit all 203
  // are untracked and sit exactly where HEAD~1 has them.
  repo.git({"rm", "-q", "-r", "--cached", "--", "."});
  repo.git({"commit", "-q", "-m", "untrack them"});
  const Commands c;
  const Answer a = c.call("get_reset_overwrites", {{"repoPath", repo.dir()}, {"commitHash", "HEAD~1"}});
  ASSERT_TRUE(a.ok) << a.value;
  ASSERT_EQ(a.value["files"].size(), 200u);
  EXPECT_EQ(a.value["files"][0], (json{{"ignored", false}, {"path", "f000.txt"}}));
  EXPECT_EQ(a.value["files"][199], (json{{"ignored", false}, {"path", "f199.txt"}}));
  // The total counts every file found, 203, not the 200 listed, so a caller can tell that three
  // names are left out.
  EXPECT_EQ(a.value["total"], 203);
  EXPECT_EQ(a.value["truncated"], true);
}

TEST(HistoryQueries, IsMergeCommitReadsOnlyTheHeaderAndPeelsTags) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "root");
  repo.branch("topic");
  repo.checkout("topic");
  repo.commit("t.txt", "t\n");
  repo.checkout("main");
  // A message line that looks like a header line must not make a merge.
  repo.commit("b.txt", "b\n", "subject\n\nparent 0123456789012345678901234567890123456789\n");
  const std::string lookalike = repo.head();
  // topic and main each have a commit of their own by now, so HEAD becomes a commit with two
  // parents, the lookalike is HEAD~1 and the root is HEAD~2.
  repo.merge("topic");
  repo.tag("v1", "annotated tag on the merge");
  const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});

  struct Case {
    std::string rev;
    bool merge;
  };
  // The rows cover no parent (the root), one parent with a misleading message, two parents, and a
  // tag that must be followed to its commit. A tree and a blob do exist but are not commits, so
  // they answer false; only a name that resolves to nothing is an error.
  const std::vector<Case> cases = {{repo.rev("main~2"), false}, {lookalike, false},
                                   {"HEAD", true},              {"v1", true},
                                   {tree, false},               {"HEAD:a.txt", false}};
  const Commands c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rev);
    const Answer a = c.call("is_merge_commit", {{"repoPath", repo.dir()}, {"commitHash", k.rev}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, json(k.merge));
  }
  const Answer unknown = c.call("is_merge_commit", {{"repoPath", repo.dir()}, {"commitHash", "nope"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.code(), "BRANCH_NOT_FOUND");
  EXPECT_EQ(unknown.message(), "Unknown revision: nope");
}

TEST(HistoryQueries, CountCommitsBetweenCountsWhatToAddsOverFrom) {
  TempRepo repo = three_commits();
  // topic stays at "base", two commits behind main and with none of its own.
  repo.branch("topic", "HEAD~2");
  struct Case {
    std::string from, to;
    std::uint32_t count;
  };
  // The direction matters: from topic to main there are "two" and "three", so 2, while from main
  // to topic nothing is added, so 0 and not a negative number.
  const std::vector<Case> cases = {{"HEAD", "HEAD", 0}, {"topic", "main", 2}, {"main", "topic", 0}};
  const Commands c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from + ".." + k.to);
    const Answer a = c.call("count_commits_between",
                            {{"repoPath", repo.dir()}, {"from", k.from}, {"to", k.to}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, json(k.count));
  }
  const Answer unknown =
      c.call("count_commits_between", {{"repoPath", repo.dir()}, {"from", "HEAD"}, {"to", "nope"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.code(), "BRANCH_NOT_FOUND");
}

// main: c1..c5 where origin/main (its upstream) holds c1..c3 and c4, c5 are only here.
TempRepo two_unpushed() {
  TempRepo repo;
  for (const char* name : {"c1", "c2", "c3"}) repo.commit(std::string(name) + ".txt", "x\n", name);
  // The remote has to be made between the two loops: what is committed by now is what origin/main
  // holds. HEAD then is c5, HEAD~2 is c3, the upstream's tip, and HEAD~4 is c1.
  repo.bare_remote();
  for (const char* name : {"c4", "c5"}) repo.commit(std::string(name) + ".txt", "x\n", name);
  return repo;
}

TEST(HistoryQueries, LastCommitPushedAsksWhetherTheResetWouldDropCommitsTheUpstreamHolds) {
  enum class Shape { TwoUnpushed, NoUpstream, AllPushed, Detached, UpstreamGone, Behind };
  struct Case {
    const char* what;
    Shape shape;
    std::optional<std::string> target;  // a revision, resolved in the case's repository
    bool pushed;
  };
  // The answer is true when a commit between the target and HEAD is also in the upstream. A reset
  // to HEAD~2 (c3) drops c4 and c5, both local, so false; HEAD~3 (c2) drops c3 too, so true.
  // Without a target the question is about HEAD alone. Rows of one shape must stay together,
  // because the loop below reuses a repository only from one row to the next.
  const std::vector<Case> cases = {
      {"no upstream", Shape::NoUpstream, "HEAD~2", false},
      {"no upstream, no target", Shape::NoUpstream, std::nullopt, false},
      {"target at HEAD: nothing leaves", Shape::TwoUnpushed, "HEAD", false},
      {"target above the upstream", Shape::TwoUnpushed, "HEAD~1", false},
      {"target at the upstream: only unpushed leave", Shape::TwoUnpushed, "HEAD~2", false},
      {"one pushed commit leaves", Shape::TwoUnpushed, "HEAD~3", true},
      {"several pushed commits leave", Shape::TwoUnpushed, "HEAD~4", true},
      {"HEAD itself not pushed", Shape::TwoUnpushed, std::nullopt, false},
      {"HEAD itself pushed", Shape::AllPushed, std::nullopt, true},
      {"everything pushed", Shape::AllPushed, "HEAD~1", true},
      {"upstream ahead of the branch", Shape::Behind, "HEAD~1", true},
      {"detached HEAD", Shape::Detached, "HEAD~3", false},
      {"upstream ref pruned", Shape::UpstreamGone, "HEAD~3", false},
  };
  const Commands c;
  // A failed ASSERT leaves only this lambda, so the loop still goes on to the remaining cases. The
  // target is resolved to a hash here, against the HEAD of the prepared repository.
  const auto ask = [&c](TempRepo& repo, const Case& k) {
    json payload = {{"repoPath", repo.dir()}};
    if (k.target) payload["target"] = repo.rev(*k.target);
    const Answer a = c.call("is_last_commit_pushed", payload);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, json(k.pushed));
  };
  // One repository per shape, asked every target of that shape: the question reads only.
  std::optional<Shape> built;
  std::optional<TempRepo> fixture;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // built is empty on the first pass and so equals no shape; the fixture is therefore filled
    // before it is ever dereferenced.
    if (built == k.shape) {
      ask(*fixture, k);
      continue;
    }
    built = k.shape;
    fixture.emplace(two_unpushed());
    TempRepo& repo = *fixture;
    switch (k.shape) {
      case Shape::TwoUnpushed: break;
      case Shape::NoUpstream: repo.git({"branch", "--unset-upstream"}); break;
      case Shape::AllPushed: repo.git({"push", "-q", "origin", "main"}); break;
      // HEAD stays on c5 but is on no branch, so there is no upstream to ask. The answer is false
      // even though HEAD~3 would drop the pushed c3.
      case Shape::Detached: repo.git({"checkout", "-q", "--detach"}); break;
      // Deletes the tracking ref but not the branch's upstream setting: an upstream that is
      // configured yet cannot be resolved must answer false, not fail.
      case Shape::UpstreamGone: repo.git({"update-ref", "-d", "refs/remotes/origin/main"}); break;
      case Shape::Behind:
        // Pushes c5 and then steps back to c4, so the upstream is one commit ahead. HEAD~1 is now
        // c3, and the reset would drop c4, which the upstream holds.
        repo.git({"push", "-q", "origin", "main"});
        repo.git({"reset", "-q", "--hard", "HEAD~1"});
        break;
    }
    ask(repo, k);
  }

  // In a repository without commits HEAD names nothing, and the answer is a plain false instead of
  // an unknown-revision error.
  TempRepo unborn;
  const Answer none = c.call("is_last_commit_pushed", {{"repoPath", unborn.dir()}});
  ASSERT_TRUE(none.ok) << none.value;
  EXPECT_EQ(none.value, json(false));
}

TEST(HistoryQueries, ListTrackedFilesGivesRawPaths) {
  TempRepo empty;
  const Commands c;
  const Answer none = c.call("list_tracked_files", {{"repoPath", empty.dir()}});
  ASSERT_TRUE(none.ok) << none.value;
  EXPECT_EQ(none.value, json::array());

  TempRepo repo;
  // One name has a line break and one has non-ASCII bytes: splitting a listing at newlines would
  // cut the first in two, and git's quoting would change both. The result is in byte order, not in
  // the order written here.
  repo.write(kOdd, "x\n").write("dir/line\nbreak.txt", "x\n").write("plain.txt", "x\n");
  repo.write("untracked.txt", "x\n");
  repo.git({"add", "--", kOdd, "dir", "plain.txt"});
  const Answer a = c.call("list_tracked_files", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, (json{"dir/line\nbreak.txt", "plain.txt", kOdd}));
}

TEST(HistoryQueries, OptionLikeRevisionsAreRefusedAndWriteNothing) {
  TempRepo repo = three_commits();
  const fs::path out = repo.path() / "written";
  const std::string head = repo.head();
  // Each text starts with a dash, as an option would. Two of them name the path in out, so a
  // command line that took them as options could leave a file there.
  const std::vector<std::string> hostile = {"-D", "--output=" + out.string(), "--exec=touch " + out.string(),
                                            "--soft", "-m"};
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"revert_commit", "commitHash"}, {"reset_to_commit", "commitHash"},
      {"get_reset_overwrites", "commitHash"},
      {"is_merge_commit", "commitHash"}, {"count_commits_between", "from"},
      {"count_commits_between", "to"}, {"is_last_commit_pushed", "target"}};
  const Commands c;
  for (const auto& [command, key] : commands) {
    for (const std::string& text : hostile) {
      SCOPED_TRACE(command + " " + key + "=" + text);
      // The payload has a valid value for every command's arguments, and then one is replaced. The
      // refusal can therefore only come from that revision, not from a missing field.
      json payload = {{"repoPath", repo.dir()}, {"commitHash", "HEAD"}, {"mode", "hard"},
                      {"from", "HEAD"},         {"to", "HEAD"}};
      payload[key] = text;
      const Answer a = c.call(command, payload);
      ASSERT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
      EXPECT_EQ(a.message(), "Invalid revision: " + text);
      EXPECT_FALSE(fs::exists(out));
      // All commands and texts share one repository, so HEAD and status are checked after each
      // call; a change made by one would otherwise show up under a later one.
      EXPECT_EQ(repo.head(), head);
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    }
  }
}

}  // namespace revert_reset_commands_test
}  // namespace
}  // namespace korvane::app::commands
