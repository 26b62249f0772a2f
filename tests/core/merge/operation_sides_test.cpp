/*
 * Drives real git operations into conflicts inside temporary repositories and checks how
 * operation_sides names what comes in, its subject and the branch it goes onto. diverge prepares
 * two branches that cannot be combined, the tests then start an operation that has to stop
 * halfway, and the answer is compared either whole or by its incoming field alone. The parsing of
 * merge messages is checked apart from that, on plain strings without a repository.
 */
#include "core/merge/operation_sides.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::merge_ops {
namespace {
namespace operation_sides_test {

using korvane::testing::TempRepo;

}  // namespace operation_sides_test
}  // namespace

// GoogleTest finds this through argument-dependent lookup, so it stands in the namespace proper
// and not in the unnamed one, where failed comparisons would not pick it up.
void PrintTo(const OperationSides& s, std::ostream* os) {
  const auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("none"); };
  *os << "{incoming " << text(s.incoming) << ", subject " << text(s.incoming_subject) << ", target "
      << text(s.target) << "}";
}

namespace {
namespace operation_sides_test {

// "main" and "topic" both changed f.txt since their base; main is checked out.
void diverge(TempRepo& repo) {
  // The base commit has to exist before topic is created, so that both branches share it. Both
  // later commits replace the only line of f.txt, which makes a merge, rebase or cherry-pick
  // between them stop on a conflict.
  repo.commit("f.txt", "base\n", "base");
  repo.branch("topic").checkout("topic").commit("f.txt", "theirs\n", "Theirs change");
  repo.checkout("main").commit("f.txt", "ours\n", "ours");
}

// Asks git for the short id because its length depends on the repository and its settings. The
// trailing newline of git's output is stripped, or no comparison would match.
std::string abbrev(TempRepo& repo, const std::string& revision) {
  std::string out = repo.git({"rev-parse", "--short", revision});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(MergedNameInMessage, ReadsTheNameGitPutInItsOwnMergeMessages) {
  const std::vector<std::tuple<std::string, std::optional<std::string>>> table = {
      {"Merge branch 'topic'", "topic"},
      {"Merge branch 'topic' into release/1.x\n\n# Conflicts:\n#\tf.txt\n", "topic"},
      {"Merge remote-tracking branch 'origin/feature/a b'", "origin/feature/a b"},
      {"Merge tag 'v1.2.0'", "v1.2.0"},
      {"Merge commit 'abc1234' into main", "abc1234"},
      {"Merge branch 'fix' of https://example.com/repo.git", "fix"},
      // A quote inside the name is not its end: only the quote git's words follow is.
      {"Merge branch 'it's-mine' into main", "it's-mine"},
      // Several branches, a message the user wrote, nothing: no name to take.
      {"Merge branches 'a' and 'b'", std::nullopt},
      {"Bring in the topic work", std::nullopt},
      {"Merge branch ''", std::nullopt},
      {"Merge branch 'unclosed", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [message, name] : table) {
    EXPECT_EQ(merged_name_in_message(message), name) << message;
  }
}

TEST(OperationSides, NamesBothSidesOfEachStoppedOperation) {
  {
    TempRepo repo;
    diverge(repo);
    // The command must fail: a merge that went through would leave no operation under way to
    // describe.
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
    EXPECT_EQ(operation_sides(repo.dir(), "merge"), (OperationSides{"topic", std::nullopt, "main"}));
  }
  {
    // main's commits are replayed onto topic: main is rebased, topic is what it goes onto.
    TempRepo repo;
    diverge(repo);
    ASSERT_FALSE(repo.try_git({"rebase", "topic"}).ok);
    EXPECT_EQ(operation_sides(repo.dir(), "rebase"), (OperationSides{"main", std::nullopt, "topic"}));
  }
  {
    TempRepo repo;
    diverge(repo);
    ASSERT_FALSE(repo.try_git({"cherry-pick", "topic"}).ok);
    EXPECT_EQ(operation_sides(repo.dir(), "cherry-pick"),
              (OperationSides{abbrev(repo, "topic"), "Theirs change", "main"}));
  }
  {
    TempRepo repo;
    // Undoing "two" means going back from "two" to "one", but the file already says "three", so
    // the revert conflicts.
    repo.commit("f.txt", "one\n", "one").commit("f.txt", "two\n", "two").commit("f.txt", "three\n", "three");
    const std::string reverted = abbrev(repo, "HEAD~1");
    ASSERT_FALSE(repo.try_git({"revert", "--no-edit", "HEAD~1"}).ok);
    EXPECT_EQ(operation_sides(repo.dir(), "revert"), (OperationSides{reverted, "two", "main"}));
  }
}

TEST(OperationSides, AMergeWithAMessageOfItsOwnIsNamedByTheBranchAtItsHead) {
  TempRepo repo;
  diverge(repo);
  // With -m the message no longer quotes a branch name, so the name has to come from the branch
  // that points at the merged commit.
  ASSERT_FALSE(repo.try_git({"merge", "-m", "Bring in the topic work", "topic"}).ok);
  EXPECT_EQ(operation_sides(repo.dir(), "merge").incoming, "topic");

  // A commit no branch points at any more: its abbreviated id.
  TempRepo loose;
  diverge(loose);
  // The id is read before the branch is deleted, since the name resolves to nothing afterwards.
  // The commit itself stays in the repository and can still be merged by id.
  const std::string tip = loose.rev("topic");
  loose.git({"branch", "-D", "topic"});
  ASSERT_FALSE(loose.try_git({"merge", "-m", "Bring it in", tip}).ok);
  EXPECT_EQ(operation_sides(loose.dir(), "merge").incoming, abbrev(loose, tip));
}

TEST(OperationSides, ARebaseOntoACommitWithoutABranchIsNamedByItsId) {
  TempRepo repo;
  diverge(repo);
  const std::string onto = repo.rev("topic");
  repo.git({"branch", "-D", "topic"});
  ASSERT_FALSE(repo.try_git({"rebase", onto}).ok);
  EXPECT_EQ(operation_sides(repo.dir(), "rebase"), (OperationSides{"main", std::nullopt, abbrev(repo, onto)}));
}

TEST(OperationSides, ALinkedWorktreeReadsItsOwnOperation) {
  TempRepo repo;
  diverge(repo);
  // Git refuses to check out one branch in two work trees, so the linked one gets its own branch
  // at main's tip, which conflicts with topic just as main does.
  repo.branch("other", "main");
  const std::string linked = repo.dir() + "-linked";
  repo.git({"worktree", "add", linked, "other"});
  ASSERT_FALSE(repo.try_git({"-C", linked, "merge", "topic"}).ok);
  EXPECT_EQ(operation_sides(linked, "merge"), (OperationSides{"topic", std::nullopt, "other"}));
  // The main work tree has nothing under way.
  EXPECT_EQ(operation_sides(repo.dir(), "merge"), (OperationSides{std::nullopt, std::nullopt, "main"}));
  // --force is needed because the stopped merge leaves the work tree with changes.
  repo.git({"worktree", "remove", "--force", linked});
  std::filesystem::remove_all(linked);
}

TEST(OperationSides, AnythingElseHasNoSides) {
  TempRepo repo;
  diverge(repo);
  // An operation name that is not known empties the target too, whereas "merge" with nothing under
  // way still reports the current branch.
  EXPECT_EQ(operation_sides(repo.dir(), "bisect"), OperationSides{});
  EXPECT_EQ(operation_sides(repo.dir(), ""), OperationSides{});
}

}  // namespace operation_sides_test
}  // namespace
}  // namespace korvane::merge_ops
