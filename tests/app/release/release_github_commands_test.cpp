// The release wizard's GitHub commands through the registry: the answers the page reads
// (conflict maps with their "unchecked" part, the GitHub status, the publication with what
// it did) and the codes its failures arrive with.

#include "app/commands/release/release_github.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/github/github_repo.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace release_github_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

// The stub routes below are built on this path, which has to name the same owner and repository as
// the origin URL set in the fixture.
const std::string kReleases = "/repos/octocat/Hello-World/releases";

using korvane::testing::json_response;

class ReleaseGithubCommands : public ::testing::Test {
 protected:
  // Leaves v1.0.0 in both the local and the bare repository and v1.1.0 in the local one alone. The
  // conflict test relies on that difference.
  ReleaseGithubCommands() {
    repo_.commit("a.txt", "a");
    repo_.bare_remote();
    // GitHub's side of origin is read once from its GitHub URL and remembered; the tags
    // then come from the bare repository.
    repo_.git({"remote", "set-url", "origin", "https://github.com/octocat/Hello-World.git"});
    // Has to run while origin still carries the GitHub URL. Once origin points at the bare path,
    // owner and name can no longer be read from it.
    EXPECT_TRUE(github::github_repo_details(repo_.dir()).has_value());
    repo_.git({"remote", "set-url", "origin", repo_.remote_path().string()});
    repo_.tag("v1.0.0").tag("v1.1.0");
    repo_.git({"push", "origin", "v1.0.0"});
  }
  // The remembered details are keyed by directory and would outlive the fixture, so a later
  // repository at the same path could be given them.
  ~ReleaseGithubCommands() override { github::invalidate_repo_details_cache(repo_.dir()); }

  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  GithubStandin gh_;
  // Holds for the whole fixture. Tests that need another state declare their own ScopedEnv on top
  // of it.
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_release_commands"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) { register_release_github_commands(r); }};
};

TEST_F(ReleaseGithubCommands, ConflictMapsKeepTheirShapeAndAddUncheckedOnlyWhenAProbeFailed) {
  json published = github_example("release");
  gh_.stub().on("GET", kReleases + "/tags/v1.0.0", json_response(published));
  gh_.stub().on("GET", kReleases, json_response(json::array()));
  const json versions = {"1.0.0", "1.1.0", "1.2.0"};

  auto a = call("release_check_version_conflicts_local", {{"versions", versions}});
  ASSERT_TRUE(a.ok) << a;
  // 1.2.0 has no tag, so it is left out of the map altogether rather than listed with an empty
  // array.
  EXPECT_EQ(a.value, (json{{"1.0.0", {"local tag exists"}}, {"1.1.0", {"local tag exists"}}}));

  a = call("release_check_version_conflicts_remote", {{"versions", versions}});
  ASSERT_TRUE(a.ok) << a;
  // v1.1.0 was not pushed, so it drops out here although the local check reported it. 1.0.0
  // collects both reasons, the tag first and the release second.
  EXPECT_EQ(a.value, (json{{"1.0.0", {"remote tag exists", "published GitHub release exists"}}}));

  a = call("release_check_version_conflicts_remote", {{"versions", json::array()}});
  ASSERT_TRUE(a.ok) << a;
  // No versions gives an empty object, not null, so the page can read it like any other map.
  EXPECT_EQ(a.value, json::object());

  // GitHub failing for one version: its remote tag still counts, and the failure is named.
  gh_.stub().on("GET", kReleases + "/tags/v1.0.0", json_response({{"message", "boom"}}, 502));
  // "unchecked" is also asked about as a version. No tag vunchecked exists yet, so the key is free
  // to carry the failures.
  a = call("release_check_version_conflicts_remote", {{"versions", {"1.0.0", "unchecked"}}});
  ASSERT_TRUE(a.ok) << a;
  // Under a version the value is an array of reasons. Under "unchecked" it is an object from
  // version to reasons, so the two differ in type.
  EXPECT_EQ(a.value, (json{{"1.0.0", {"remote tag exists"}},
                           {"unchecked", {{"1.0.0", {"GitHub releases not checked: HTTP 502: boom"}}}}}));

  // A version text that is itself "unchecked" keeps its conflicts under its own name.
  repo_.tag("vunchecked");
  repo_.git({"push", "origin", "vunchecked"});
  // The 502 stub is still in place, yet no failure text appears: the key now belongs to the
  // version of that name, and its conflicts take precedence.
  a = call("release_check_version_conflicts_remote", {{"versions", {"1.0.0", "unchecked"}}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"1.0.0", {"remote tag exists"}}, {"unchecked", {"remote tag exists"}}}));
  a = call("release_check_version_conflicts_local", {{"versions", {"unchecked"}}});
  EXPECT_EQ(a.value, (json{{"unchecked", {"local tag exists"}}}));
}

TEST_F(ReleaseGithubCommands, GithubStatusSaysWhetherATokenIsThereAndNothingMore) {
  auto a = call("release_check_gh_status", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"configured", true}}));
  // Lasts to the end of the test. The answer changes within one fixture, so the token is looked up
  // on each call and not kept from the first.
  ScopedEnv none("GITHUB_TOKEN", "");
  a = call("release_check_gh_status", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"configured", false}}));
  // Neither call sent a request: "configured" tells that a token is present, not that GitHub
  // accepts it.
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(ReleaseGithubCommands, PublicationAnswersWhatItDidAndFailuresKeepTheirCodes) {
  json draft = github_example("release");
  draft["draft"] = true;
  // The id ends up in the PATCH route below, so the two numbers must stay equal.
  draft["id"] = 5;
  // The draft is offered through the listing, while the route by tag is not stubbed until later.
  // Publishing it therefore means finding it in the list and patching it: created is false,
  // published is true.
  gh_.stub().on("GET", kReleases, json_response(json::array({draft})));
  gh_.stub().on("PATCH", kReleases + "/5", json_response(github_example("release")));
  auto a = call("release_create_github_release", {{"tag", "v1.0.0"}, {"notes", "N"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"created", false},
                           {"published", true},
                           {"tag", "v1.0.0"},
                           {"url", "https://github.com/octocat/Hello-World/releases/v1.0.0"}}));

  // From here the tag leads to a release that is already out, so the same call succeeds and
  // reports that it neither created nor published.
  gh_.stub().on("GET", kReleases + "/tags/v1.0.0", json_response(github_example("release")));
  a = call("release_create_github_release", {{"tag", "v1.0.0"}, {"notes", "N"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value.at("created"), false);
  EXPECT_EQ(a.value.at("published"), false);

  struct Case {
    StubResponse refusal;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{401, {}, R"({"message":"Bad credentials"})"}, "AUTH_ERROR",
       "GitHub release creation failed: HTTP 401: Bad credentials"},
      {{422, {}, R"({"message":"Validation Failed"})"}, "INTERNAL",
       "GitHub release creation failed: HTTP 422: Validation Failed"},
  };
  for (const Case& c : cases) {
    // Lookup and creation are refused alike, and the expected message speaks of creation with
    // GitHub's status and text. 401 maps to AUTH_ERROR, 422 to INTERNAL.
    gh_.stub().on("GET", kReleases + "/tags/v2.0.0", c.refusal);
    gh_.stub().on("POST", kReleases, c.refusal);
    a = call("release_create_github_release", {{"tag", "v2.0.0"}, {"notes", "N"}});
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), c.code) << a;
    EXPECT_EQ(a.message(), c.message) << a;
  }

  ScopedEnv none("GITHUB_TOKEN", "");
  a = call("release_create_github_release", {{"tag", "v2.0.0"}, {"notes", "N"}});
  ASSERT_FALSE(a.ok) << a;
  // A missing token shares its code with a rejected one. The message tells them apart, since no
  // HTTP status is involved here.
  EXPECT_EQ(a.code(), "AUTH_ERROR");
  EXPECT_EQ(a.message(), "GitHub token not configured");
}

}  // namespace release_github_commands_test
}  // namespace
}  // namespace korvane::app::commands
