// The GitHub account commands through the registry, against the GitHub stand-in answering
// with GitHub's published examples.

#include "app/commands/github/github.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"

namespace korvane::app::commands {
namespace {
namespace github_commands_test {

using nlohmann::json;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using StubResponse = korvane::testing::Response;

CommandClient client() {
  return CommandClient([](Registry& r, RepoPool&) { register_github_commands(r); });
}

TEST(GithubCommands, WithoutATokenNothingIsSent) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "");
  const auto c = client();
  // Having no token is a normal answer for this command, the value false, while the commands below
  // fail with AUTH_ERROR for the same reason.
  EXPECT_EQ(c.call("has_github_token", {{"repoPath", ""}}).value, false);
  // The payloads also vary repoPath: empty, null and absent all have to reach the token check
  // instead of failing as bad input.
  const std::vector<std::pair<std::string, json>> calls = {
      {"get_authenticated_user", {{"repoPath", ""}}},
      {"github_api_get_user", {{"repoPath", ""}, {"username", "octocat"}}},
      {"list_github_orgs", json::object()},
      {"list_gitignore_templates", {{"repoPath", nullptr}}},
      {"list_license_templates", json::object()},
  };
  for (const auto& [command, payload] : calls) {
    const auto answer = c.call(command, payload);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.code(), "AUTH_ERROR") << command;
    EXPECT_EQ(answer.message(), "GitHub token not configured") << command;
  }
  EXPECT_TRUE(gh.requests().empty());
}

TEST(GithubCommands, AuthenticatedUserAndItsFailures) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_account");
  const auto c = client();
  EXPECT_EQ(c.call("has_github_token", {{"repoPath", ""}}).value, true);

  gh.stub().on("GET", "/user", StubResponse{200, {}, github_example("private-user").dump()});
  // Compares the whole answer: success, and the login as a bare string instead of an object.
  EXPECT_EQ(c.call("get_authenticated_user", {{"repoPath", ""}}),
            (korvane::testing::CommandAnswer{true, "octocat"}));

  struct Case {
    StubResponse response;
    std::string code;
    std::string message;
  };
  // A 200 is not enough: the login must be text inside an object. The number 42 and an empty array
  // both end in "No login in response", with code INTERNAL, while the 401 keeps AUTH_ERROR.
  const std::vector<Case> cases = {
      {{401, {}, R"({"message":"Bad credentials","documentation_url":"https://docs.github.com/rest"})"},
       "AUTH_ERROR",
       "Failed to get authenticated user: HTTP 401: Bad credentials"},
      {{200, {}, R"({"login":42})"}, "INTERNAL", "No login in response"},
      {{200, {}, "[]"}, "INTERNAL", "No login in response"},
  };
  for (const auto& row : cases) {
    gh.stub().on("GET", "/user", row.response);
    const auto answer = c.call("get_authenticated_user", {{"repoPath", ""}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.code(), row.code);
    EXPECT_EQ(answer.message(), row.message);
  }
}

TEST(GithubCommands, UserLookupAnswersLoginAndType) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_account");
  const auto c = client();
  gh.stub().on("GET", "/users/github", StubResponse{200, {}, github_example("organization-full").dump()});
  gh.stub().on("GET", "/users/bare", StubResponse{200, {}, "{}"});
  gh.stub().on("GET", "/users/private", StubResponse{403, {}, R"({"message":"Forbidden"})"});
  // The rule is set under the encoded path, so it answers only if the name "a/b?c" was sent as one
  // segment, with neither the slash nor the question mark cutting it.
  gh.stub().on("GET", "/users/a%2Fb%3Fc", StubResponse{200, {}, github_example("private-user").dump()});
  struct Case {
    std::string name;
    bool ok;
    json value;  // the answer, or the error message
  };
  // An empty object still succeeds, with login "" and type "User" as the defaults. "ghost" has no
  // rule above, and its answer must read as the special not-found message with the name in it;
  // other failures, like the 403, keep the HTTP status and GitHub's text.
  const std::vector<Case> cases = {
      {"github", true, {{"login", "github"}, {"type", "Organization"}}},
      {"bare", true, {{"login", ""}, {"type", "User"}}},
      {"a/b?c", true, {{"login", "octocat"}, {"type", "User"}}},
      {"ghost", false, "User or organization 'ghost' not found"},
      {"private", false, "Failed to look up user: HTTP 403: Forbidden"},
  };
  for (const auto& row : cases) {
    const auto answer = c.call("github_api_get_user", {{"repoPath", ""}, {"username", row.name}});
    EXPECT_EQ(answer.ok, row.ok) << row.name << " " << answer;
    EXPECT_EQ(row.ok ? answer.value : json(answer.message()), row.value) << row.name;
  }
  // A name that would climb out of /users/ is refused before anything is sent.
  gh.stub().clear();
  const auto climbing = c.call("github_api_get_user", {{"repoPath", ""}, {"username", ".."}});
  EXPECT_FALSE(climbing.ok);
  EXPECT_TRUE(gh.requests().empty());
}

TEST(GithubCommands, OrganisationsFollowEveryPage) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_account");
  const json orgs = github_example("organization-simple-items");
  ASSERT_TRUE(orgs.is_array());
  // A copy with another login, so that the two pages can be told apart in the merged list.
  json second = orgs;
  second[0]["login"] = "second-page-org";
  // The query picks the page: "per_page=100" alone is the first request and gets a Link header to
  // page 2. The second answer has no Link, which ends the walk. Were the header ignored, the list
  // would hold one entry instead of two.
  gh.stub().on("GET", "/user/orgs", [&](const korvane::testing::RecordedRequest& r) {
    if (r.query == "per_page=100") {
      return StubResponse{
          200, {{"Link", "<" + gh.base_url() + "/user/orgs?per_page=100&page=2>; rel=\"next\""}},
          orgs.dump()};
    }
    return StubResponse{200, {}, second.dump()};
  });
  const auto answer = client().call("list_github_orgs", json::object());
  ASSERT_TRUE(answer.ok) << answer;
  // One entry from each page, in page order.
  ASSERT_EQ(answer.value.size(), 2u);
  EXPECT_EQ(answer.value[0], orgs[0]);
  EXPECT_EQ(answer.value[1]["login"], "second-page-org");
}

TEST(GithubCommands, TemplateListsKeepWhatGithubSends) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_account");
  const auto c = client();
  struct Case {
    std::string command;
    std::string path;
    StubResponse response;
    bool ok;
    json value;
  };
  const json licenses = github_example("license-simple-items");
  // For gitignore names, entries that are not text are dropped, so ["C",5,"Go"] becomes
  // ["C","Go"], and an object in place of the list becomes an empty list. Licences are passed on
  // whole. The 503 message starts directly with the status, without the "Failed to" opening used
  // by the user commands.
  const std::vector<Case> cases = {
      {"list_gitignore_templates", "/gitignore/templates", {200, {}, R"(["C",5,"Go"])"}, true,
       json{"C", "Go"}},
      {"list_gitignore_templates", "/gitignore/templates", {200, {}, R"({"C":1})"}, true,
       json::array()},
      {"list_gitignore_templates", "/gitignore/templates", {503, {}, "down"}, false,
       "HTTP 503: down"},
      {"list_license_templates", "/licenses", {200, {}, licenses.dump()}, true, licenses},
      {"list_license_templates", "/licenses", {200, {}, "[]"}, true, json::array()},
  };
  for (const auto& row : cases) {
    gh.stub().on("GET", row.path, row.response);
    const auto answer = c.call(row.command, {{"repoPath", ""}});
    EXPECT_EQ(answer.ok, row.ok) << row.command << " " << answer;
    // The value column holds the expected data on success and the error text otherwise, so the
    // message is wrapped as json to compare both in one line.
    EXPECT_EQ(row.ok ? answer.value : json(answer.message()), row.value) << row.command;
  }
  // Text that is not JSON is an error, unlike valid JSON of the wrong shape above. Only the start
  // is compared, because the parser's own wording follows.
  gh.stub().on("GET", "/licenses", StubResponse{200, {}, "not json"});
  const auto broken = c.call("list_license_templates", {{"repoPath", ""}});
  EXPECT_TRUE(broken.message().starts_with("Failed to parse JSON: ")) << broken;
}

}  // namespace github_commands_test
}  // namespace
}  // namespace korvane::app::commands
