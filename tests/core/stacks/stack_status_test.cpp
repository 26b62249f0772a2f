/*
 * Checks the health report of a saved stack against real branch graphs: commits ahead and behind,
 * change sizes, conflicts, and the overall state derived from them. A test builds branches, stores
 * a stack record through the stack file, and then asks for the status by name. Branches are judged
 * from the bottom up, each against the one listed below it, so trouble low in the list affects the
 * entries above.
 */
#include "core/stacks/stack_status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/stacks/stack_file.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::stack {
namespace {
namespace stack_status_test {

using korvane::testing::TempRepo;
using nlohmann::json;

// Branches are passed as json values so that a test can store an entry that is not a string.
void save_stack(const TempRepo& repo, const std::string& name, std::vector<json> branches,
                const std::string& base = "main") {
  // With no file yet, the read gives an empty "stacks" array, so the first call can append just
  // like later ones.
  json doc = read_stacks_file(repo.dir());
  doc["stacks"].push_back(json{{"name", name}, {"base", base}, {"branches", std::move(branches)}});
  // ASSERT_TRUE needs a function returning void, and it leaves only this helper: the calling test
  // goes on after a failure.
  ASSERT_TRUE(write_stacks_file(repo.dir(), doc));
}

// main: f.txt "1". a (from main): a.txt. b (from a): b.txt. Then `then` runs on top.
TempRepo chain() {
  TempRepo repo;
  repo.commit("f.txt", "1\n", "base");
  repo.branch("a").checkout("a").commit("a.txt", "a\n");
  repo.branch("b").checkout("b").commit("b.txt", "b\n");
  repo.checkout("main");
  return repo;
}

// at() throws on a short list, so a missing entry fails the test instead of reading past the end.
const BranchStatus& entry(const StackStatus& s, std::size_t i) { return s.branches.at(i); }

TEST(StackStatus, AStackUpToDateIsSyncedWithItsChangeSizes) {
  TempRepo repo = chain();
  // Gives b a second commit, so it is two ahead of a, while a stays one ahead of main.
  repo.checkout("b").commit("b.txt", "b\nb2\nb3\n").checkout("main");
  save_stack(repo, "s", {"a", "b"});
  auto s = get_stack_status(repo.dir(), "s");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->health, Health::Synced);
  EXPECT_FALSE(action_needed(s->health));
  ASSERT_EQ(s->branches.size(), 2u);
  // Positions count from 1.
  EXPECT_EQ(entry(*s, 0).position, 1u);
  EXPECT_EQ(entry(*s, 0).commits_ahead, 1u);
  EXPECT_EQ(entry(*s, 1).commits_ahead, 2u);
  EXPECT_EQ(entry(*s, 1).behind_reason, BehindReason::None);
  // b.txt: added with one line, then two lines more; one file.
  EXPECT_EQ(entry(*s, 1).diff_stats.additions, 3u);
  EXPECT_EQ(entry(*s, 1).diff_stats.deletions, 0u);
  EXPECT_EQ(entry(*s, 1).diff_stats.files, 1u);
}

TEST(StackStatus, ABranchBehindItsParentIsDirectAndEveryBranchAboveTransitive) {
  {
    SCOPED_TRACE("the bottom is behind the base");
    TempRepo repo = chain();
    repo.commit("m.txt", "m\n");
    save_stack(repo, "s", {"a", "b"});
    auto s = get_stack_status(repo.dir(), "s");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->health, Health::NeedsRebase);
    EXPECT_EQ(*action_needed(s->health),
              "Some branches are behind their parent \xE2\x80\x94 click Sync Stack");
    EXPECT_EQ(entry(*s, 0).commits_behind, 1u);
    EXPECT_EQ(entry(*s, 0).behind_reason, BehindReason::Direct);
    EXPECT_FALSE(entry(*s, 0).has_conflict);
    // b still contains everything in a, so it is 0 commits behind. It needs a rebase all the same,
    // because a will be rewritten when it moves onto main.
    EXPECT_EQ(entry(*s, 1).commits_behind, 0u);
    EXPECT_TRUE(entry(*s, 1).needs_rebase);
    EXPECT_EQ(entry(*s, 1).behind_reason, BehindReason::Transitive);
  }
  {
    SCOPED_TRACE("the top is behind the branch below");
    TempRepo repo = chain();
    // The new commit on a is missing from b, while a itself still contains main. The lower entry
    // must stay clean, since being behind spreads upwards only.
    repo.checkout("a").commit("a2.txt", "x\n").checkout("main");
    save_stack(repo, "s", {"a", "b"});
    auto s = get_stack_status(repo.dir(), "s");
    ASSERT_TRUE(s);
    EXPECT_FALSE(entry(*s, 0).needs_rebase);
    EXPECT_EQ(entry(*s, 0).behind_reason, BehindReason::None);
    EXPECT_EQ(entry(*s, 1).behind_reason, BehindReason::Direct);
    EXPECT_EQ(s->health, Health::NeedsRebase);
  }
}

TEST(StackStatus, ADivergingEditOfTheSameLineIsAConflict) {
  TempRepo repo = chain();
  // Both sides change the single line of f.txt, from "1" to "a" and from "1" to "main". b forked
  // before a's edit and did not touch f.txt, so it has nothing to clash with.
  repo.checkout("a").commit("f.txt", "a\n").checkout("main").commit("f.txt", "main\n");
  save_stack(repo, "s", {"a", "b"});
  auto s = get_stack_status(repo.dir(), "s");
  ASSERT_TRUE(s);
  EXPECT_TRUE(entry(*s, 0).has_conflict);
  EXPECT_EQ(entry(*s, 0).behind_reason, BehindReason::Direct);
  // b is behind a too but merges cleanly: a rebase above never hides the conflict below.
  EXPECT_FALSE(entry(*s, 1).has_conflict);
  EXPECT_TRUE(entry(*s, 1).needs_rebase);
  EXPECT_EQ(s->health, Health::Conflict);
  EXPECT_EQ(get_conflict_file_names(repo.dir(), "a", "main"), std::vector<std::string>{"f.txt"});
}

TEST(StackStatus, MissingBranchesFollowTheRunningHealth) {
  struct Case {
    const char* what;
    std::vector<json> branches;
    bool bottom_behind;
    Health health;
  };
  // Health is carried along the list, so a later entry can replace what an earlier one set. In the
  // second row a is behind main, "gone" sets an error, and b, marked through the carried flag,
  // sets NeedsRebase again. In the first row nothing is behind, so the error stays.
  const Case cases[] = {
      // b's parent is the missing name: no figures, nothing to rebase.
      {"gone then b", {"gone", "b"}, false, Health::Error},
      // The flag carried from a replaces the error the missing branch set.
      {"behind, gone, b", {"a", "gone", "b"}, true, Health::NeedsRebase},
      {"a number is no branch", {"a", 5, "b"}, false, Health::Synced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempRepo repo = chain();
    if (c.bottom_behind) repo.commit("m.txt", "m\n");
    save_stack(repo, "s", c.branches);
    auto s = get_stack_status(repo.dir(), "s");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->health, c.health);
    const BranchStatus& top = s->branches.back();
    EXPECT_EQ(top.name, "b");
    // The number 5 is skipped and takes no position, so with {"a", 5, "b"} b is entry 2 of 2.
    EXPECT_EQ(top.position, s->branches.size());
    if (c.health == Health::Error) {
      EXPECT_EQ(*action_needed(s->health), "One or more branches no longer exist");
      EXPECT_FALSE(s->branches[0].exists_locally);
      // Without a parent there is nothing to compare with, so the figures stay at zero although b
      // has commits of its own.
      EXPECT_EQ(top.commits_ahead, 0u);
      EXPECT_EQ(top.diff_stats.files, 0u);
      EXPECT_FALSE(top.needs_rebase);
    }
  }
}

TEST(StackStatus, UnknownStackAndDamagedFileAreErrors) {
  TempRepo repo = chain();
  EXPECT_EQ(get_stack_status(repo.dir(), "x").error().message(), "Stack 'x' not found");
  // {"stacks": 3} is valid JSON, so the file can be written and read; it is the status that
  // rejects its shape.
  ASSERT_TRUE(write_stacks_file(repo.dir(), json{{"stacks", 3}}));
  EXPECT_EQ(get_stack_status(repo.dir(), "x").error().message(), "Invalid stacks file");
}

TEST(StackStatus, ConflictFileNamesAreThePathsBothSidesChanged) {
  TempRepo repo;
  // One file for each outcome: both.txt is changed on both branches, ours.txt on side alone and
  // theirs.txt on main alone. Only the first may be reported.
  repo.write("both.txt", "1\n").write("ours.txt", "1\n").write("theirs.txt", "1\n").commit("base");
  repo.branch("side").checkout("side");
  repo.write("both.txt", "side\n").write("ours.txt", "side\n").commit("side");
  repo.checkout("main");
  repo.write("both.txt", "main\n").write("theirs.txt", "main\n").commit("main");
  EXPECT_EQ(get_conflict_file_names(repo.dir(), "side", "main"),
            std::vector<std::string>{"both.txt"});
  // A name that does not resolve gives an empty list and not an error. The same goes for "--all",
  // which must not reach git as an option.
  EXPECT_TRUE(get_conflict_file_names(repo.dir(), "side", "nope").empty());
  EXPECT_TRUE(get_conflict_file_names(repo.dir(), "--all", "main").empty());
}

}  // namespace stack_status_test
}  // namespace
}  // namespace korvane::stack
