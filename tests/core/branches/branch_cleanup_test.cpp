/*
 * Runs branch classification and base branch detection against real temporary git repositories.
 * Classification goes in three steps: a plan settles what is protected or current and lists the
 * rest, each listed branch is assessed against the plan's shared batch, and the reports are then
 * placed into kept, safe and unsafe. The cases shape history with commits, pushes and a second
 * clone acting as a colleague. After the colleague pushes, a case must fetch before it classifies,
 * or the local remote-tracking refs still show the old tips.
 */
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
using korvane::testing::TempRepo;
using nlohmann::json;

// main and its origin; every other branch per case.
struct Cleanup {
  TempRepo repo;
  Cleanup() {
    repo.commit("base.txt", "base\n");
    repo.bare_remote("origin");
  }
  // Ends on main again, so the new branch is not the current one, which would be kept without an
  // assessment.
  void branch_with_commit(const std::string& name) {
    repo.git({"checkout", "-q", "-b", name, "main"});
    repo.commit(name + ".txt", name + "\n");
    repo.git({"checkout", "-q", "main"});
  }
  // Takes the same steps as a real request, one branch after another. Reports are collected in the
  // order of to_assess, and place() then receives both the plan and the reports by move.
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
  // With the colleague's commit already on origin, this one gives each side a commit the other
  // lacks. The fetch then makes that visible locally.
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
  // The current branch is set aside while planning, so there is no report to attach, unlike the
  // diverged one below.
  EXPECT_FALSE(got.kept[0].report.has_value());
  EXPECT_EQ(got.kept[1].name, "diverged");
  EXPECT_EQ(got.kept[1].reason, "on remote (diverged)");
  ASSERT_TRUE(got.kept[1].report.has_value());
  EXPECT_EQ(got.kept[1].report->risk_level, RiskLevel::Caution);
  EXPECT_EQ(names_of(got.safe), std::vector<std::string>{"merged"});
  // "a-local" was created after "local" but comes first: the order is that of the names, not of
  // creation.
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
  // "behind" gets a new commit only on the remote and "ahead" only locally; "diverged" is in both
  // loops and gets one on each side.
  for (const std::string b : {"behind", "diverged"}) {
    colleague.git({"checkout", "-q", b});
    colleague.commit("theirs-" + b + ".txt", "x\n");
    colleague.git({"push", "-q", "origin", b});
  }
  for (const std::string b : {"ahead", "diverged"}) {
    c.repo.git({"checkout", "-q", b});
    c.repo.commit("ours-" + b + ".txt", "y\n");
  }
  // Otherwise "diverged", checked out last, would be kept as "current" and its remote reason would
  // not show.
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
  // The setting replaces the default list and does not extend it, so main loses its protection
  // here.
  c.repo.write(".korvanerc", json{{"protectedBranches", {"release"}}}.dump());
  c.repo.branch("release");
  // Detaching leaves no current branch. On main, main would be kept for being current and never
  // reach the safe group.
  c.repo.git({"checkout", "-q", "--detach", "HEAD"});
  const Classification got = c.classify();
  EXPECT_EQ(got.current_branch, "");
  EXPECT_TRUE(got.kept.empty());
  EXPECT_EQ(got.protected_branches, std::vector<std::string>{"release"});
  // main is safe because the detached HEAD and "release" sit on the same commit, so deleting it
  // loses nothing.
  EXPECT_EQ(names_of(got.safe), std::vector<std::string>{"main"});  // assessed like any other
}

TEST(Classification, FailsOnlyOnTheFetchOrTheCurrentBranchQuery) {
  Cleanup c;
  // The same repository can be planned without a fetch, so the failure below comes from contacting
  // the remote.
  EXPECT_TRUE(plan_classification(c.repo.dir(), false).has_value());
  c.repo.git({"remote", "set-url", "origin", (c.repo.path() / "gone.git").string()});
  const auto unreachable = plan_classification(c.repo.dir(), true);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_NE(unreachable.error().message().find("git failed:"), std::string::npos);
  // The settings file names something that is no configured remote: git never sees it.
  c.repo.write(".korvanerc", json{{"defaultRemote", "--upload-pack=touch pwned"}}.dump());
  EXPECT_FALSE(plan_classification(c.repo.dir(), true).has_value());
  // Had git taken the text as an option, its command could have created this file.
  EXPECT_FALSE(c.repo.exists("pwned"));
  const TempRepo not_a_repo = TempRepo::bare();
  // No fetch is asked for here: in a directory that does not exist, the current branch query
  // itself fails.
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
  // The rows follow the order of precedence: the configured name, the remote's HEAD, then main,
  // master and develop, and finally "main" even where no such branch exists.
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
      // git refuses to delete the branch that is checked out, so another one is checked out first.
      // Each row without main therefore has to list at least one branch.
      repo.git({"checkout", "-q", k.branches.front()});
      repo.git({"branch", "-q", "-D", "main"});
    }
    if (k.remote_head) {
      const std::string remote = k.config.value("defaultRemote", std::string("origin"));
      // This ref exists whatever HEAD points to. In the "configured remote" row, upstream has both
      // trunk and stable, and only following HEAD gives "stable".
      repo.git({"update-ref", "refs/remotes/" + remote + "/trunk", "HEAD"});
      repo.git({"update-ref", std::string(k.remote_head), "HEAD"});
      // HEAD is always set under the remote in use, even when its target is not. In the "another
      // remote's head" row, origin/HEAD points to refs/remotes/other/trunk, which must not be
      // taken for a branch of origin, so "develop" wins.
      repo.git({"symbolic-ref", "refs/remotes/" + remote + "/HEAD", k.remote_head});
    }
    // Rows without settings get no file at all, which also covers detection in an unconfigured
    // repository.
    if (!k.config.empty()) repo.write(".korvanerc", k.config.dump());
    EXPECT_EQ(detect_default_base_branch(repo.dir()), k.expected);
  }
}

}  // namespace branch_cleanup_test
}  // namespace
}  // namespace korvane::branch_cleanup
