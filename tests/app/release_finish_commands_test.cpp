#include "app/commands/release_finish.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {

using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_release_finish_commands>;

// main and develop pushed to a bare origin; release/<version> from develop checked out,
// with the files a version bump and the changelog step leave behind.
TempRepo release_repo(const std::string& version) {
  TempRepo repo;
  repo.commit("package.json", "{\"version\": \"1.3.0\"}\n");
  repo.commit("composer.json", "{\"version\": \"1.3.0\"}\n");
  repo.branch("develop");
  repo.bare_remote();
  repo.branch("release/" + version, "develop");
  repo.checkout("release/" + version);
  repo.write("package.json", "{\"version\": \"" + version + "\"}\n");
  repo.write("composer.json", "{\"version\": \"" + version + "\"}\n");
  repo.write("pnpm-lock.yaml", "lockfileVersion: 9\n");
  repo.write("CHANGELOG.md", "# " + version + "\n");
  repo.write("notes.txt", "not a release file\n");
  return repo;
}

Answer finish(TempRepo& repo, const std::string& version) {
  return Commands().call("release_git_flow", {{"repoPath", repo.dir()}, {"version", version}});
}

json step(const std::string& action, const std::string& detail) {
  return json{{"action", action}, {"detail", detail}, {"status", "done"}};
}

json failed(const std::string& action, const std::string& detail, const std::string& error) {
  return json{{"action", action}, {"detail", detail}, {"error", error}, {"status", "failed"}};
}

TEST(ReleaseGitFlow, FinishesTheReleaseBranchStepByStep) {
  TempRepo repo = release_repo("1.4.0");
  const std::string main_before = repo.rev("main");
  const std::string develop_before = repo.rev("develop");
  const std::string origin_before = repo.git({"ls-remote", "origin"});

  const Answer a = finish(repo, "1.4.0");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"developOidBefore", develop_before},
                           {"masterOidBefore", main_before},
                           {"steps", json::array({
                                         step("on_branch", "release/1.4.0"),
                                         step("stage", "release files"),
                                         step("commit", "release: v1.4.0"),
                                         step("checkout_production", "main"),
                                         step("merge_production", "Merge release/1.4.0 into main"),
                                         step("tag", "v1.4.0"),
                                         step("checkout_develop", "develop"),
                                         step("merge_develop", "Merge release/1.4.0 into develop"),
                                         step("cleanup", "Deleted release/1.4.0"),
                                     })},
                           {"success", true}}));

  // Every file the bump wrote is in the release commit; nothing else is.
  const std::string release_commit = repo.rev("main^2");
  EXPECT_EQ(repo.git({"show", "--format=%s", "--name-only", release_commit}),
            "release: v1.4.0\n\nCHANGELOG.md\ncomposer.json\npackage.json\npnpm-lock.yaml");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "Merge release/1.4.0 into main");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "develop"}), "Merge release/1.4.0 into develop");
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1.4.0"}), "tag");
  EXPECT_EQ(repo.rev("v1.4.0^{commit}"), repo.rev("main"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.4.0"}).ok);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt");
  // Finishing never pushes.
  EXPECT_EQ(repo.git({"ls-remote", "origin"}), origin_before);
}

TEST(ReleaseGitFlow, VersionIsCheckedBeforeGitSeesIt) {
  struct Case {
    std::string version;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"--mirror", "Invalid version: --mirror"},
      {"-1.0.0", "Invalid version: -1.0.0"},
      {"1.0", "Invalid version: 1.0"},
      {"1.0.0 ", "Invalid version: 1.0.0 "},
      {"1.0.0..x", "Invalid version: 1.0.0..x"},
      {"1.0.0\nx", "Invalid version: 1.0.0\nx"},
      {"", "Invalid version: "},
  };
  TempRepo repo = release_repo("1.4.0");
  const std::string head = repo.head();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    const Answer a = finish(repo, k.version);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, (json{{"developOidBefore", ""},
                             {"error", k.error},
                             {"masterOidBefore", ""},
                             {"steps", json::array({failed("on_branch", "release/" + k.version,
                                                           k.error)})},
                             {"success", false}}));
  }
  // Accepted forms get past the check (and stop at the branch check: HEAD is elsewhere).
  for (const std::string version : {"2.0.0-rc.1", "1.0.0+build.5"}) {
    const Answer a = finish(repo, version);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["steps"][0]["error"],
              "Not on the release branch release/" + version + ": release/1.4.0 is checked out");
  }
  // A release prefix from the repository's settings that makes no valid branch name.
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.prefix.release", "rel..ease/"});
  const Answer a = finish(repo, "1.4.0");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["error"], "Invalid branch name: rel..ease/1.4.0");
  EXPECT_EQ(a.value["steps"].size(), 1u);
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2");
}

TEST(ReleaseGitFlow, ReleaseCommitLandsOnTheReleaseBranchOrTheStepFails) {
  TempRepo repo = release_repo("1.4.0");
  repo.checkout("develop");
  // A tag called like production must not stand in for the branch's id.
  repo.git({"tag", "main", "main~1"});
  const std::string develop_before = repo.rev("develop");
  const Answer a = finish(repo, "1.4.0");
  ASSERT_TRUE(a.ok) << a;
  const std::string error = "Not on the release branch release/1.4.0: develop is checked out";
  EXPECT_EQ(a.value, (json{{"developOidBefore", develop_before},
                           {"error", error},
                           {"masterOidBefore", repo.rev("refs/heads/main")},
                           {"steps", json::array({failed("on_branch", "release/1.4.0", error)})},
                           {"success", false}}));
  EXPECT_EQ(repo.rev("develop"), develop_before);
  EXPECT_NE(repo.git({"status", "--porcelain"}), "");

  repo.git({"checkout", "--detach", "release/1.4.0"});
  const Answer detached = finish(repo, "1.4.0");
  ASSERT_TRUE(detached.ok) << detached;
  EXPECT_EQ(detached.value["error"], "Not on the release branch release/1.4.0: HEAD is detached");
}

TEST(ReleaseGitFlow, FailedStepEndsTheLogAndKeepsWhatWasDone) {
  // A tag of the release's name: production already holds the merge.
  {
    TempRepo repo = release_repo("1.4.0");
    repo.git({"tag", "v1.4.0", "main"});
    const Answer a = finish(repo, "1.4.0");
    ASSERT_TRUE(a.ok) << a;
    EXPECT_FALSE(a.value["success"]);
    const json& steps = a.value["steps"];
    ASSERT_EQ(steps.size(), 6u) << a;
    EXPECT_EQ(steps[5]["action"], "tag");
    EXPECT_EQ(steps[5]["status"], "failed");
    EXPECT_EQ(a.value["error"], steps[5]["error"]);
    EXPECT_FALSE(a.value["error"].get<std::string>().empty());
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "Merge release/1.4.0 into main");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "main");
  }
  // No production branch: an empty id and a failed checkout after the commit.
  {
    TempRepo repo = release_repo("1.4.0");
    repo.git({"config", "gitflow.branch.master", "stable"});
    const Answer a = finish(repo, "1.4.0");
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["masterOidBefore"], "");
    const json& steps = a.value["steps"];
    ASSERT_EQ(steps.size(), 4u) << a;
    EXPECT_EQ(steps[2], step("commit", "release: v1.4.0"));
    EXPECT_EQ(steps[3]["action"], "checkout_production");
    EXPECT_EQ(steps[3]["detail"], "stable");
    EXPECT_EQ(steps[3]["status"], "failed");
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "release: v1.4.0");
  }
}

}  // namespace
}  // namespace korvane::app::commands
