/*
 * Builds throwaway git repositories and checks that detecting, classifying and initialising
 * git-flow agree with one another. Detection is a table: a row sets up branches, settings and git
 * configuration, and the whole GitflowConfig is compared, once from the repository's own branch
 * list and once from a list handed in. The initialisation tests run the other way, writing a
 * config with init_gitflow and reading it back with detect_gitflow.
 */
#include "core/branches/gitflow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_repo.hpp"

namespace korvane::gitflow {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// GitflowConfig; inside the unnamed namespace below it would be missed.
void PrintTo(const GitflowConfig& c, std::ostream* os) {
  *os << "{detected " << c.detected << ", source " << c.source << ", develop " << c.develop_branch
      << ", production " << c.production_branch << ", prefixes " << c.prefixes.feature << " "
      << c.prefixes.hotfix << " " << c.prefixes.bugfix << " " << c.prefixes.release << " "
      << c.prefixes.support << "}";
}

namespace {
namespace gitflow_test {

using korvane::testing::TempRepo;
using nlohmann::json;

// A repository whose local branches are exactly `branches` (all at one commit); none at
// all leaves it without a commit.
TempRepo repo_with_branches(const std::vector<std::string>& branches) {
  TempRepo repo;
  if (branches.empty()) return repo;
  repo.commit("a.txt", "a\n");
  for (const auto& b : branches) {
    if (b != "main") repo.branch(b);
  }
  // The first commit made main, so a list without it needs that branch removed again. Git will not
  // delete a branch that is checked out, hence the detached HEAD: {"master", "develop"} ends with
  // those two branches and HEAD on neither.
  if (std::find(branches.begin(), branches.end(), "main") == branches.end()) {
    repo.git({"checkout", "-q", "--detach"});
    repo.git({"branch", "-q", "-D", "main"});
  }
  return repo;
}

GitflowConfig config_of(bool detected, std::string source, std::string develop,
                        std::string production, GitflowPrefixes prefixes = {}) {
  return GitflowConfig{detected, std::move(source), std::move(develop), std::move(production),
                       std::move(prefixes)};
}

struct DetectCase {
  const char* label;
  std::vector<std::string> branches;
  json korvanerc;  // the repository's own settings file; null: none
  std::vector<std::pair<std::string, std::string>> git_config;
  GitflowConfig want;
};

TEST(GitflowDetect, AnswersFromSettingsThenGitConfigurationThenBranchNames) {
  const std::vector<std::pair<std::string, std::string>> tool_settings = {
      {"gitflow.branch.master", "production"},
      {"gitflow.branch.develop", "dev"},
      {"gitflow.prefix.feature", "feat/"},
      {"gitflow.prefix.bugfix", ""}};
  // Starts from the defaults and changes just what tool_settings reaches: hotfix, release and
  // support have no key there and must come back as defaults.
  GitflowPrefixes tool_prefixes;
  tool_prefixes.feature = "feat/";
  tool_prefixes.bugfix = "";
  // The matching row also sets an empty feature prefix in .korvanerc. It is not repeated here
  // because an empty string in that file means the default, unlike an empty git configuration
  // value.
  GitflowPrefixes custom;
  custom.hotfix = "fix/";

  // The rows show which source wins when they disagree. Mode "disabled" gives a default config
  // even with tool_settings present; "Enabled" counts as no mode, so main and topic decide and
  // nothing is detected. With no production branch named or found, "main" is reported: develop
  // plus feature/login is detected although no main exists.
  const std::vector<DetectCase> cases = {
      {"disabled wins over everything", {"main", "develop", "feature/x"},
       {{"gitflowMode", "disabled"}}, tool_settings, GitflowConfig{}},
      {"a capitalised mode is not a mode", {"main", "topic"}, {{"gitflowMode", "Enabled"}}, {},
       config_of(false, "none", "develop", "main")},
      {"enabled with nothing else", {"master", "develop"}, {{"gitflowMode", "enabled"}}, {},
       config_of(true, "config", "develop", "master")},
      {"enabled takes its keys, empty strings default",
       {"main"},
       {{"gitflowMode", "enabled"},
        {"gitflowDevelopBranch", "next"},
        {"gitflowProductionBranch", "stable"},
        {"gitflowHotfixPrefix", "fix/"},
        {"gitflowFeaturePrefix", ""}},
       {},
       config_of(true, "config", "next", "stable", custom)},
      {"the tool's settings, an empty prefix stays empty", {"main", "topic"}, nullptr,
       tool_settings, config_of(true, "auto", "dev", "production", tool_prefixes)},
      {"a develop setting without master is ignored", {"main", "topic"}, nullptr,
       {{"gitflow.branch.develop", "dev"}}, config_of(false, "none", "develop", "main")},
      {"main and develop", {"main", "develop"}, nullptr, {},
       config_of(true, "auto", "develop", "main")},
      {"master and develop", {"master", "develop"}, nullptr, {},
       config_of(true, "auto", "develop", "master")},
      {"main wins over master", {"main", "master", "develop"}, nullptr, {},
       config_of(true, "auto", "develop", "main")},
      {"a default prefix alone", {"develop", "feature/login"}, nullptr, {},
       config_of(true, "auto", "develop", "main")},
      {"nothing git-flow like", {"main", "topic"}, nullptr, {},
       config_of(false, "none", "develop", "main")},
      {"no branches at all", {}, nullptr, {}, config_of(false, "none", "develop", "main")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempRepo repo = repo_with_branches(c.branches);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // detection reads the file.
    if (!c.korvanerc.is_null()) std::ofstream(repo.path() / ".korvanerc") << c.korvanerc.dump();
    for (const auto& [key, value] : c.git_config) repo.git({"config", key, value});
    EXPECT_EQ(detect_gitflow(repo.dir()), c.want);
    // The caller's list replaces the listing.
    EXPECT_EQ(detect_gitflow_with_branches(repo.dir(), list_local_branches(repo.dir())), c.want);
  }
}

TEST(GitflowDetect, UsesTheCallersBranchListInsteadOfTheRepositorys) {
  TempRepo repo = repo_with_branches({"main", "topic"});
  // The repository's own main and topic would give an undetected config with production main, so
  // this result has to come from the list passed in.
  EXPECT_EQ(detect_gitflow_with_branches(repo.dir(), {"master", "develop"}),
            config_of(true, "auto", "develop", "master"));
}

TEST(GitflowDetect, ListsBranchNamesExactlyEvenWhenATagSharesTheName) {
  TempRepo repo = repo_with_branches({"main", "develop", "feature/a|b"});
  // A tag of the same name makes develop ambiguous, and git's short ref format would then print
  // heads/develop.
  repo.tag("develop");
  EXPECT_EQ(list_local_branches(repo.dir()),
            (std::vector<std::string>{"develop", "feature/a|b", "main"}));
}

// Matching is case-sensitive and goes by prefix alone, so main has no type until the empty hotfix
// prefix catches it; feature/x stays a feature because that prefix is tried earlier.
TEST(GitflowBranchType, TakesTheFirstMatchingPrefixInKindOrder) {
  GitflowConfig c = config_of(true, "auto", "develop", "main");
  EXPECT_EQ(branch_type(c, "feature/x"), "feature");
  EXPECT_EQ(branch_type(c, "hotfix/1.2"), "hotfix");
  EXPECT_EQ(branch_type(c, "support/1"), "support");
  EXPECT_EQ(branch_type(c, "main"), std::nullopt);
  EXPECT_EQ(branch_type(c, "Feature/x"), std::nullopt);
  c.prefixes.hotfix = "";  // an empty prefix matches every name not taken before it
  EXPECT_EQ(branch_type(c, "feature/x"), "feature");
  EXPECT_EQ(branch_type(c, "main"), "hotfix");
}

TEST(GitflowInit, WritesTheSettingsAndCreatesDevelopFromProduction) {
  TempRepo repo = repo_with_branches({"main"});
  repo.commit("b.txt", "b\n");
  GitflowConfig c = config_of(true, "config", "dev", "main");
  c.prefixes.feature = "feat/";
  ASSERT_TRUE(init_gitflow(repo.dir(), c, true));
  EXPECT_EQ(repo.rev("dev"), repo.rev("main"));
  EXPECT_EQ(detect_gitflow(repo.dir()), c);

  // An existing develop branch is left where it is.
  repo.commit("c.txt", "c\n");
  // main is now one commit ahead of dev, so resetting develop to production would change this
  // hash.
  const std::string dev = repo.rev("dev");
  ASSERT_TRUE(init_gitflow(repo.dir(), c, true));
  EXPECT_EQ(repo.rev("dev"), dev);
}

TEST(GitflowInit, KeepsTheSettingsWhenDevelopCannotBeCreated) {
  TempRepo repo = repo_with_branches({"main"});
  const GitflowConfig no_production = config_of(true, "config", "develop", "");
  // The settings are written before the branch is created, so a failure at the second step leaves
  // them in place and the source reads back as "config".
  auto r = init_gitflow(repo.dir(), no_production, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Cannot create develop branch: no production branch specified");
  const GitflowConfig read_back = detect_gitflow(repo.dir());
  EXPECT_EQ(read_back.source, "config");
  EXPECT_EQ(read_back.production_branch, "main");  // empty setting: taken from the branches

  auto missing = init_gitflow(repo.dir(), config_of(true, "config", "develop", "nope"), true);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("git failed: "), std::string::npos)
      << missing.error().message();
}

TEST(GitflowInit, NeverHandsANameToGitAsAnOption) {
  TempRepo repo = repo_with_branches({"main", "victim"});
  // Passed on as they stand, -D and victim could read as git branch -D victim and delete it. A
  // leading dash is therefore rejected in either position, and the closing listing shows that
  // victim remains and no branch was added.
  for (const auto& [develop, production] : std::vector<std::pair<std::string, std::string>>{
           {"-D", "victim"}, {"--exec=touch pwned", "main"}, {"develop", "--output=x"}}) {
    SCOPED_TRACE(develop + " " + production);
    auto r = init_gitflow(repo.dir(), config_of(true, "config", develop, production), true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Invalid ")) << r.error().message();
  }
  EXPECT_EQ(list_local_branches(repo.dir()), (std::vector<std::string>{"main", "victim"}));
}

}  // namespace gitflow_test
}  // namespace
}  // namespace korvane::gitflow
