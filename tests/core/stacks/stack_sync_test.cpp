/*
 * Runs the stack sync and its dry run on real repositories and checks where every branch ends up,
 * what is logged and what is refused. A sync rebases the listed branches from the bottom up, stops
 * at the first conflict, and returns to the starting point; it refuses unsuitable trees and lists
 * before moving anything. The dry run has to predict the same outcome without touching a ref.
 * Tests record branch tips beforehand and compare them afterwards, since a wrong rebase shows up
 * there first.
 */
#include "core/stacks/stack_sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stacks/stack_file.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "core/worktree/worktree_status.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::stack {
namespace {
namespace stack_sync_test {

using korvane::testing::TempRepo;
using nlohmann::json;
using Names = std::vector<std::string>;

void save_stack(const TempRepo& repo, const std::string& name, const Names& branches) {
  // Appends to the stored list, so one test can save several stacks in the same repository.
  json doc = read_stacks_file(repo.dir());
  doc["stacks"].push_back(json{{"name", name}, {"base", "main"}, {"branches", branches}});
  ASSERT_TRUE(write_stacks_file(repo.dir(), doc));
}

bool contains(TempRepo& repo, const std::string& branch, const std::string& commit) {
  // try_git is used because a non-zero exit is a normal answer here, meaning "not an ancestor". A
  // commit counts as its own ancestor.
  return repo.try_git({"merge-base", "--is-ancestor", commit, branch}).ok;
}

// With a detached HEAD this prints the word "HEAD", which the detached-start test relies on.
std::string current_branch(TempRepo& repo) { return repo.git({"rev-parse", "--abbrev-ref", "HEAD"}); }

// main: f.txt "1". a: a.txt. b (from a): b.txt. c (from b): c.txt. Back on main.
TempRepo three_stacked() {
  TempRepo repo;
  repo.commit("f.txt", "1\n", "base");
  repo.branch("a").checkout("a").commit("a.txt", "a\n");
  repo.branch("b").checkout("b").commit("b.txt", "b\n");
  repo.branch("c").checkout("c").commit("c.txt", "c\n");
  repo.checkout("main");
  return repo;
}

// three_stacked, then b changes f.txt while a (after b forked) changes it differently, and
// main moves on with a file of its own: a rebases cleanly, b stops.
TempRepo conflict_in_the_middle() {
  TempRepo repo = three_stacked();
  repo.checkout("b").commit("f.txt", "from b\n");
  // c has to follow b's new commit; otherwise c would be behind b from the start and the fixture
  // would hold a second problem.
  repo.checkout("c").git({"rebase", "-q", "b"});
  repo.checkout("a").commit("f.txt", "from a\n");
  repo.checkout("main").commit("m.txt", "m\n");
  return repo;
}

TEST(StackSync, RebasesABehindStackInOrderAndReturnsToTheStartingBranch) {
  TempRepo repo = three_stacked();
  repo.commit("m.txt", "m\n");
  const std::string main_tip = repo.head();
  // The starting branch is not part of the stack and is not its base, so ending on it shows that
  // the sync really went back.
  repo.git({"branch", "elsewhere"});
  repo.checkout("elsewhere");
  save_stack(repo, "s", {"a", "b", "c"});

  auto r = sync_stack(repo.dir(), "s");
  ASSERT_TRUE(r) << r.error().message();
  // Both b and c have to be judged after the branch below them has moved. Judged beforehand, they
  // would look up to date and be left on the old commits.
  EXPECT_TRUE(r->success());
  // b and c were up to date before, and behind once a moved.
  EXPECT_EQ(r->branches_rebased, (Names{"a", "b", "c"}));
  EXPECT_TRUE(contains(repo, "a", main_tip));
  EXPECT_TRUE(contains(repo, "b", repo.rev("a")));
  EXPECT_TRUE(contains(repo, "c", repo.rev("b")));
  EXPECT_EQ(current_branch(repo), "elsewhere");

  const auto events = timemachine::read_log_events(repo.dir());
  // Three rebases make one log event, so the log shows the sync as a single operation.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["op"], "stack_sync");
  EXPECT_EQ(events[0]["summary"], "Synced stack 's' \xE2\x80\x94 rebased 3 branches");
  EXPECT_EQ(events[0]["result"]["branchesRebased"], json({"a", "b", "c"}));

  // Up to date now: nothing runs, and a second sync says so.
  auto again = sync_stack(repo.dir(), "s");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->branches_rebased.empty());
}

TEST(StackSync, AConflictInTheMiddleIsAbortedCleanlyAndNamed) {
  TempRepo repo = conflict_in_the_middle();
  save_stack(repo, "s", {"a", "b", "c"});
  // Recorded before the sync: b must be put back to this commit by the abort, and c must not be
  // attempted at all.
  const std::string b_before = repo.rev("b");
  const std::string c_before = repo.rev("c");

  auto r = sync_stack(repo.dir(), "s");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->conflict_at, "b");
  // The rebase of a is kept. A stop at b does not roll back the branches already finished below
  // it.
  EXPECT_EQ(r->branches_rebased, Names{"a"});
  EXPECT_NE(std::find(r->conflict_files.begin(), r->conflict_files.end(), "f.txt"),
            r->conflict_files.end());
  EXPECT_TRUE(contains(repo, "a", repo.rev("main")));
  EXPECT_EQ(repo.rev("b"), b_before);
  EXPECT_EQ(repo.rev("c"), c_before);
  EXPECT_EQ(current_branch(repo), "main");
  // There are two layers: the outer one says whether the check worked, the inner one names an
  // unfinished operation, if there is one. The sync must leave no rebase open.
  auto op = worktree_status::operation_in_progress(repo.dir());
  ASSERT_TRUE(op);
  EXPECT_FALSE(*op) << "left in progress: " << **op;

  const auto events = timemachine::read_log_events(repo.dir());
  // A sync that stops is logged too, because a has already moved.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["summary"], "Stack 's' sync stopped at conflict in b");
  EXPECT_EQ(events[0]["result"]["success"], false);
}

TEST(StackSync, RefusesBeforeAnyCheckoutWhenTheTreeIsNotReady) {
  struct Case {
    const char* what;
    void (*prepare)(TempRepo&);
    GitErrorKind kind;
  };
  const Case cases[] = {
      {"a tracked file changed", [](TempRepo& r) { r.write("f.txt", "edited\n"); },
       GitErrorKind::DirtyWorkTree},
      {"a staged change", [](TempRepo& r) { r.write("new.txt", "x\n").git({"add", "new.txt"}); },
       GitErrorKind::DirtyWorkTree},
      {"a merge stopped on conflicts",
       [](TempRepo& r) {
         // HEAD~1 is the commit before main added m.txt. Both sides then add that file with
         // different text, so the merge stops and stays open. The tree is dirty as well, so this
         // row also fixes which error comes first: InProgress.
         r.branch("other", "HEAD~1").checkout("other").commit("m.txt", "other\n").checkout("main");
         EXPECT_FALSE(r.try_git({"merge", "other"}).ok);
       },
       GitErrorKind::InProgress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempRepo repo = three_stacked();
    // Puts the stack behind main. Without it there would be nothing to rebase and the sync would
    // not object to local changes.
    repo.commit("m.txt", "m\n");
    save_stack(repo, "s", {"a", "b", "c"});
    c.prepare(repo);
    const std::string a_before = repo.rev("a");
    auto r = sync_stack(repo.dir(), "s");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
    EXPECT_EQ(repo.rev("a"), a_before);
    EXPECT_EQ(current_branch(repo), "main");
    EXPECT_TRUE(timemachine::read_log_events(repo.dir()).empty());
  }
  {
    // Untracked files do not stop a rebase, and a stack with nothing to do needs no check.
    SCOPED_TRACE("untracked files; an up-to-date stack over local changes");
    TempRepo repo = three_stacked();
    save_stack(repo, "s", {"a", "b"});
    repo.write("f.txt", "edited\n").write("loose.txt", "x\n");
    auto r = sync_stack(repo.dir(), "s");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->branches_rebased.empty());
    // The uncommitted edit has to survive the call.
    EXPECT_EQ(repo.read("f.txt"), "edited\n");
  }
}

// Written before lists were checked, or by hand: the sync refuses before it moves anything.
TEST(StackSync, RefusesAStoredListThatWouldRebaseABranchOntoItsOwnStack) {
  struct Case {
    const char* what;
    std::string base;
    Names branches;
    std::string message;
  };
  // In the first row the second "a" would be rebased onto b, which itself stands on a. In the
  // second, main would go onto b and then b onto main. Neither order can settle, so the list is
  // refused as a whole.
  const Case cases[] = {
      {"a branch twice", "main", {"a", "b", "a"}, "Branch 'a' is listed twice in the stack"},
      {"the base among the branches", "b", {"main", "b"},
       "The stack's base 'b' cannot also be one of its branches"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempRepo repo = three_stacked();
    // Written directly because save_stack fixes the base to "main".
    ASSERT_TRUE(write_stacks_file(
        repo.dir(),
        json{{"stacks", {{{"name", "s"}, {"base", k.base}, {"branches", k.branches}}}}}));
    const Names tips{repo.rev("main"), repo.rev("a"), repo.rev("b")};
    auto r = sync_stack(repo.dir(), "s");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), k.message);
    EXPECT_EQ((Names{repo.rev("main"), repo.rev("a"), repo.rev("b")}), tips);
    EXPECT_TRUE(timemachine::read_log_events(repo.dir()).empty());
  }
}

TEST(StackSync, MissingBranchesAreSkippedAndADetachedStartIsRestored) {
  TempRepo repo = three_stacked();
  repo.commit("m.txt", "m\n");
  // The commit before main's tip, so returning to main would not be mistaken for returning to the
  // start.
  const std::string start = repo.rev("HEAD~1");
  repo.git({"checkout", "-q", "--detach", start});
  // "gone" and b, whose parent is gone, are skipped; c's parent b is there.
  repo.git({"branch", "-f", "b", "main"});
  repo.git({"branch", "-D", "c"});
  // The recreated c sits on a and lacks m.txt, so it is behind b and has a commit to replay. Once
  // it is on b it also contains main.
  repo.git({"branch", "c", "a"});
  save_stack(repo, "t", {"gone", "b", "c"});

  auto r = sync_stack(repo.dir(), "t");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->branches_rebased, Names{"c"});
  EXPECT_TRUE(contains(repo, "c", repo.rev("main")));
  EXPECT_EQ(repo.head(), start);
  EXPECT_EQ(current_branch(repo), "HEAD");
}

TEST(StackSyncDryRun, PlansRebaseConflictWaitingAndErrorRows) {
  TempRepo repo = conflict_in_the_middle();
  save_stack(repo, "s", {"a", "b", "c"});
  save_stack(repo, "t", {"gone", "a", "c"});
  // for-each-ref prints each ref with its object id, so equal output afterwards shows that the dry
  // run moved, added and deleted none.
  const std::string before = repo.git({"for-each-ref"});

  auto plan = sync_stack_dry_run(repo.dir(), "s");
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->stack_name, "s");
  ASSERT_EQ(plan->branches.size(), 3u);
  EXPECT_EQ(plan->branches[0].action, PlanAction::Rebase);
  EXPECT_EQ(plan->branches[0].reason, "Will rebase onto main");
  EXPECT_EQ(plan->branches[1].action, PlanAction::Conflict);
  // The parent is the branch listed below, not the stack's base. Both a and b changed f.txt since
  // b forked, which is why that file is named.
  EXPECT_EQ(plan->branches[1].parent_branch, "a");
  EXPECT_EQ(plan->branches[1].reason, "Rebasing onto a would cause conflicts");
  EXPECT_EQ(plan->branches[1].conflict_files, Names{"f.txt"});
  EXPECT_EQ(plan->branches[2].action, PlanAction::Waiting);
  EXPECT_EQ(plan->branches[2].reason, "Waiting for conflict resolution in an earlier branch");

  auto t = sync_stack_dry_run(repo.dir(), "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->branches[0].action, PlanAction::Error);
  EXPECT_EQ(t->branches[0].reason, "Branch does not exist locally");
  // a could be rebased onto main by itself, but an entry after an error waits just like one after
  // a conflict.
  EXPECT_EQ(t->branches[1].action, PlanAction::Waiting);
  EXPECT_EQ(t->branches[2].action, PlanAction::Waiting);

  EXPECT_EQ(repo.git({"for-each-ref"}), before);
  EXPECT_TRUE(timemachine::read_log_events(repo.dir()).empty());
  EXPECT_EQ(sync_stack_dry_run(repo.dir(), "x").error().message(), "Stack 'x' not found");
  // An expected conflict belongs to its row. The blocker is kept for what would prevent the sync
  // from starting.
  EXPECT_FALSE(plan->blocker);
}

// The preview names what the sync would refuse before its first rebase, instead of
// promising a sync that will not start; with nothing to rebase nothing blocks.
TEST(StackSyncDryRun, NamesWhatWouldStopTheSyncBeforeItStarts) {
  TempRepo repo = three_stacked();
  save_stack(repo, "s", {"a", "b"});
  EXPECT_FALSE(sync_stack_dry_run(repo.dir(), "s")->blocker);

  repo.write("f.txt", "edited\n");
  auto clean_stack = sync_stack_dry_run(repo.dir(), "s");
  ASSERT_TRUE(clean_stack) << clean_stack.error().message();
  EXPECT_FALSE(clean_stack->blocker);  // nothing to rebase: the edit is no obstacle

  // The edit is undone first so that the new commit moves main and leaves f.txt out of it. Editing
  // again afterwards gives both conditions together: a stack that is behind and a dirty tree.
  repo.git({"checkout", "--", "f.txt"});
  repo.commit("m.txt", "m\n");
  repo.write("f.txt", "edited\n");
  auto dirty = sync_stack_dry_run(repo.dir(), "s");
  ASSERT_TRUE(dirty) << dirty.error().message();
  ASSERT_TRUE(dirty->blocker);
  EXPECT_EQ(dirty->blocker->kind(), GitErrorKind::DirtyWorkTree);
  auto sync = sync_stack(repo.dir(), "s");
  ASSERT_FALSE(sync);
  EXPECT_EQ(sync.error().kind(), GitErrorKind::DirtyWorkTree);
  // The preview and the real sync must give the same reason, so the user reads the same words in
  // both places.
  EXPECT_EQ(dirty->blocker->message(), sync.error().message());
  // The rows are still planned next to the blocker, so the user sees what would happen once the
  // tree is clean.
  EXPECT_EQ(dirty->branches[0].action, PlanAction::Rebase);

  // Untracked files travel with a checkout and do not block.
  repo.git({"checkout", "--", "f.txt"});
  repo.write("loose.txt", "x\n");
  EXPECT_FALSE(sync_stack_dry_run(repo.dir(), "s")->blocker);

  repo.write("f.txt", "staged\n");
  // Staging moves the change into the index, where a check of unstaged edits alone would miss it.
  repo.git({"add", "f.txt"});
  auto staged = sync_stack_dry_run(repo.dir(), "s");
  ASSERT_TRUE(staged && staged->blocker);
  EXPECT_EQ(staged->blocker->kind(), GitErrorKind::DirtyWorkTree);
}

}  // namespace stack_sync_test
}  // namespace
}  // namespace korvane::stack
