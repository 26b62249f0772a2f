/*
 * Builds small branch graphs in temporary repositories and checks which chains of branches are
 * proposed as stacks, what they are called, and how a given list is put in order. Suggestions
 * depend on commit ancestry and on the protected names passed in, which serve as bases and not as
 * members. Naming is tested separately on plain strings, since it needs no repository.
 */
#include "core/stacks/stack_order.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::stack {
namespace {
namespace stack_order_test {

using korvane::testing::TempRepo;
using Names = std::vector<std::string>;

// main with one commit; A from main with one commit; B from A with one commit.
TempRepo a_then_b() {
  TempRepo repo;
  repo.commit("f.txt", "1\n", "base");
  repo.branch("A").checkout("A").commit("a.txt", "a\n");
  repo.branch("B").checkout("B").commit("b.txt", "b\n");
  // Leaves main checked out, so a later repo.commit() in a test moves main and not B.
  repo.checkout("main");
  return repo;
}

TEST(StackSuggest, AChainOfTwoOnAProtectedBranchIsOneSuggestion) {
  TempRepo repo = a_then_b();
  // Both passes share one repository, so the order matters: the second adds a commit to main and
  // cannot be undone for the first.
  for (const bool main_moved : {false, true}) {
    SCOPED_TRACE(main_moved ? "main moved on" : "main as A started");
    // Once main moved on it is no ancestor of A: A finds it by the fork point.
    if (main_moved) repo.commit("m.txt", "m\n");
    auto found = suggest_stacks(repo.dir(), {"main"});
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].base, "main");
    EXPECT_EQ((*found)[0].branches, (Names{"A", "B"}));
    // "A" and "B" have no common prefix, so the name falls back to "stack".
    EXPECT_EQ((*found)[0].name, "stack");
  }
}

TEST(StackSuggest, OfTwoChildrenOnlyTheFirstContinuesTheChain) {
  TempRepo repo;
  repo.commit("f.txt", "1\n", "base");
  repo.branch("feat/api").checkout("feat/api").commit("api.txt", "a\n");
  // Both children start at the same commit and then gain one commit each, so neither is an
  // ancestor of the other. feat/api-2 is left out and does not form a second chain, because alone
  // it is too short.
  repo.branch("feat/api-1").branch("feat/api-2");
  repo.checkout("feat/api-1").commit("one.txt", "1\n");
  repo.checkout("feat/api-2").commit("two.txt", "2\n");
  repo.checkout("main");
  auto found = suggest_stacks(repo.dir(), {"main"});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].branches, (Names{"feat/api", "feat/api-1"}));
  EXPECT_EQ((*found)[0].name, "feat/api");
}

TEST(StackSuggest, ChainsNeedTwoBranchesAndAProtectedOrChildBearingRoot) {
  {
    SCOPED_TRACE("only protected branches");
    TempRepo repo = a_then_b();
    auto found = suggest_stacks(repo.dir(), {"main", "A", "B"});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
  }
  {
    SCOPED_TRACE("a single feature branch");
    TempRepo repo = a_then_b();
    // B holds a commit that main lacks, so the forced -D is needed; -d would refuse.
    repo.git({"branch", "-D", "B"});
    auto found = suggest_stacks(repo.dir(), {"main"});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
  }
  {
    // Without protected branches main is a candidate too, and heads the chain on no base.
    SCOPED_TRACE("nothing protected");
    TempRepo repo = a_then_b();
    auto found = suggest_stacks(repo.dir(), {});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].base, "");
    EXPECT_EQ((*found)[0].branches, (Names{"main", "A", "B"}));
  }
  {
    // Two names on one commit are never each other's parent.
    SCOPED_TRACE("two branches on one commit");
    TempRepo repo = a_then_b();
    // A2 could be B's parent just as well as A, yet one chain comes out and it runs through A.
    repo.branch("A2", "A");
    auto found = suggest_stacks(repo.dir(), {"main"});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].branches, (Names{"A", "B"}));
  }
}

TEST(StackSuggest, ADetachedHeadIsNoBranch) {
  TempRepo repo = a_then_b();
  repo.git({"checkout", "-q", "--detach", "B"});
  auto found = suggest_stacks(repo.dir(), {"main"});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].branches, (Names{"A", "B"}));
}

TEST(StackSuggest, FailsOutsideARepository) {
  TempRepo repo = a_then_b();
  std::filesystem::rename(repo.path() / ".git", repo.path() / "git-away");
  auto found = suggest_stacks(repo.dir(), {"main"});
  // Put back before the assertions, because a failing ASSERT leaves the function at once and would
  // skip this step.
  std::filesystem::rename(repo.path() / "git-away", repo.path() / ".git");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), GitErrorKind::NotARepository);
}

TEST(StackSuggest, NamesComeFromTheCommonPrefix) {
  struct Case {
    Names branches;
    std::string name;
  };
  // The common prefix loses trailing separators and digits, and needs at least three bytes to be
  // used. "feat-1" and "feat-2" share "feat-", giving "feat"; "ab-1" and "ab-2" give "ab", two
  // bytes, hence "stack"; "a/b_9/" shrinks to "a/b". In the last row the final letters share their
  // first byte 0xC3, which is cut off so that no half letter remains. The literals are split after
  // \xA9 because a following "a" or "b" would be read as another hex digit.
  const Case cases[] = {
      {{"feat/login-1", "feat/login-2"}, "feat/login"},
      {{"auth-api", "auth-ui"}, "auth"},
      {{"feat-1", "feat-2"}, "feat"},
      {{"ab-1", "ab-2"}, "stack"},
      {{"x-1", "x-2"}, "stack"},
      {{"login", "logout"}, "log"},
      {{"alpha", "beta"}, "stack"},
      {{"a/b_9/", "a/b_9/c"}, "a/b"},
      // Two-byte letters: the prefix is cut at whole letters, its length counted in bytes.
      {{"\xC3\xA9\xC3\xA9" "a", "\xC3\xA9\xC3\xA9" "b"}, "\xC3\xA9\xC3\xA9"},
      {{"\xC3\xA9" "a", "\xC3\xA9" "b"}, "stack"},
      {{"x\xC3\xA9\xC3\xA9", "x\xC3\xA9\xC3\xA8"}, "x\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggestion_name(c.branches), c.name) << c.branches[0] << " / " << c.branches[1];
  }
}

TEST(StackDetectOrder, SortsByHistoryLengthKeepingTiesAndUnknownNamesFirst) {
  TempRepo repo = a_then_b();
  repo.branch("A-twin", "A");
  // The histories count main 1, A 2, A-twin 2 and B 3 commits. "nope" and "--all" have no count
  // and come first in the order given; "--all" must be taken as a name and not as a git option.
  EXPECT_EQ(detect_stack_order(repo.dir(), {"B", "A", "nope", "A-twin", "--all", "main"}),
            (Names{"nope", "--all", "main", "A", "A-twin", "B"}));
  EXPECT_TRUE(detect_stack_order(repo.dir(), {}).empty());
}

}  // namespace stack_order_test
}  // namespace
}  // namespace korvane::stack
