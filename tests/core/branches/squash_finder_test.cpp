#include "core/branches/squash_finder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::branch_safety {
namespace {
namespace squash_finder_test {

using korvane::testing::TempRepo;

// Fixed-seed numbers, so a failure names a repository that can be rebuilt.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

bool cherry_says_equivalent(TempRepo& repo, const std::string& base, const std::string& b) {
  const auto run = repo.try_git({"cherry", base, b});
  return run.ok && (run.out.rfind("- ", 0) == 0 || run.out.find("\n- ") != std::string::npos);
}

// Branches forked at many points of main, with their own commits, merges of main, empty
// commits and reverts; some of their commits reach main or develop again as new commits
// (cherry-picks, some reverted and re-applied later). Every branch is then asked both ways.
TEST(SquashFinder, AgreesWithGitCherryOnEveryBranchOfAGeneratedRepository) {
  TempRepo repo;
  Rng rng{16};
  for (int i = 0; i < 12; ++i) repo.commit("main-" + std::to_string(i % 4) + ".txt", std::to_string(i) + "\n");
  repo.branch("develop");
  std::vector<std::string> picked;  // branch commits to copy to main later
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "b" + std::to_string(i);
    names.push_back(name);
    repo.git({"checkout", "-q", "-b", name, "main~" + std::to_string(rng.below(10))});
    const int commits = 1 + rng.below(3);
    for (int j = 0; j < commits; ++j) {
      const std::string file = name + "-" + std::to_string(j) + ".txt";
      switch (rng.below(6)) {
        case 0: repo.git({"commit", "-q", "--allow-empty", "-m", "empty " + file}); break;
        case 1: repo.git({"merge", "-q", "--no-ff", "--no-edit", "develop"}); break;
        default:
          repo.commit(file, "content of " + file + "\n");
          if (rng.below(3) == 0) picked.push_back(repo.head());
      }
    }
    if (i % 7 == 3) {  // a patch taken out and put back on the branch itself
      repo.git({"revert", "--no-edit", "HEAD"});
      repo.git({"revert", "--no-edit", "HEAD"});
    }
    // The same patch as another branch's commit, made independently.
    if (i % 5 == 1) repo.commit("shared.txt", "shared " + std::to_string(i % 2) + "\n");
  }
  repo.git({"checkout", "-q", "main"});
  for (std::size_t k = 0; k < picked.size(); ++k) {
    repo.git({"cherry-pick", picked[k]});
    if (k % 4 == 1) repo.git({"revert", "--no-edit", "HEAD"});
    repo.commit("main-after-" + std::to_string(k) + ".txt", "x\n");
  }
  repo.git({"commit", "-q", "--allow-empty", "-m", "empty on main"});
  repo.commit("shared.txt", "shared 1\n");
  // Branches forked after the picks: a base commit that they already hold must not count.
  for (int i = 0; i < 3; ++i) {
    const std::string name = "late" + std::to_string(i);
    names.push_back(name);
    repo.git({"checkout", "-q", "-b", name, "main~" + std::to_string(i)});
    repo.git({"cherry-pick", "--allow-empty", "--keep-redundant-commits", picked[static_cast<std::size_t>(i)]});
    repo.commit(name + ".txt", "late\n");
  }
  repo.git({"checkout", "-q", "develop"});
  repo.git({"cherry-pick", picked.back()});
  repo.git({"checkout", "-q", "main"});
  repo.bare_remote("origin");
  repo.git({"fetch", "-q", "origin"});

  for (const bool cached : {false, true}) {
    SquashFinder finder(repo.dir(), names);
    int marked = 0;
    for (const std::string base : {"refs/remotes/origin/main", "refs/remotes/origin/develop"}) {
      for (const auto& b : names) {
        const bool expected = cherry_says_equivalent(repo, base, b);
        marked += expected ? 1 : 0;
        const auto found = finder.has_equivalent(base, b);
        ASSERT_TRUE(found.has_value()) << b << " against " << base;
        EXPECT_EQ(*found, expected)
            << b << " against " << base << (cached ? " (cached base)" : "");
      }
    }
    EXPECT_GT(marked, 3);  // the fixture does exercise the equivalent case
  }
}

// The base side of the search hashes only the base commits that change a path some branch
// commit changes. On a history with many unrelated commits (a binary asset among them), the
// answers stay those of `git cherry` for every kind of branch, and the unrelated commits
// are never hashed.
TEST(SquashFinder, HashesOnlyBaseCommitsOnTheBranchesPathsAndAgreesWithCherry) {
  TempRepo repo;
  repo.commit("README", "start\n");
  using namespace std::string_literals;
  const std::string binary_a = "PNG\0\x01\x02 asset a"s;
  const std::string binary_b = "PNG\0\x03\x04 asset b"s;
  const auto unrelated = [&](int n) {
    for (int i = 0; i < n; ++i) {
      repo.commit("other/f" + std::to_string(i % 5) + ".txt", "unrelated " + std::to_string(i) + "\n");
    }
  };
  unrelated(10);
  const std::string fork = repo.head();
  const auto branch_from_fork = [&](const std::string& name) {
    repo.git({"checkout", "-q", "-b", name, fork});
  };
  // Each kind of branch, with the cherry answer against main written beside it.
  branch_from_fork("merged");  // contained in main after the merge below: cherry lists nothing
  repo.commit("merged.txt", "merged\n");
  branch_from_fork("squashed");  // its one commit lands on main as a new commit
  repo.commit("squashed.txt", "squashed\n");
  branch_from_fork("rebased");  // its commits land on main rebased, one by one
  repo.commit("rebased-1.txt", "one\n");
  repo.commit("rebased-2.txt", "two\n");
  branch_from_fork("ahead");  // pushed, one more commit since; nothing of it on main
  repo.commit("ahead.txt", "pushed\n");
  repo.commit("ahead.txt", "pushed\nand one more\n");
  branch_from_fork("local-only");  // changes a file main changes too, differently
  repo.commit("shared.txt", "the branch's version\n");
  branch_from_fork("spaced");  // "a b.txt"; main adds "ab.txt" with the same text
  repo.commit("a b.txt", "spaced\n");
  branch_from_fork("binary");  // its asset change reaches main as a new commit
  repo.commit("assets/logo.bin", binary_a);
  branch_from_fork("binary-other");  // another change of the same asset
  repo.commit("assets/logo.bin", binary_b);
  repo.git({"checkout", "-q", "main"});

  unrelated(20);
  repo.merge("merged");
  unrelated(5);
  repo.git({"cherry-pick", "squashed"});
  repo.git({"cherry-pick", "rebased~1", "rebased"});
  repo.commit("shared.txt", "main's version\n");
  repo.commit("ab.txt", "spaced\n");
  repo.git({"cherry-pick", "binary"});
  repo.commit("other/big.bin", "\0\xff unrelated binary"s);
  unrelated(5);
  repo.bare_remote("origin");
  repo.git({"push", "-q", "-f", "origin", "ahead~1:refs/heads/ahead"});
  repo.git({"fetch", "-q", "origin"});
  repo.git({"branch", "-q", "--set-upstream-to=origin/ahead", "ahead"});

  const std::vector<std::string> names = {"merged", "squashed", "rebased", "ahead",
                                          "local-only", "spaced", "binary", "binary-other"};
  const std::string base = "refs/remotes/origin/main";
  // Hashed: the six main commits since the fork that change a path of a branch commit main
  // lacks ("ab.txt" counts as "a b.txt", as patch-id drops blanks). Not hashed: the 30
  // unrelated commits, the unrelated binary, the merge and the merged branch's own commit.
  const std::uint64_t before = squash_base_commits_hashed();
  SquashFinder finder(repo.dir(), names);
  std::vector<std::string> marked;
  for (const auto& b : names) {
    const bool expected = cherry_says_equivalent(repo, base, b);
    if (expected) marked.push_back(b);
    const auto found = finder.has_equivalent(base, b);
    ASSERT_TRUE(found.has_value()) << b;
    EXPECT_EQ(*found, expected) << b;
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"squashed", "rebased", "spaced", "binary"}));
  EXPECT_EQ(squash_base_commits_hashed() - before, 6u);
}

// A branch whose patch git cannot produce (an object of it is missing) is not reported as
// "no equivalent": the caller learns that the comparison failed.
TEST(SquashFinder, AComparisonGitCannotFinishIsAFailureNotANo) {
  TempRepo repo;
  repo.commit("README", "start\n");
  repo.bare_remote("origin");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.commit("topic.txt", "topic\n");
  repo.git({"checkout", "-q", "main"});
  // A base commit changing the same file, so the two patches must be read to be compared.
  repo.commit("topic.txt", "main's version\n");
  repo.git({"push", "-q", "origin", "main"});
  const std::string base = "refs/remotes/origin/main";
  {
    SquashFinder finder(repo.dir(), {"topic"});
    const auto found = finder.has_equivalent(base, "topic");
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(*found);
  }
  const std::string blob = repo.git({"rev-parse", "topic:topic.txt"});
  std::filesystem::remove(repo.path() / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2));
  SquashFinder finder(repo.dir(), {"topic"});
  EXPECT_FALSE(finder.has_equivalent(base, "topic").has_value());
}

}  // namespace squash_finder_test
}  // namespace
}  // namespace korvane::branch_safety
