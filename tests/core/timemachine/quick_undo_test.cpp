#include "core/timemachine/quick_undo.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::quick_undo {
namespace {
namespace quick_undo_test {

using korvane::testing::TempRepo;

// A repository with a few commits on main and a bare origin that has them all.
TempRepo pushed_repo() {
  TempRepo repo;
  repo.commit("a.txt", "1", "one").commit("a.txt", "2", "two");
  repo.bare_remote();
  return repo;
}

// Where each case leaves the repository, and what the proposal must then be. An empty
// `type` means: not offered. `target` names the revision the undo goes back to, read
// before the last step.
struct Case {
  std::string name;
  std::function<void(TempRepo&, std::string& target)> make;
  std::string type;
  std::string description;
};

TEST(QuickUndo, IsOfferedOnlyForAnUnpushedUndoableStepOnACleanTree) {
  const std::vector<Case> cases = {
      {"a commit not yet pushed",
       [](TempRepo& r, std::string& target) {
         target = r.head();
         r.commit("a.txt", "3", "Fix Login \xc3\x9c" "ber");  // "Über"
       },
       "commit", "Undo commit: Fix Login \xc3\x9c" "ber"},
      {"a commit the remote already has",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.git({"push", "-q", "origin", "main"});
       },
       "", ""},
      // The branch's upstream is origin/trunk; origin/main still lacks the commit.
      {"a commit the upstream of another name already has",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.git({"push", "-q", "-u", "origin", "main:trunk"});
       },
       "", ""},
      {"a commit pushed that the remote has since built on",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.git({"push", "-q", "origin", "main"});
         TempRepo colleague = r.clone_remote();
         colleague.commit("b.txt", "4", "four");
         colleague.git({"push", "-q", "origin", "main"});
         r.git({"fetch", "-q", "origin"});
       },
       "", ""},
      {"an amend",
       [](TempRepo& r, std::string& target) {
         target = r.head();
         r.git({"commit", "-q", "--amend", "-m", "two again"});
       },
       "amend", "Undo amend: two again"},
      {"a reset that left HEAD where it was",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.git({"reset", "-q", "--hard", "HEAD"});
       },
       "", ""},
      {"a reset back one commit",
       [](TempRepo& r, std::string& target) {
         r.commit("a.txt", "3", "three").commit("a.txt", "4", "four");
         target = r.head();
         r.git({"reset", "-q", "--hard", "HEAD~1"});
       },
       "reset", "Undo reset to HEAD~1"},
      {"a merge concluded after a conflict",
       [](TempRepo& r, std::string& target) {
         r.branch("topic").checkout("topic").commit("a.txt", "theirs", "on topic");
         r.checkout("main").commit("a.txt", "ours", "on main");
         target = r.head();
         r.try_git({"merge", "topic"});
         r.write("a.txt", "both").git({"add", "a.txt"});
         r.git({"-c", "core.editor=true", "commit", "-q", "--no-edit"});
       },
       "merge", "Undo merge: Merge branch 'topic'"},
      {"a cherry-pick concluded after a conflict",
       [](TempRepo& r, std::string& target) {
         r.branch("topic").checkout("topic").commit("a.txt", "theirs", "Port The Fix");
         r.checkout("main").commit("a.txt", "ours", "on main");
         target = r.head();
         r.try_git({"cherry-pick", "topic"});
         r.write("a.txt", "both").git({"add", "a.txt"});
         r.git({"-c", "core.editor=true", "cherry-pick", "--continue"});
       },
       "cherry_pick", "Undo cherry-pick: Port The Fix"},
      {"a checkout",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.branch("other").checkout("other");
       },
       "", ""},
      {"a modified file",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.write("a.txt", "dirty");
       },
       "", ""},
      {"an untracked file",
       [](TempRepo& r, std::string&) {
         r.commit("a.txt", "3", "three");
         r.write("new.txt", "untracked");
       },
       "", ""},
      {"a detached HEAD after a commit",
       [](TempRepo& r, std::string& target) {
         r.git({"checkout", "-q", "--detach"});
         target = r.head();
         r.commit("a.txt", "3", "three");
       },
       "commit", "Undo commit: three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo = pushed_repo();
    std::string target;
    c.make(repo, target);
    const auto p = get_quick_undo(repo.dir());
    ASSERT_TRUE(p) << p.error().message();
    if (c.type.empty()) {
      EXPECT_FALSE(p->available);
      continue;
    }
    ASSERT_TRUE(p->available);
    EXPECT_EQ(p->type, c.type);
    EXPECT_EQ(p->description, c.description);
    EXPECT_EQ(p->current_hash, repo.head());
    EXPECT_EQ(p->target_hash, target);
  }
}

TEST(QuickUndo, NeedsTwoReflogEntriesAndNoRemote) {
  TempRepo one;
  one.commit("a.txt", "1", "only");
  const auto single = get_quick_undo(one.dir());
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->available);

  // No remote at all: the pushed check passes.
  one.commit("a.txt", "2", "second");
  const auto p = get_quick_undo(one.dir());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->available);

  // Nothing committed yet: nothing to undo, not git's "does not have any commits yet".
  TempRepo unborn;
  const auto none = get_quick_undo(unborn.dir());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->available);
}

// A rebase writes one reflog entry per picked commit; the undo goes back to where the branch
// was before the rebase, not one entry back (which is where HEAD already is after the last
// pick). Enough picks that the run is longer than the first pages read.
TEST(QuickUndo, GoesBackToBeforeTheWholeRebase) {
  TempRepo repo;
  repo.commit("base.txt", "b", "base");
  repo.branch("topic").checkout("topic");
  for (int i = 0; i < 20; ++i) repo.commit("t" + std::to_string(i) + ".txt", "t", "t" + std::to_string(i));
  const std::string before_rebase = repo.head();
  repo.checkout("main").commit("m.txt", "m", "on main").checkout("topic");
  repo.git({"rebase", "-q", "main"});

  const auto p = get_quick_undo(repo.dir());
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(p->available);
  EXPECT_EQ(p->type, "rebase");
  EXPECT_EQ(p->target_hash, before_rebase);
  EXPECT_EQ(p->current_hash, repo.head());
  EXPECT_NE(p->target_hash, p->current_hash);
  EXPECT_EQ(p->description, "Undo rebase");
}

}  // namespace quick_undo_test
}  // namespace
}  // namespace korvane::quick_undo
