// One pull request's view and its changes against a loopback GitHub: the detail and CI
// commands (GraphQL first, REST when that attempt fails), the changes (REST and GraphQL
// mutations, each step's answer checked before the next), the conversation, and the
// new-pull-request form's commands with the AI service on loopback too.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/pr_changes.hpp"
#include "app/commands/github/pr_conversation.hpp"
#include "app/commands/github/pull_requests.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_schema.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/published_examples.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace pr_view_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::HttpStub;
using korvane::testing::openapi_example;
using korvane::testing::RecordedRequest;
using korvane::testing::Response;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;

using korvane::testing::json_response;

const json kBadCredentials{{"message", "Bad credentials"}, {"documentation_url", "https://docs"}};

class PrViewCommands : public ::testing::Test {
 protected:
  PrViewCommands() {
    korvane::testing::judge_as_github(stub_);
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  std::vector<RecordedRequest> rest_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : stub_.requests()) {
      if (r.path != "/graphql") out.push_back(r);
    }
    return out;
  }
  std::vector<json> graphql_bodies() const {
    std::vector<json> out;
    for (auto& r : stub_.requests()) {
      if (r.path == "/graphql") out.push_back(json::parse(r.body, nullptr, false));
    }
    return out;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (auto& r : stub_.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  HttpStub stub_;
  ScopedEnv api_{"KORVANE_GITHUB_API_URL", stub_.base_url().c_str()};
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_pr_view_test_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) {
    commands::register_pull_requests_commands(r);
    commands::register_pr_changes_commands(r);
    commands::register_pr_conversation_commands(r);
  }};
};

// ---- Detail and CI ---------------------------------------------------------------------------

json detail_node() {
  return json::parse(R"({
    "number": 42, "title": "Fix", "state": "OPEN", "headRefName": "feature/x", "baseRefName": "main",
    "author": {"login": "ada"},
    "comments": {"totalCount": 1, "nodes": [
      {"databaseId": 7, "author": {"login": "bob"}, "body": "hi", "createdAt": "c", "updatedAt": "u", "url": "https://c"}]},
    "reviews": {"nodes": [
      {"databaseId": 11, "author": {"login": "eve"}, "state": "APPROVED", "body": "ok", "submittedAt": "s", "url": "https://r",
       "comments": {"nodes": [
         {"databaseId": 21, "author": {"login": "eve"}, "body": "nit", "path": "a.c", "diffHunk": "@@", "originalLine": 3,
          "createdAt": "c", "updatedAt": "u", "url": "https://rc"},
         {"author": {"login": "eve"}, "body": "no id"}]}}]},
    "closingIssuesReferences": {"nodes": [{"number": 5, "title": "Bug", "state": "OPEN", "url": "https://i",
      "milestone": {"number": 2, "title": "v1", "state": "OPEN", "dueOn": null,
                    "openIssues": {"totalCount": 3}, "closedIssues": {"totalCount": 9}}}]},
    "commits": {"nodes": [{"commit": {"statusCheckRollup": {"state": "FAILURE", "contexts": {"nodes": [
      {"databaseId": 1, "name": "build", "status": "COMPLETED", "conclusion": "STARTUP_FAILURE",
       "startedAt": "2026-01-01T00:00:00Z", "completedAt": "2026-01-01T00:05:00Z"},
      {"databaseId": 2, "name": "lint", "startedAt": "2026-01-01T00:09:00Z"},
      {"context": "legacy/status", "state": "SUCCESS"},
      {"databaseId": -1, "name": "negative"}]}}}}]}
  })");
}

json graphql_pr(const json& node) { return json{{"data", {{"repository", {{"pullRequest", node}}}}}}; }

TEST_F(PrViewCommands, DetailFromOneGraphqlRequest) {
  stub_.on("POST", "/graphql", json_response(graphql_pr(detail_node())));
  const CommandAnswer a = call("get_pr_detail", json{{"prNumber", 42}, {"headRef", "feature/x"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(paths(), std::vector<std::string>{"POST /graphql"});
  const json body = graphql_bodies().at(0);
  EXPECT_EQ(body["variables"], json({{"owner", "octocat"}, {"name", "Hello-World"}, {"number", 42}}));
  EXPECT_EQ(body["query"].get<std::string>().find("octocat"), std::string::npos);

  EXPECT_EQ(a.value["pr"]["number"], 42);
  const json& ci = a.value["ci"];
  EXPECT_EQ(ci["state"], "failure");
  EXPECT_EQ(ci["totalCount"], 2);  // the status context and the negative id are no check runs
  ASSERT_EQ(ci["checkRuns"].size(), 2u);
  EXPECT_EQ(ci["checkRuns"][0]["conclusion"], "startup_failure");
  EXPECT_EQ(ci["checkRuns"][1]["status"], "queued");
  EXPECT_EQ(ci["updatedAt"], "2026-01-01T00:09:00Z");

  ASSERT_EQ(a.value["reviews"].size(), 1u);
  ASSERT_EQ(a.value["issueComments"].size(), 1u);
  ASSERT_EQ(a.value["reviewComments"].size(), 1u);
  const json& rc = a.value["reviewComments"][0];
  EXPECT_EQ(rc["id"], 21);
  EXPECT_EQ(rc["reviewId"], 11);
  EXPECT_EQ(rc["line"], 3);
  EXPECT_TRUE(rc["side"].is_null());
  EXPECT_TRUE(rc["inReplyToId"].is_null());
  ASSERT_EQ(a.value["linkedIssues"].size(), 1u);
  EXPECT_EQ(a.value["linkedIssues"][0]["number"], 5);
  // GitHub's Milestone has no counts of its own: the totals of its issues by state.
  EXPECT_EQ(a.value["linkedIssues"][0]["milestone"],
            json::parse(R"({"number":2,"title":"v1","state":"open","dueOn":null,"openIssues":3,"closedIssues":9})"));
}

// Branch protection's verdict reaches the page the same way on both roads: a pull request
// that a required review blocks reads "blocked" from GraphQL's mergeStateStatus as it does
// from REST's mergeable_state, so its merge button is not offered as ready.
TEST_F(PrViewCommands, MergeStateIsTheSameFromGraphqlAndRest) {
  struct Row {
    const char* graphql_state;  // mergeStateStatus
    const char* mergeable;      // GraphQL's word
    const char* rest_state;     // mergeable_state
    json rest_mergeable;
    json want_state;
    json want_mergeable;
  };
  const std::vector<Row> rows = {
      {"BLOCKED", "MERGEABLE", "blocked", true, "blocked", true},
      {"BEHIND", "MERGEABLE", "behind", true, "behind", true},
      {"DIRTY", "CONFLICTING", "dirty", false, "dirty", false},
      {"CLEAN", "MERGEABLE", "clean", true, "clean", true},
      {"HAS_HOOKS", "MERGEABLE", "has_hooks", true, "has_hooks", true},
      {"UNSTABLE", "MERGEABLE", "unstable", true, "unstable", true},
      {"UNKNOWN", "UNKNOWN", "unknown", nullptr, "unknown", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.graphql_state);
    json node = detail_node();
    node["mergeable"] = row.mergeable;
    node["mergeStateStatus"] = row.graphql_state;
    node["reviewDecision"] = "CHANGES_REQUESTED";
    stub_.clear();
    // Answered only when the document asks for the merge state.
    stub_.on("POST", "/graphql", [node](const RecordedRequest& r) {
      const json body = json::parse(r.body, nullptr, false);
      const std::string query = body.is_object() ? body.value("query", "") : "";
      if (query.find("mergeStateStatus") == std::string::npos) {
        return json_response(json{{"errors", {{{"message", "Field 'x' doesn't exist on type 'PullRequest'"}}}}});
      }
      return json_response(graphql_pr(node));
    });
    const CommandAnswer graphql = call("get_pr_detail", json{{"prNumber", 42}, {"headRef", "feature/x"}});
    ASSERT_TRUE(graphql.ok) << graphql;
    EXPECT_EQ(rest_requests().size(), 0u) << "the GraphQL answer was not taken";
    EXPECT_EQ(graphql.value["pr"]["mergeableState"], row.want_state);
    EXPECT_EQ(graphql.value["pr"]["mergeable"], row.want_mergeable);
    EXPECT_EQ(graphql.value["pr"]["reviewDecision"], "CHANGES_REQUESTED");

    const CommandAnswer with_ci = call("get_pr_with_ci", json{{"prNumber", 42}, {"headRef", "feature/x"}});
    ASSERT_TRUE(with_ci.ok) << with_ci;
    EXPECT_EQ(with_ci.value["pr"]["mergeableState"], row.want_state);

    // The REST road, as GitHub's own example with the same verdict.
    json pull = openapi_example("pull-request");
    pull["mergeable"] = row.rest_mergeable;
    pull["mergeable_state"] = row.rest_state;
    stub_.clear();
    stub_.on("POST", "/graphql", json_response(kBadCredentials, 401));
    stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(pull));
    const CommandAnswer rest = call("get_pr_detail", json{{"prNumber", 1347}, {"headRef", "feature/x"}});
    ASSERT_TRUE(rest.ok) << rest;
    EXPECT_EQ(rest.value["pr"]["mergeableState"], row.want_state);
    EXPECT_EQ(rest.value["pr"]["mergeable"], row.want_mergeable);
  }
}

TEST_F(PrViewCommands, RollupStatesAndMissingRollup) {
  struct Row {
    json rollup;
    std::string state;
  };
  for (const Row& row : {Row{json{{"state", "EXPECTED"}}, "unknown"}, Row{nullptr, "unknown"},
                         Row{json{{"state", "PENDING"}}, "pending"}, Row{json{{"state", "ERROR"}}, "failure"},
                         Row{json{{"state", "SUCCESS"}}, "success"}}) {
    json node = detail_node();
    node["commits"]["nodes"][0]["commit"]["statusCheckRollup"] = row.rollup;
    stub_.on("POST", "/graphql", json_response(graphql_pr(node)));
    const CommandAnswer a = call("get_pr_with_ci", json{{"prNumber", 42}, {"headRef", "feature/x"}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["ci"]["state"], row.state) << row.rollup.dump();
    EXPECT_EQ(a.value["ci"]["totalCount"], 0);
    EXPECT_EQ(a.value["pr"]["headRefName"], "feature/x");
  }
}

// A pending CI also shows the jobs the branch's running workflow will start: GitHub has no
// check run for them yet. Queued runs are asked for only when none is running, and a failed
// lookup leaves the detail as it was.
TEST_F(PrViewCommands, PendingDetailGainsThePlannedJobsOfTheRunningWorkflow) {
  repo_.write(".github/workflows/ci.yml",
              "on: push\njobs:\n  build:\n    runs-on: x\n  deploy:\n    name: Deploy site\n");
  json node = detail_node();
  node["commits"]["nodes"][0]["commit"]["statusCheckRollup"] = json::parse(R"({"state": "PENDING",
      "contexts": {"nodes": [{"databaseId": 1, "name": "build", "status": "IN_PROGRESS"}]}})");
  stub_.on("POST", "/graphql", json_response(graphql_pr(node)));
  const std::string runs = "/repos/octocat/Hello-World/actions/runs";
  const json running{{"total_count", 1},
                     {"workflow_runs", json::array({{{"id", 9}, {"path", ".github/workflows/ci.yml"},
                                                     {"status", "in_progress"}}})}};
  const json none{{"total_count", 0}, {"workflow_runs", json::array()}};
  for (const bool in_progress : {true, false}) {
    SCOPED_TRACE(in_progress ? "running" : "queued");
    stub_.clear();
    stub_.on("GET", runs, [&](const RecordedRequest& r) {
      const bool asked_running = r.query.find("status=in_progress") != std::string::npos;
      return json_response(asked_running == in_progress ? running : none);
    });
    const CommandAnswer a = call("get_pr_detail", json{{"prNumber", 42}, {"headRef", "feature/x"}});
    ASSERT_TRUE(a.ok) << a;
    const json& checks = a.value["ci"]["checkRuns"];
    ASSERT_EQ(checks.size(), 2u) << checks;
    EXPECT_EQ(checks[1]["name"], "Deploy site");
    EXPECT_EQ(checks[1]["status"], "planned");
    EXPECT_EQ(a.value["ci"]["totalCount"], 1);  // planned jobs are not counted
    const auto rest = rest_requests();
    ASSERT_EQ(rest.size(), in_progress ? 1u : 2u);
    EXPECT_EQ(rest[0].query, "branch=feature%2Fx&per_page=5&status=in_progress");
  }

  stub_.clear();
  stub_.on("GET", runs, json_response(json{{"message", "Server Error"}}, 500));
  const CommandAnswer failed = call("get_pr_detail", json{{"prNumber", 42}, {"headRef", "feature/x"}});
  ASSERT_TRUE(failed.ok) << failed;
  EXPECT_EQ(failed.value["ci"]["checkRuns"].size(), 1u);
}

// Any failed GraphQL attempt: REST answers as if GraphQL had never been tried.
TEST_F(PrViewCommands, DetailFallsBackToRestOnAnyGraphqlFailure) {
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));
  stub_.on("GET", "/repos/octocat/Hello-World/commits/feature%2Fx/check-runs",
           json_response(openapi_example("check-run-paginated")));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347/reviews",
           json_response(openapi_example("pull-request-review-items")));
  stub_.on("GET", "/repos/octocat/Hello-World/issues/1347/comments",
           json_response(openapi_example("issue-comment-items")));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347/comments",
           json_response(openapi_example("pull-request-review-comment-items")));
  struct Row {
    std::string name;
    Response graphql;
  };
  const std::vector<Row> rows = {
      {"errors", json_response(json{{"errors", {{{"message", "Could not resolve"}}}}, {"data", nullptr}})},
      {"HTTP 401", json_response(kBadCredentials, 401)},
      {"no pull request", json_response(json{{"data", {{"repository", {{"pullRequest", nullptr}}}}}})},
      {"not JSON", Response{200, {{"Content-Type", "text/html"}}, "<html>"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    stub_.clear();
    stub_.on("POST", "/graphql", row.graphql);
    const CommandAnswer a = call("get_pr_detail", json{{"prNumber", 1347}, {"headRef", "feature/x"}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["pr"]["number"], 1347);
    EXPECT_EQ(a.value["ci"]["totalCount"], 1);
    EXPECT_EQ(a.value["reviews"].size(), openapi_example("pull-request-review-items").size());
    EXPECT_EQ(a.value["issueComments"].size(), openapi_example("issue-comment-items").size());
    EXPECT_EQ(a.value["reviewComments"].size(), openapi_example("pull-request-review-comment-items").size());
    EXPECT_EQ(a.value["linkedIssues"], json::array());
    const auto rest = rest_requests();
    ASSERT_EQ(rest.size(), 5u);
    EXPECT_EQ(rest[2].query, "per_page=100");
  }

  // One failing list leaves the others filled; the CI lookup failing leaves the empty CI.
  stub_.clear();
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347/reviews", json_response(kBadCredentials, 500));
  stub_.on("GET", "/repos/octocat/Hello-World/commits/feature%2Fx/check-runs", json_response(kBadCredentials, 404));
  const CommandAnswer a = call("get_pr_detail", json{{"prNumber", 1347}, {"headRef", "feature/x"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["reviews"], json::array());
  EXPECT_FALSE(a.value["issueComments"].empty());
  EXPECT_FALSE(a.value["reviewComments"].empty());
  EXPECT_EQ(a.value["ci"], json::parse(R"({"checkRuns":[],"state":"unknown","totalCount":0,"updatedAt":null})"));
}

TEST_F(PrViewCommands, FallbackFailsOnlyWhenThePullRequestReadFails) {
  stub_.on("POST", "/graphql", json_response(json{{"errors", {{{"message", "GraphQL down"}}}}}));
  for (const char* command : {"get_pr_detail", "get_pr_with_ci"}) {
    const CommandAnswer a = call(command, json{{"prNumber", 9}, {"headRef", "x"}});
    ASSERT_FALSE(a.ok) << command;
    EXPECT_EQ(a.message(), "GitHub get PR failed: HTTP 404: Not Found") << command;
  }
}

// A ref with "/", "%" and a blank stays one path segment; "." or ".." never reaches a path.
TEST_F(PrViewCommands, RestCiEncodesTheHeadRef) {
  stub_.on("POST", "/graphql", json_response(kBadCredentials, 401));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));
  for (const auto& [ref, sent] : std::vector<std::pair<std::string, std::string>>{
           {"feat/a%b c", "/repos/octocat/Hello-World/commits/feat%2Fa%25b%20c/check-runs"},
           {"..", ""}}) {
    stub_.clear();
    const CommandAnswer a = call("get_pr_with_ci", json{{"prNumber", 1347}, {"headRef", ref}});
    ASSERT_TRUE(a.ok) << a;
    const auto rest = rest_requests();
    if (sent.empty()) {
      ASSERT_EQ(rest.size(), 1u) << ref;  // the pull request only
      EXPECT_EQ(a.value["ci"]["state"], "unknown");
    } else {
      ASSERT_EQ(rest.size(), 2u) << ref;
      EXPECT_EQ(rest[1].path, sent);
    }
  }
}

// ---- Changes ---------------------------------------------------------------------------------

TEST_F(PrViewCommands, CreatePrSendsTheCurrentBranch) {
  repo_.commit("a.txt", "1").branch("feature/x").checkout("feature/x");
  stub_.on("POST", "/repos/octocat/Hello-World/pulls", json_response(openapi_example("pull-request"), 201));
  const CommandAnswer a = call("create_pr", json{{"title", "T"}, {"body", ""}, {"base", "main"}, {"draft", false}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["number"], 1347);
  const auto rest = rest_requests();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].body, R"({"base":"main","body":"","draft":false,"head":"feature/x","title":"T"})");

  stub_.on("POST", "/repos/octocat/Hello-World/pulls",
           json_response(json{{"message", "Validation Failed"}, {"errors", {{{"message", "No commits"}}}}}, 422));
  const CommandAnswer refused = call("create_pr", json{{"title", "T"}, {"body", ""}, {"base", "main"}, {"draft", true}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.message().rfind("GitHub create PR failed: HTTP 422: Validation Failed", 0), 0u) << refused;
}

TEST_F(PrViewCommands, CreatePrOnDetachedHeadSendsNothing) {
  repo_.commit("a.txt", "1");
  repo_.git({"checkout", "--detach"});
  token_.set(nullptr);  // the token is not even looked up
  const CommandAnswer a = call("create_pr", json{{"title", "T"}, {"body", "B"}, {"base", "main"}, {"draft", true}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Cannot create a PR from a detached HEAD.");
  EXPECT_EQ(a.code(), "DETACHED_HEAD");
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(PrViewCommands, MergeBodiesAndResult) {
  stub_.on("PUT", "/repos/octocat/Hello-World/pulls/1347/merge",
           json_response(openapi_example("pull-request-merge-result-response-if-merge-was-successful")));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));
  struct Row {
    json extra;
    std::string body;
  };
  for (const Row& row : {Row{json::object(), R"({"merge_method":"squash"})"},
                         Row{json{{"commitTitle", nullptr}, {"commitMessage", nullptr}}, R"({"merge_method":"squash"})"},
                         Row{json{{"commitTitle", ""}}, R"({"commit_title":"","merge_method":"squash"})"},
                         Row{json{{"commitTitle", "T \"q\""}, {"commitMessage", "a\nb"}},
                             R"({"commit_message":"a\nb","commit_title":"T \"q\"","merge_method":"squash"})"}}) {
    stub_.clear();
    json payload{{"prNumber", 1347}, {"method", "squash"}};
    payload.update(row.extra);
    const CommandAnswer a = call("merge_pr", payload);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["mergeResult"]["merged"], true);
    EXPECT_TRUE(a.value["mergeResult"]["sha"].is_string());
    EXPECT_EQ(a.value["pr"]["number"], 1347);
    const auto rest = rest_requests();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].body, row.body);
    EXPECT_EQ(rest[1].method, "GET");
  }
}

TEST_F(PrViewCommands, MergeFailures) {
  // Refused: nothing follows.
  stub_.on("PUT", "/repos/octocat/Hello-World/pulls/1347/merge",
           json_response(json{{"message", "Pull Request is not mergeable"}}, 405));
  CommandAnswer a = call("merge_pr", json{{"prNumber", 1347}, {"method", "merge"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Failed to merge PR: HTTP 405: Pull Request is not mergeable");
  EXPECT_EQ(rest_requests().size(), 1u);

  // Merged, but the read afterwards fails: never a plain failure that invites a second merge,
  // and GitHub's error object never becomes a pull request #0.
  stub_.on("PUT", "/repos/octocat/Hello-World/pulls/1347/merge",
           json_response(openapi_example("pull-request-merge-result-response-if-merge-was-successful")));
  struct Row {
    Response get;
    std::string message;
  };
  for (const Row& row : {Row{json_response(kBadCredentials, 401), "Merged, but failed to fetch merged PR: HTTP 401: Bad credentials"},
                         Row{json_response(json{{"message", "Server Error"}}, 502), "Merged, but failed to fetch merged PR: HTTP 502: Server Error"},
                         Row{Response{200, {{"Content-Type", "text/plain"}}, "oops"}, "Merged, but failed to parse merged PR: "}}) {
    stub_.clear();
    stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", row.get);
    a = call("merge_pr", json{{"prNumber", 1347}, {"method", "merge"}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.message().rfind(row.message, 0), 0u) << a.message();
  }
}

TEST_F(PrViewCommands, RestChangesAnswerAndContexts) {
  stub_.on("PATCH", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));
  stub_.on("POST", "/repos/octocat/Hello-World/pulls/1347/requested_reviewers",
           json_response(openapi_example("pull-request"), 201));
  EXPECT_EQ(call("update_pr_body", json{{"prNumber", 1347}, {"body", "new \"text\""}}).value, nullptr);
  EXPECT_EQ(call("request_reviewers", json{{"prNumber", 1347}, {"reviewers", json::array()}}).value, nullptr);
  const CommandAnswer closed = call("update_pr_state", json{{"prNumber", 1347}, {"state", "closed"}});
  ASSERT_TRUE(closed.ok) << closed;
  EXPECT_EQ(closed.value["number"], 1347);
  auto rest = rest_requests();
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].body, R"({"body":"new \"text\""})");
  EXPECT_EQ(rest[1].body, R"({"reviewers":[]})");
  EXPECT_EQ(rest[2].body, R"({"state":"closed"})");

  stub_.on("PATCH", "/repos/octocat/Hello-World/pulls/1347", json_response(json{{"message", "Not Found"}}, 404));
  stub_.on("POST", "/repos/octocat/Hello-World/pulls/1347/requested_reviewers",
           json_response(json{{"message", "Reviews may only be requested from collaborators"}}, 422));
  EXPECT_EQ(call("update_pr_body", json{{"prNumber", 1347}, {"body", "x"}}).message(),
            "GitHub update PR body failed: HTTP 404: Not Found");
  EXPECT_EQ(call("update_pr_state", json{{"prNumber", 1347}, {"state", "closed"}}).message(),
            "GitHub update PR state failed: HTTP 404: Not Found");
  EXPECT_EQ(call("request_reviewers", json{{"prNumber", 1347}, {"reviewers", {"a"}}}).message(),
            "Failed to request reviewers: HTTP 422: Reviews may only be requested from collaborators");
}

// Node id, mutation, follow-up GET; GraphQL steps answer per document.
class GraphqlChanges : public PrViewCommands {
 protected:
  void graphql(Response node_id, Response mutation) {
    stub_.on("POST", "/graphql", [node_id, mutation](const RecordedRequest& r) {
      return r.body.find("mutation") != std::string::npos ? mutation : node_id;
    });
  }
};

const json kNodeId{{"data", {{"repository", {{"pullRequest", {{"id", "PR_kw\"1"}}}}}}}};

TEST_F(GraphqlChanges, EachCommandRunsItsThreeSteps) {
  graphql(json_response(kNodeId), json_response(json{{"data", json::object()}}));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));
  struct Row {
    std::string command;
    json extra;
    std::string mutation;
  };
  for (const Row& row : {Row{"enable_pr_auto_merge", json{{"mergeMethod", "SQUASH"}}, "enablePullRequestAutoMerge"},
                         Row{"disable_pr_auto_merge", json::object(), "disablePullRequestAutoMerge"},
                         Row{"mark_pr_ready", json::object(), "markPullRequestReadyForReview"}}) {
    stub_.clear();
    json payload{{"prNumber", 1347}};
    payload.update(row.extra);
    const CommandAnswer a = call(row.command, payload);
    ASSERT_TRUE(a.ok) << row.command << a;
    EXPECT_EQ(a.value["number"], 1347);
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /graphql", "POST /graphql",
                                                 "GET /repos/octocat/Hello-World/pulls/1347"}));
    const auto bodies = graphql_bodies();
    EXPECT_EQ(bodies[0]["variables"]["number"], 1347);
    EXPECT_NE(bodies[1]["query"].get<std::string>().find(row.mutation), std::string::npos);
    EXPECT_EQ(bodies[1]["variables"]["id"], "PR_kw\"1");  // a variable, never spliced in
    if (row.command == "enable_pr_auto_merge") {
      EXPECT_EQ(bodies[1]["variables"]["method"], "SQUASH");
    }
  }
}

TEST_F(GraphqlChanges, EveryStepsFailureIsAnError) {
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));
  struct Row {
    std::string name;
    Response node_id;
    Response mutation;
    std::string message;
    std::size_t requests;
  };
  const json errors{{"errors", {{{"message", "Could not resolve to a PullRequest with the number of 1347."}}}}};
  const std::vector<Row> rows = {
      {"node id errors", json_response(errors), json_response(json::object()),
       "Could not resolve to a PullRequest with the number of 1347.", 1},
      {"no pull request", json_response(json{{"data", {{"repository", {{"pullRequest", nullptr}}}}}}),
       json_response(json::object()), "PR #1347 not found", 1},
      {"node id 401", json_response(kBadCredentials, 401), json_response(json::object()),
       "Failed to query PR node ID: HTTP 401: Bad credentials", 1},
      {"node id not JSON", Response{200, {{"Content-Type", "text/plain"}}, "x"}, json_response(json::object()),
       "Failed to parse PR node ID response: ", 1},
      {"mutation 401", json_response(kNodeId), json_response(kBadCredentials, 401),
       "Failed to publish draft PR: HTTP 401: Bad credentials", 2},
      {"mutation 503", json_response(kNodeId), json_response(json{{"message", "Unavailable"}}, 503),
       "Failed to publish draft PR: HTTP 503: Unavailable", 2},
      {"mutation errors", json_response(kNodeId), json_response(errors),
       "Could not resolve to a PullRequest with the number of 1347.", 2},
      {"mutation not JSON", json_response(kNodeId), Response{200, {{"Content-Type", "text/plain"}}, "x"},
       "Failed to parse publish response: ", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    stub_.clear();
    graphql(row.node_id, row.mutation);
    const CommandAnswer a = call("mark_pr_ready", json{{"prNumber", 1347}});
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.message().rfind(row.message, 0), 0u) << a.message();
    EXPECT_EQ(stub_.requests().size(), row.requests);
  }

  // The change went through but the read afterwards answers an error object.
  stub_.clear();
  graphql(json_response(kNodeId), json_response(json{{"data", json::object()}}));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(kBadCredentials, 403));
  const CommandAnswer a = call("disable_pr_auto_merge", json{{"prNumber", 1347}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Failed to fetch updated PR: HTTP 403: Bad credentials");
}

TEST_F(GraphqlChanges, ARefusedAutoMergeSaysWhyInItsDetails) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"Pull request Pull request is in clean status", "alreadyMergeable"},
      {"Pull request is not in the correct state to enable auto-merge", "unavailable"},
      {"Pull request Auto merge is not allowed for this repository", std::nullopt},
  };
  for (const auto& [message, reason] : rows) {
    SCOPED_TRACE(message);
    stub_.clear();
    graphql(json_response(kNodeId),
            json_response(json{{"data", {{"enablePullRequestAutoMerge", nullptr}}},
                               {"errors",
                                {{{"type", "UNPROCESSABLE"},
                                  {"path", {"enablePullRequestAutoMerge"}},
                                  {"message", message}}}}}));
    const CommandAnswer a = call("enable_pr_auto_merge", json{{"prNumber", 1347}, {"mergeMethod", "MERGE"}});
    ASSERT_FALSE(a.ok) << a;
    // The message stays GitHub's own.
    EXPECT_EQ(a.message(), message);
    if (reason) {
      EXPECT_EQ(a.value.value("details", json::object()), (json{{"reason", *reason}})) << a;
    } else {
      EXPECT_FALSE(a.value.contains("details")) << a;
    }
  }
}

TEST_F(GraphqlChanges, MergeMethodThatIsNoGraphqlNameIsRefusedUnsent) {
  for (const char* method : {"", "MERGE }", "SQUASH REBASE", "1MERGE", "MERGE\n", "a{b"}) {
    const CommandAnswer a = call("enable_pr_auto_merge", json{{"prNumber", 1}, {"mergeMethod", method}});
    ASSERT_FALSE(a.ok) << method;
    EXPECT_EQ(a.message(), std::string("Invalid merge method: ") + method);
  }
  EXPECT_TRUE(stub_.requests().empty());
}

// ---- Conversation ----------------------------------------------------------------------------

TEST_F(PrViewCommands, ConversationListsKeepGoodElementsInOrder) {
  json reviews = openapi_example("pull-request-review-items");
  const json good = reviews[0];
  reviews = json::array();
  for (const json& id : {json(1), json(-2), json(1.5), json("3"), json(nullptr), json(4)}) {
    json r = good;
    if (id.is_null()) {
      r.erase("id");
    } else {
      r["id"] = id;
    }
    reviews.push_back(r);
  }
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/3/reviews", json_response(reviews));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/3/comments", Response{204, {}, ""});
  stub_.on("GET", "/repos/octocat/Hello-World/issues/3/comments", json_response(json{{"id", 1}}));
  const CommandAnswer a = call("list_reviews", json{{"prNumber", 3}});
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 2u);
  EXPECT_EQ(a.value[0]["id"], 1);
  EXPECT_EQ(a.value[1]["id"], 4);
  // No list at all (an empty 204, an object) is a wrong answer, not an empty conversation.
  EXPECT_EQ(call("list_review_comments", json{{"prNumber", 3}}).message(),
            "Failed to list review comments: Failed to parse JSON: a page of the list is not an array");
  EXPECT_EQ(call("list_issue_comments", json{{"prNumber", 3}}).message(),
            "Failed to list issue comments: Failed to parse JSON: a page of the list is not an array");
  for (const auto& r : rest_requests()) EXPECT_EQ(r.query, "per_page=100") << r.path;

  stub_.on("GET", "/repos/octocat/Hello-World/pulls/3/comments", json_response(json{{"message", "Not Found"}}, 404));
  EXPECT_EQ(call("list_review_comments", json{{"prNumber", 3}}).message(),
            "Failed to list review comments: HTTP 404: Not Found");
}

TEST_F(PrViewCommands, ConversationWritesSendTheBodyAndAnswerNull) {
  stub_.on("POST", "/repos/octocat/Hello-World/issues/3/comments",
           json_response(openapi_example("issue-comment-items")[0], 201));
  stub_.on("POST", "/repos/octocat/Hello-World/pulls/3/comments/77/replies",
           json_response(openapi_example("pull-request-review-comment-items")[0], 201));
  const std::string body = "say \"hi\" \\ back\nline two";
  EXPECT_EQ(call("create_issue_comment", json{{"prNumber", 3}, {"body", body}}).value, nullptr);
  EXPECT_EQ(call("reply_to_review_comment", json{{"prNumber", 3}, {"commentId", 77}, {"body", body}}).value, nullptr);
  const auto rest = rest_requests();
  ASSERT_EQ(rest.size(), 2u);
  for (const auto& r : rest) EXPECT_EQ(json::parse(r.body), json({{"body", body}}));

  const CommandAnswer failed = call("reply_to_review_comment", json{{"prNumber", 3}, {"commentId", 78}, {"body", "x"}});
  EXPECT_EQ(failed.message(), "Failed to reply to comment: HTTP 404: Not Found");
}

TEST_F(PrViewCommands, NoTokenSendsNothing) {
  token_.set(nullptr);
  repo_.commit("a.txt", "1");
  for (const auto& [command, payload] : std::vector<std::pair<std::string, json>>{
           {"get_pr_with_ci", json{{"prNumber", 1}, {"headRef", "x"}}},
           {"get_pr_detail", json{{"prNumber", 1}, {"headRef", "x"}}},
           {"create_pr", json{{"title", "T"}, {"body", ""}, {"base", "main"}, {"draft", false}}},
           {"merge_pr", json{{"prNumber", 1}, {"method", "merge"}}},
           {"mark_pr_ready", json{{"prNumber", 1}}},
           {"list_reviews", json{{"prNumber", 1}}},
           {"create_issue_comment", json{{"prNumber", 1}, {"body", "b"}}}}) {
    const CommandAnswer a = call(command, payload);
    ASSERT_FALSE(a.ok) << command;
    EXPECT_EQ(a.message(), "GitHub token not configured") << command;
  }
  EXPECT_TRUE(stub_.requests().empty());
}

// ---- The new-pull-request form -----------------------------------------------------------------

class PrFormCommands : public PrViewCommands {
 protected:
  PrFormCommands() {
    repo_.commit("a.txt", "1", "base").branch("feature").checkout("feature");
    repo_.commit("b.txt", "2", "add b");
  }
  // The AI service has a stand-in of its own: GitHub's would refuse its path.
  HttpStub ai_;
  ScopedEnv ai_base_{"KORVANE_ANTHROPIC_BASE_URL", ai_.base_url().c_str()};
  ScopedEnv ai_key_{"ANTHROPIC_API_KEY", "sk-ant-pr-form-test"};
};

TEST_F(PrFormCommands, GeneratePrAsksTheAiOnceAndSplitsItsAnswer) {
  ai_.on("POST", "/v1/messages",
         json_response(json{{"content", {{{"type", "text"}, {"text", "TITLE: Add b\nBODY:\nAdds b."}}}},
                            {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}}}));
  const CommandAnswer a = call("generate_pr", json{{"base", "main"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json({{"body", "Adds b."}, {"title", "Add b"}}));
  EXPECT_TRUE(stub_.requests().empty());
  ASSERT_EQ(ai_.requests().size(), 1u);
  EXPECT_NE(ai_.requests()[0].body.find("add b"), std::string::npos);

  const CommandAnswer context = call("get_pr_context", json{{"base", "main"}});
  ASSERT_TRUE(context.ok) << context;
  EXPECT_EQ(context.value["commitCount"], 1);
  EXPECT_EQ(context.value["branch"], "feature");
}

TEST_F(PrFormCommands, BaseAndHeadFailures) {
  struct Row {
    std::string command;
    std::string base;
    std::string message;
  };
  for (const Row& row : {Row{"get_pr_context", "--output=/tmp/x", "Invalid revision: --output=/tmp/x"},
                         Row{"generate_pr", "-p", "Invalid revision: -p"},
                         Row{"get_pr_context", "feature", "No commits found between feature and feature."},
                         Row{"get_pr_context", "no-such-branch", "Unknown revision: no-such-branch"},
                         Row{"generate_pr", "no-such-branch", "Unknown revision: no-such-branch"},
                         Row{"generate_pr", "", "No commits found between  and feature."}}) {
    const CommandAnswer a = call(row.command, json{{"base", row.base}});
    ASSERT_FALSE(a.ok) << row.base;
    EXPECT_EQ(a.message(), row.message) << row.command;
  }
  repo_.git({"checkout", "--detach"});
  EXPECT_EQ(call("get_pr_context", json{{"base", "main"}}).message(), "Cannot create a PR from a detached HEAD.");
  EXPECT_TRUE(stub_.requests().empty());
  EXPECT_TRUE(ai_.requests().empty());
}

TEST_F(PrFormCommands, DefaultBaseBranch) {
  EXPECT_EQ(call("get_default_base_branch", json::object()).value, "main");
  repo_.git({"branch", "-m", "main", "develop"});
  EXPECT_EQ(call("get_default_base_branch", json::object()).value, "develop");
  repo_.write(".korvanerc", R"({"prBaseBranch": "release/2"})");
  EXPECT_EQ(call("get_default_base_branch", json::object()).value, "release/2");
}

}  // namespace pr_view_commands_test
}  // namespace
}  // namespace korvane::app
