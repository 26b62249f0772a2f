#include "core/branches/branch_cleanup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/branches/branch_safety.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::branch_cleanup {
namespace {
namespace branch_cleanup_test {

using branch_safety::BranchSafetyReport;
using branch_safety::RiskLevel;
using branch_safety::SquashFinder;
using korvane::testing::TempRepo;
using nlohmann::json;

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
        EXPECT_EQ(finder.has_equivalent(base, b), expected)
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
  const std::uint64_t before = branch_safety::squash_base_commits_hashed();
  SquashFinder finder(repo.dir(), names);
  std::vector<std::string> marked;
  for (const auto& b : names) {
    const bool expected = cherry_says_equivalent(repo, base, b);
    if (expected) marked.push_back(b);
    EXPECT_EQ(finder.has_equivalent(base, b), expected) << b;
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"squashed", "rebased", "spaced", "binary"}));
  EXPECT_EQ(branch_safety::squash_base_commits_hashed() - before, 6u);
}

// main and its origin; every other branch per case.
struct Cleanup {
  TempRepo repo;
  Cleanup() {
    repo.commit("base.txt", "base\n");
    repo.bare_remote("origin");
  }
  void branch_with_commit(const std::string& name) {
    repo.git({"checkout", "-q", "-b", name, "main"});
    repo.commit(name + ".txt", name + "\n");
    repo.git({"checkout", "-q", "main"});
  }
  Classification classify(bool fetch = false) {
    auto plan = plan_classification(repo.dir(), fetch);
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().message());
    std::vector<BranchSafetyReport> reports;
    for (const auto& b : plan->to_assess) {
      reports.push_back(branch_safety::assess_in_batch(repo.dir(), plan->batch, b));
    }
    return place(std::move(*plan), std::move(reports));
  }
};

std::vector<std::string> names_of(const std::vector<BranchSafetyReport>& reports) {
  std::vector<std::string> out;
  for (const auto& r : reports) out.push_back(r.branch);
  return out;
}

TEST(Classification, SortsBranchesIntoGroupsInListingOrder) {
  Cleanup c;
  c.repo.branch("merged");        // no commits of its own: merged into main
  c.branch_with_commit("local");  // commits nobody else has
  c.branch_with_commit("a-local");
  c.branch_with_commit("diverged");
  c.repo.git({"push", "-q", "-u", "origin", "diverged"});
  auto colleague = c.repo.clone_remote();
  colleague.git({"checkout", "-q", "diverged"});
  colleague.commit("theirs.txt", "x\n");
  colleague.git({"push", "-q", "origin", "diverged"});
  c.repo.git({"checkout", "-q", "diverged"});
  c.repo.commit("ours.txt", "y\n");
  c.repo.git({"fetch", "-q", "origin"});
  c.branch_with_commit("develop");  // protected by default, never assessed
  c.branch_with_commit("current");
  c.repo.git({"checkout", "-q", "current"});

  const Classification got = c.classify();
  EXPECT_EQ(got.current_branch, "current");
  EXPECT_EQ(got.protected_branches, (std::vector<std::string>{"develop", "main"}));
  ASSERT_EQ(got.kept.size(), 2u);
  EXPECT_EQ(got.kept[0].name, "current");
  EXPECT_EQ(got.kept[0].reason, "current");
  EXPECT_FALSE(got.kept[0].report.has_value());
  EXPECT_EQ(got.kept[1].name, "diverged");
  EXPECT_EQ(got.kept[1].reason, "on remote (diverged)");
  ASSERT_TRUE(got.kept[1].report.has_value());
  EXPECT_EQ(got.kept[1].report->risk_level, RiskLevel::Caution);
  EXPECT_EQ(names_of(got.safe), std::vector<std::string>{"merged"});
  EXPECT_EQ(names_of(got.unsafe), (std::vector<std::string>{"a-local", "local"}));
}

// A branch kept for its remote copy says how it stands against that copy.
TEST(Classification, KeptBranchesSayHowTheyStandAgainstTheirRemoteCopy) {
  Cleanup c;
  for (const std::string b : {"ahead", "behind", "diverged"}) {
    c.branch_with_commit(b);
    // Without an upstream, as one with would be safe while behind (nothing unpushed).
    if (b == "behind") {
      c.repo.git({"push", "-q", "origin", b});
    } else {
      c.repo.git({"push", "-q", "-u", "origin", b});
    }
  }
  auto colleague = c.repo.clone_remote();
  for (const std::string b : {"behind", "diverged"}) {
    colleague.git({"checkout", "-q", b});
    colleague.commit("theirs-" + b + ".txt", "x\n");
    colleague.git({"push", "-q", "origin", b});
  }
  for (const std::string b : {"ahead", "diverged"}) {
    c.repo.git({"checkout", "-q", b});
    c.repo.commit("ours-" + b + ".txt", "y\n");
  }
  c.repo.git({"checkout", "-q", "main"});
  c.repo.git({"fetch", "-q", "origin"});
  branch_safety::invalidate_ls_remote_cache(c.repo.dir());

  const Classification got = c.classify();
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& k : got.kept) kept.emplace_back(k.name, k.reason);
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::string>>{
                      {"ahead", "on remote (ahead)"},
                      {"behind", "on remote (behind)"},
                      {"diverged", "on remote (diverged)"}}));
}

TEST(Classification, DetachedHeadAndAReplacedProtectedList) {
  Cleanup c;
  c.repo.write(".korvanerc", json{{"protectedBranches", {"release"}}}.dump());
  c.repo.branch("release");
  c.repo.git({"checkout", "-q", "--detach", "HEAD"});
  const Classification got = c.classify();
  EXPECT_EQ(got.current_branch, "");
  EXPECT_TRUE(got.kept.empty());
  EXPECT_EQ(got.protected_branches, std::vector<std::string>{"release"});
  EXPECT_EQ(names_of(got.safe), std::vector<std::string>{"main"});  // assessed like any other
}

TEST(Classification, FailsOnlyOnTheFetchOrTheCurrentBranchQuery) {
  Cleanup c;
  EXPECT_TRUE(plan_classification(c.repo.dir(), false).has_value());
  c.repo.git({"remote", "set-url", "origin", (c.repo.path() / "gone.git").string()});
  const auto unreachable = plan_classification(c.repo.dir(), true);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_NE(unreachable.error().message().find("git failed:"), std::string::npos);
  // The settings file names something that is no configured remote: git never sees it.
  c.repo.write(".korvanerc", json{{"defaultRemote", "--upload-pack=touch pwned"}}.dump());
  EXPECT_FALSE(plan_classification(c.repo.dir(), true).has_value());
  EXPECT_FALSE(c.repo.exists("pwned"));
  const TempRepo not_a_repo = TempRepo::bare();
  EXPECT_FALSE(plan_classification((not_a_repo.path() / "nowhere").string(), false).has_value());
}

TEST(DefaultBaseBranch, ConfiguredThenRemoteHeadThenWellKnownNames) {
  struct Case {
    const char* what;
    std::vector<std::string> branches;  // besides main, which is deleted unless listed
    json config;
    const char* remote_head;  // target of refs/remotes/<remote>/HEAD, or null
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"configured, even when missing", {"main"}, {{"prBaseBranch", "release"}}, nullptr, "release"},
      {"configured option-like text is ignored", {"master"}, {{"prBaseBranch", "--force"}}, nullptr, "master"},
      {"remote default head", {"main"}, json::object(), "refs/remotes/origin/trunk", "trunk"},
      {"another remote's head is ignored", {"develop"}, json::object(), "refs/remotes/other/trunk", "develop"},
      {"configured remote", {"main"}, {{"defaultRemote", "upstream"}}, "refs/remotes/upstream/stable", "stable"},
      {"main before master", {"master", "main"}, json::object(), nullptr, "main"},
      {"master before develop", {"develop", "master"}, json::object(), nullptr, "master"},
      {"develop alone", {"develop"}, json::object(), nullptr, "develop"},
      {"none of them", {"work"}, json::object(), nullptr, "main"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempRepo repo;
    repo.commit("a.txt", "a\n");
    for (const auto& b : k.branches) {
      if (b != "main") repo.branch(b);
    }
    if (std::find(k.branches.begin(), k.branches.end(), "main") == k.branches.end()) {
      repo.git({"checkout", "-q", k.branches.front()});
      repo.git({"branch", "-q", "-D", "main"});
    }
    if (k.remote_head) {
      const std::string remote = k.config.value("defaultRemote", std::string("origin"));
      repo.git({"update-ref", "refs/remotes/" + remote + "/trunk", "HEAD"});
      repo.git({"update-ref", std::string(k.remote_head), "HEAD"});
      repo.git({"symbolic-ref", "refs/remotes/" + remote + "/HEAD", k.remote_head});
    }
    if (!k.config.empty()) repo.write(".korvanerc", k.config.dump());
    EXPECT_EQ(detect_default_base_branch(repo.dir()), k.expected);
  }
}

}  // namespace branch_cleanup_test
}  // namespace
}  // namespace korvane::branch_cleanup
