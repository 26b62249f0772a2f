// GitHub reads whose failure must reach the page as a failure: a list answered in another
// shape (an object where the list belongs, a wrapper without its list), GitHub's own error
// statuses, a refused login, an addition whose answer names nothing. None of them may read
// as an empty list, zero counts, a plan the owner lacks or a success.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/actions.hpp"
#include "app/commands/github/github_activity.hpp"
#include "app/commands/github/github_overview.hpp"
#include "app/commands/github/github_releases.hpp"
#include "app/commands/github/issue_meta.hpp"
#include "app/commands/github/issues.hpp"
#include "app/commands/github/pr_conversation.hpp"
#include "app/commands/github/projects.hpp"
#include "app/commands/github/pull_requests.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace list_failures_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::GithubStandin;
using korvane::testing::json_response;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

const std::string kRepo = "/repos/octocat/Hello-World";

class GithubListFailures : public ::testing::Test {
 protected:
  GithubListFailures() {
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  CommandAnswer call(const std::string& command, json args = json::object()) {
    args["repoPath"] = repo_.dir();
    return client_.call(command, args);
  }

  static json http_status(const CommandAnswer& a) {
    return a.value.is_object() && a.value.contains("details") ? a.value["details"].value("httpStatus", json())
                                                               : json();
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_list_failures_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) {
    commands::register_actions_commands(r);
    commands::register_github_activity_commands(r);
    commands::register_github_overview_commands(r);
    commands::register_github_releases_commands(r);
    commands::register_issue_meta_commands(r);
    commands::register_issues_commands(r);
    commands::register_pr_conversation_commands(r);
    commands::register_projects_commands(r);
    commands::register_pull_requests_commands(r);
  }};
};

// A list read: its command, the endpoint, what a real empty answer looks like there (the list
// itself, or GitHub's wrapper around it), and the context its failures carry.
struct ListRead {
  const char* command;
  json args;
  std::string path;
  json empty_answer;
  const char* context;
  const char* wrong_shape;  // what an object without the list is called
};

constexpr const char* kNotAList = "Failed to parse JSON: a page of the list is not an array";

std::vector<ListRead> list_reads() {
  const json number{{"prNumber", 3}};
  return {
      {"list_prs", json::object(), kRepo + "/pulls", json::array(), "GitHub list PRs failed", kNotAList},
      {"list_workflows", json::object(), kRepo + "/actions/workflows",
       json{{"total_count", 0}, {"workflows", json::array()}}, "Failed to list workflows",
       "Failed to parse JSON: the answer holds no `workflows` array"},
      {"get_workflow_runs", json::object(), kRepo + "/actions/runs",
       json{{"total_count", 0}, {"workflow_runs", json::array()}}, "Failed to fetch workflow runs",
       "Failed to parse JSON: the answer holds no `workflow_runs` array"},
      {"list_repo_events", json::object(), kRepo + "/events", json::array(), "Failed to fetch repo events",
       kNotAList},
      {"list_reviews", number, kRepo + "/pulls/3/reviews", json::array(), "Failed to list reviews", kNotAList},
      {"list_review_comments", number, kRepo + "/pulls/3/comments", json::array(),
       "Failed to list review comments", kNotAList},
      {"list_issue_comments", number, kRepo + "/issues/3/comments", json::array(),
       "Failed to list issue comments", kNotAList},
      {"list_sub_issues", json{{"issueNumber", 5}}, kRepo + "/issues/5/sub_issues", json::array(),
       "Failed to list sub-issues", kNotAList},
      {"list_releases", json::object(), kRepo + "/releases", json::array(), "Failed to fetch releases",
       kNotAList},
      {"list_issues", json{{"state", "open"}}, kRepo + "/issues", json::array(), "Failed to list issues",
       kNotAList},
      {"list_notifications", json::object(), kRepo + "/notifications", json::array(),
       "Failed to fetch notifications", kNotAList},
  };
}

TEST_F(GithubListFailures, AListInAnotherShapeOrAnErrorStatusIsAFailureNeverAnEmptyList) {
  // An object where the list belongs: GitHub's message, or its wrapper with the list missing.
  const json object_body{{"message", "Moved elsewhere"}, {"total_count", 1}};
  for (const ListRead& r : list_reads()) {
    SCOPED_TRACE(r.command);
    // The real shape reads, so a failure below is the answer's and not the row's.
    gh_.stub().on("GET", r.path, json_response(r.empty_answer));
    const CommandAnswer fine = call(r.command, r.args);
    ASSERT_TRUE(fine.ok) << fine;
    EXPECT_EQ(fine.value, json::array());

    gh_.stub().on("GET", r.path, json_response(object_body));
    const CommandAnswer object = call(r.command, r.args);
    EXPECT_FALSE(object.ok) << object;
    EXPECT_EQ(object.message(), std::string(r.context) + ": " + r.wrong_shape);

    for (const int status : {500, 502, 403, 401}) {
      SCOPED_TRACE(status);
      gh_.stub().on("GET", r.path, json_response({{"message", "GitHub says no"}}, status));
      const CommandAnswer failed = call(r.command, r.args);
      ASSERT_FALSE(failed.ok) << failed;
      EXPECT_EQ(failed.message(), std::string(r.context) + ": HTTP " + std::to_string(status) + ": GitHub says no");
      EXPECT_EQ(http_status(failed), status);
      // A token GitHub does not accept is a login failure, whatever the read.
      EXPECT_EQ(failed.code() == "AUTH_ERROR", status == 401) << failed.code();
    }
  }
}

// People without push access may not list collaborators: only GitHub's refusal to show the
// list reads as nobody to pick. A login GitHub refuses, GitHub's own failure and a list of
// another shape are failures.
TEST_F(GithubListFailures, CollaboratorsAreEmptyOnlyWhenGithubWillNotShowThem) {
  // No GraphQL rule: the stand-in refuses the query and the REST list answers.
  const std::string path = kRepo + "/collaborators";
  for (const int status : {403, 404}) {
    SCOPED_TRACE(status);
    gh_.stub().on("GET", path, json_response({{"message", "Must have push access to view repository collaborators."}}, status));
    EXPECT_EQ(call("list_collaborators"), (CommandAnswer{true, json::array()}));
  }
  for (const int status : {500, 502, 401}) {
    SCOPED_TRACE(status);
    gh_.stub().on("GET", path, json_response({{"message", "GitHub says no"}}, status));
    const CommandAnswer a = call("list_collaborators");
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.message(), "Failed to list collaborators: HTTP " + std::to_string(status) + ": GitHub says no");
    EXPECT_EQ(http_status(a), status);
  }
  gh_.stub().on("GET", path, json_response({{"message", "Moved elsewhere"}}));
  const CommandAnswer object = call("list_collaborators");
  ASSERT_FALSE(object.ok) << object;
  EXPECT_EQ(object.message(), std::string("Failed to list collaborators: ") + kNotAList);
}

TEST_F(GithubListFailures, AnAdditionToAProjectWhoseAnswerNamesNoItemIsAFailure) {
  json mutation_answer;
  gh_.stub().on("POST", "/graphql", [&mutation_answer](const RecordedRequest& r) {
    if (r.body.find("addProjectV2ItemById") != std::string::npos) return json_response(mutation_answer);
    return json_response({{"data", {{"repository", {{"issue", {{"id", "I_kwDOA"}}}}}}}});
  });
  const json args{{"issueNumber", 5}, {"projectId", "PVT_1"}};
  for (const json& item : {json(nullptr), json::object(), json{{"id", ""}}, json{{"id", 7}}}) {
    SCOPED_TRACE(item.dump());
    mutation_answer = {{"data", {{"addProjectV2ItemById", {{"item", item}}}}}};
    const CommandAnswer a = call("add_issue_to_project", args);
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.message(), "Failed to add issue to project: GitHub's answer names no project item");
  }
  mutation_answer = {{"data", nullptr}};
  EXPECT_FALSE(call("add_issue_to_project", args).ok);

  mutation_answer = {{"data", {{"addProjectV2ItemById", {{"item", {{"id", "PVTI_9"}}}}}}}};
  EXPECT_EQ(call("add_issue_to_project", args), (CommandAnswer{true, json{{"itemId", "PVTI_9"}}}));
}

// The billing screen tells an owner without an organisation plan by a null answer; a token
// GitHub refuses is a login to mend and says so, as every other read does.
TEST_F(GithubListFailures, BillingUnderARefusedLoginIsALoginFailureNotAMissingPlan) {
  gh_.stub().on("GET", "/orgs/octocat", json_response({{"message", "Bad credentials"}}, 401));
  const CommandAnswer refused = call("get_org_billing");
  ASSERT_FALSE(refused.ok) << refused;
  EXPECT_EQ(refused.code(), "AUTH_ERROR");
  EXPECT_EQ(refused.message(), "Failed to fetch organization billing: HTTP 401: Bad credentials");
  EXPECT_EQ(http_status(refused), 401);

  // A user's account (404) or missing rights (403): no organisation billing to show.
  for (const int status : {404, 403}) {
    gh_.stub().on("GET", "/orgs/octocat", json_response({{"message", "Not Found"}}, status));
    EXPECT_EQ(call("get_org_billing"), (CommandAnswer{true, nullptr})) << status;
  }
}

}  // namespace list_failures_test
}  // namespace
}  // namespace korvane::app
