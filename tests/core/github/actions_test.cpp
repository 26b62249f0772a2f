// A branch's own commits, found with git against the first base branch that exists, on real
// repositories; and a branch name that git could read as an option never reaching it.

#include "core/github/actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::actions {
namespace {
namespace actions_test {

using korvane::testing::TempRepo;
using Shas = std::unordered_set<std::string>;

TEST(BranchOwnShas, UsesTheFirstBaseThatExists) {
  TempRepo repo;
  repo.commit("a", "1\n").commit("a", "2\n");
  repo.branch("develop").checkout("develop").commit("d", "1\n");
  const std::string develop_tip = repo.head();
  repo.branch("feature").checkout("feature").commit("f", "1\n");
  const std::string feature_tip = repo.head();
  // A merge into the feature branch: its second parent is not the branch's own commit.
  repo.checkout("main").branch("side").checkout("side").commit("s", "1\n");
  const std::string side_tip = repo.head();
  repo.checkout("feature").merge("side");
  const std::string merge = repo.head();

  struct Case {
    const char* branch;
    Shas want;
  };
  const std::vector<Case> cases = {
      {"feature", {feature_tip, merge}},                // against develop
      {"develop", {develop_tip}},                       // against main: never itself
      {"main", {}},                                     // against develop: nothing ahead
      {"side", {side_tip}},                             // against develop, which lacks it
      {"nope", {}},                                     // unknown branch: the log fails
  };
  for (const auto& c : cases) {
    EXPECT_EQ(branch_own_shas(repo.dir(), c.branch), c.want) << c.branch;
  }

  // Without any base: the branch's latest first-parent commits.
  TempRepo lone;
  lone.commit("a", "1\n");
  const std::string one = lone.head();
  lone.commit("a", "2\n");
  EXPECT_EQ(branch_own_shas(lone.dir(), "main"), (Shas{one, lone.head()}));
}

TEST(BranchOwnShas, NamesThatLookLikeOptionsNeverReachGit) {
  TempRepo repo;
  repo.commit("a", "1\n");
  const auto out = repo.path() / "written";
  for (const std::string& name : std::vector<std::string>{"--output=" + out.string(), "-n", "--all"}) {
    EXPECT_TRUE(branch_own_shas(repo.dir(), name).empty()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace actions_test
}  // namespace
}  // namespace korvane::actions
