/*
 * Checks the commands that report what would be lost with a branch, for one name and for a list.
 * Most tests start from repo_with_topic(), where topic has no remote copy, and change the rating
 * by pushing, adding commits or rewriting .korvanerc. Calls go through the command client, so
 * argument parsing and the JSON keys are covered together with the report. Single and batch
 * answers are held to the same content, and one bad name in a batch refuses the whole call.
 */
#include "app/commands/branches/branch_safety.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branch_safety.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace branch_safety_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_branch_safety_commands>;

// main on origin, "topic" with two commits of its own and no remote copy.
TempRepo repo_with_topic() {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // Runs before topic exists, so origin receives main only. Moved further down, it would push
  // topic as well and change the expected reports.
  repo.bare_remote("origin");
  repo.branch("topic");
  repo.checkout("topic");
  repo.commit("b.txt", "b\n");
  repo.commit("c.txt", "c\n");
  // The reports judge "merged into HEAD" against the checked-out branch, so the tests need main
  // here.
  repo.checkout("main");
  return repo;
}

const std::string kDash = "\u2014";

TEST(BranchSafetyCommands, CheckBranchSafetyAnswersTheWholeReport) {
  auto repo = repo_with_topic();
  Commands commands;
  const auto a = commands.call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", "topic"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Compares the whole report, so an added or renamed key fails here too. Topic has two commits
  // that main lacks and no copy elsewhere, hence 2 local-only and 2 unpushed; without an upstream,
  // ahead and behind stay 0.
  EXPECT_EQ(a.value, json::parse(R"({
    "branch": "topic", "hasUpstream": false, "upstreamName": null, "existsOnRemote": false,
    "remoteTipMatches": false, "localTipReachableFromRemote": false, "mergedIntoHead": false,
    "mergedInto": [], "squashMergedInto": [], "aheadOfUpstream": 0, "behindUpstream": 0,
    "localOnlyCommits": 2, "unpushedCommits": 2, "riskLevel": "unsafe",
    "risks": ["No remote copy )" + kDash + R"( local only", "Not merged into any branch",
              "2 commits will be permanently lost"],
    "safeReasons": []})"));

  const auto main = commands.call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", "main"}});
  ASSERT_TRUE(main.ok);
  EXPECT_EQ(main.value["riskLevel"], "protected");
  // Main has a copy on origin but no configured upstream, so the two are separate facts. It is
  // also not listed as merged into itself.
  EXPECT_EQ(main.value["upstreamName"], nullptr);
  EXPECT_EQ(main.value["mergedInto"], json::array());
}

TEST(BranchSafetyCommands, ReportsTheUpstreamOfATrackingBranchAlikeAloneAndInABatch) {
  auto repo = repo_with_topic();
  repo.git({"push", "-q", "-u", "origin", "topic"});
  repo.checkout("topic");
  // Committed after the push, so the counts differ: b, c and d are missing from main (3
  // local-only), but only d is missing from origin/topic (1 unpushed, 1 ahead). The remote copy
  // lowers the rating from unsafe to caution.
  repo.commit("d.txt", "d\n");
  repo.checkout("main");
  Commands commands;
  const auto one =
      commands.call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", "topic"}});
  ASSERT_TRUE(one.ok) << one.value.dump();
  // The j delimiter is needed because the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  EXPECT_EQ(one.value, json::parse(R"j({
    "branch": "topic", "hasUpstream": true, "upstreamName": "origin/topic",
    "existsOnRemote": true, "remoteTipMatches": false, "localTipReachableFromRemote": false,
    "mergedIntoHead": false, "mergedInto": [], "squashMergedInto": [], "aheadOfUpstream": 1,
    "behindUpstream": 0, "localOnlyCommits": 3, "unpushedCommits": 1, "riskLevel": "caution",
    "risks": ["1 unpushed commit"],
    "safeReasons": ["A copy exists on the remote (behind the local branch)"]})j"));

  const auto batch = commands.call("check_branches_safety",
                                   {{"repoPath", repo.dir()}, {"branches", {"main", "topic"}}});
  ASSERT_TRUE(batch.ok) << batch.value.dump();
  ASSERT_EQ(batch.value.size(), 2u);
  // The batch entry has to equal the single report in every field.
  EXPECT_EQ(batch.value[1], one.value);
}

TEST(BranchSafetyCommands, ProtectedListAndDefaultRemoteComeFromTheSettings) {
  auto repo = repo_with_topic();
  // Pushed without -u, so topic has a remote copy but no upstream that would lead to it.
  repo.git({"push", "-q", "origin", "topic"});
  // The second remote points at the same bare repository and is never fetched. No tracking refs
  // exist for it, so its copy of topic can only be found by asking the remote.
  repo.git({"remote", "add", "mirror", repo.remote_path().string()});
  repo.git({"remote", "remove", "origin"});
  // A configured list replaces the default one instead of adding to it: topic becomes protected
  // and main loses its protection.
  repo.write(".korvanerc", json{{"protectedBranches", {"topic"}}}.dump());
  Commands commands;
  const json payload = {{"repoPath", repo.dir()}, {"branches", {"topic", "main"}}};
  auto a = commands.call("check_branches_safety", payload);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value[0]["riskLevel"], "protected");
  EXPECT_EQ(a.value[1]["riskLevel"], "safe");  // main is no longer protected
  EXPECT_EQ(a.value[1]["safeReasons"], json{"Fully merged into current branch"});

  // "origin" is gone: topic's copy is found only through the configured remote.
  repo.write(".korvanerc", json{{"protectedBranches", {"main"}}}.dump());
  a = commands.call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", "topic"}});
  // Without defaultRemote the copy is not found, although mirror holds it. The file is rewritten
  // between calls on one client, so the settings must be read afresh for each call.
  EXPECT_EQ(a.value["existsOnRemote"], false);
  repo.write(".korvanerc",
             json{{"protectedBranches", {"main"}}, {"defaultRemote", "mirror"}}.dump());
  a = commands.call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", "topic"}});
  EXPECT_EQ(a.value["existsOnRemote"], true);
  // Topic is still unmerged; an identical tip on the remote is enough for "safe".
  EXPECT_EQ(a.value["riskLevel"], "safe");
  EXPECT_EQ(a.value["safeReasons"], json{"Identical to remote branch"});
}

TEST(BranchSafetyCommands, CheckBranchesSafetyKeepsOrderDuplicatesAndEmptyInput) {
  auto repo = repo_with_topic();
  Commands commands;
  const auto both = commands.call(
      "check_branches_safety", {{"repoPath", repo.dir()}, {"branches", {"topic", "main", "topic"}}});
  ASSERT_TRUE(both.ok) << both.value.dump();
  // One report per requested name, in request order, with repeated names answered again rather
  // than collapsed.
  ASSERT_EQ(both.value.size(), 3u);
  EXPECT_EQ(both.value[0]["branch"], "topic");
  EXPECT_EQ(both.value[1]["riskLevel"], "protected");
  EXPECT_EQ(both.value[0], both.value[2]);

  const auto none =
      commands.call("check_branches_safety", {{"repoPath", repo.dir()}, {"branches", json::array()}});
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.value, json::array());
}

TEST(BranchSafetyCommands, RefusesOptionLikeBranchNames) {
  auto repo = repo_with_topic();
  const fs::path marker = repo.path().parent_path() / "pwned";
  Commands commands;
  for (const std::string& name :
       {"--exec=touch " + marker.string(), "--upload-pack=touch " + marker.string(),
        "--output=" + marker.string(), std::string("--mirror"), std::string("-D")}) {
    SCOPED_TRACE(name);
    const json want = {{"code", "BRANCH_NOT_FOUND"}, {"message", "Invalid branch name: " + name}};
    auto a = commands.call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", name}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, want);
    // "topic" is valid and comes first, yet the answer is the same error as for the single
    // command, with no partial list of reports.
    a = commands.call("check_branches_safety",
                      {{"repoPath", repo.dir()}, {"branches", {"topic", name}}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, want);
  }
  EXPECT_FALSE(fs::exists(marker));
}

// Nothing to lose is not "unsafe": a folder without a repository, or a branch that is not
// there, is answered as such rather than with a report about nothing.
TEST(BranchSafetyCommands, PathThatIsNoRepositoryOrABranchThatIsNotThereIsAnError) {
  TempRepo scratch;
  scratch.commit("a.txt", "a\n");
  // Placed beside the repository and not inside it, because git searches parent folders and would
  // otherwise find the scratch repository.
  const fs::path plain = scratch.path().parent_path() / "plain";
  fs::create_directories(plain);
  Commands commands;
  auto a = commands.call("check_branch_safety", {{"repoPath", plain.string()}, {"branch", "topic"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value["code"], "REPO_NOT_FOUND") << a.value.dump();
  a = commands.call("check_branch_safety", {{"repoPath", scratch.dir()}, {"branch", "topic"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, (json{{"code", "BRANCH_NOT_FOUND"},
                           {"details", {{"branch", "topic"}}},
                           {"message", "Branch not found: topic"}}));
  // Main exists, but the missing topic still turns the whole batch into an error.
  a = commands.call("check_branches_safety",
                    {{"repoPath", scratch.dir()}, {"branches", {"main", "topic"}}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value["code"], "BRANCH_NOT_FOUND") << a.value.dump();
}

TEST(BranchSafetyCommands, MissingOrMistypedArgumentsAreRefusedBeforeRunning) {
  Commands commands;
  // The path does not exist either, so getting the argument error instead of REPO_NOT_FOUND shows
  // that arguments are checked before the repository is opened.
  auto a = commands.call("check_branch_safety", {{"repoPath", "/nowhere"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, korvane::testing::arg_refusal("invalid args `branch` for command `check_branch_safety`: command "
                     "check_branch_safety missing required key branch"));
  // A single string is not accepted as a list of one name.
  a = commands.call("check_branches_safety", {{"repoPath", "/nowhere"}, {"branches", "topic"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value.value("code", ""), "INTERNAL");
}

}  // namespace branch_safety_commands_test
}  // namespace
}  // namespace korvane::app::commands
