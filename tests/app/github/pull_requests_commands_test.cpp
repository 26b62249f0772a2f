// The pull-request list and CI commands against a loopback GitHub: the answers are GitHub's
// published examples, GraphQL answers are chosen per test, and every request is recorded
// so a test sees which requests went out, with which path, query and variables.

#include "app/commands/github/pull_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_schema.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/published_examples.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace pull_requests_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::HttpStub;
using korvane::testing::openapi_example;
using korvane::testing::RecordedRequest;
using korvane::testing::Response;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using namespace std::chrono_literals;

// Shared by the environment variable and the check of the `Authorization` header, so the two
// cannot drift apart.
constexpr const char* kToken = "ghp_pull_requests_test_token";

using korvane::testing::json_response;

// A repository whose origin is a GitHub repository, a token in the environment, and GitHub
// itself on loopback.
class PullRequestCommands : public ::testing::Test {
 protected:
  // The owner and name in this remote form the `/repos/octocat/Hello-World/` prefix of the REST
  // routes below. Changing the remote means changing those routes too.
  PullRequestCommands() {
    korvane::testing::judge_as_github(stub_);
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  // The payload is a copy, so adding `repoPath` does not touch the caller's object, and any
  // `repoPath` already in it is replaced.
  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // Whatever did not go to `/graphql` counts as REST, so an empty result also rules out requests
  // to paths a test did not foresee.
  std::vector<RecordedRequest> rest_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : stub_.requests()) {
      if (r.path != "/graphql") out.push_back(r);
    }
    return out;
  }
  // Parsing runs with exceptions off: a body that is not JSON becomes a discarded value and still
  // counts in the size checks, instead of throwing out of the test.
  std::vector<json> graphql_bodies() const {
    std::vector<json> out;
    for (auto& r : stub_.requests()) {
      if (r.path == "/graphql") out.push_back(json::parse(r.body, nullptr, false));
    }
    return out;
  }

  // Sets one fixed answer for every GraphQL request; there is no queue of answers here.
  void graphql_answers(const json& answer, int status = 200) {
    stub_.on("POST", "/graphql", json_response(answer, status));
  }

  // `stub_` must stay ahead of `api_`, whose initializer reads the stub's base URL. Members are
  // built in declaration order, so swapping them would use a stub that does not exist yet.
  HttpStub stub_;
  ScopedEnv api_{"KORVANE_GITHUB_API_URL", stub_.base_url().c_str()};
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) { commands::register_pull_requests_commands(r); }};
};

// Only a MERGED node gets a merge time. A null rollup makes the whole `headRef` null, the shape of
// a pull request whose head branch is gone.
json pr_node(int number, const std::string& state, const std::string& head, const json& rollup) {
  json node{{"number", number},         {"title", "PR " + std::to_string(number)},
            {"state", state},           {"headRefName", head},
            {"baseRefName", "main"},    {"mergedAt", state == "MERGED" ? json("2026-01-01T00:00:00Z") : json(nullptr)},
            {"author", {{"login", "ada"}}}, {"comments", {{"totalCount", 1}}},
            {"mergeable", "UNKNOWN"}};
  node["headRef"] = rollup.is_null()
                        ? json(nullptr)
                        : json{{"target", {{"statusCheckRollup", rollup}}}};
  return node;
}

// An empty vector gives an empty `nodes` array, a valid answer with no pull requests. That differs
// from a null repository, which counts as a GraphQL failure in the fallback test.
json list_answer(const std::vector<json>& nodes) {
  return json{{"data", {{"repository", {{"pullRequests", {{"nodes", nodes}}}}}}}};
}

TEST_F(PullRequestCommands, ListWithCiAsksGraphqlOnceAndSummarisesOpenOnes) {
  // The stub ignores the requested state and also returns merged and closed nodes. This shows that
  // the command picks the open ones for the summaries itself, while `prs` keeps all seven.
  graphql_answers(list_answer({
      pr_node(3, "OPEN", "feature/a", json{{"state", "SUCCESS"}}),
      pr_node(2, "MERGED", "old", json{{"state", "FAILURE"}}),
      pr_node(5, "OPEN", "feature/a", json{{"state", "ERROR"}}),
      pr_node(4, "OPEN", "gone", nullptr),  // the head branch was deleted
      pr_node(6, "OPEN", "nochecks", json{{"state", "EXPECTED"}}),
      pr_node(7, "CLOSED", "closed", json{{"state", "PENDING"}}),
      pr_node(8, "OPEN", "waiting", json{{"state", "PENDING"}}),
  }));
  const CommandAnswer a = call("list_prs_with_ci", json{{"state", "open"}});
  ASSERT_TRUE(a.ok) << a;
  // Summaries follow the order of the list and are not merged by branch, so `feature/a` appears
  // twice with different states. ERROR becomes `failure`, while EXPECTED and a missing head branch
  // both become `unknown`.
  EXPECT_EQ(a.value["ciSummaries"],
            json::parse(R"([{"branch":"feature/a","state":"success"},
                            {"branch":"feature/a","state":"failure"},
                            {"branch":"gone","state":"unknown"},
                            {"branch":"nochecks","state":"unknown"},
                            {"branch":"waiting","state":"pending"}])"));
  ASSERT_EQ(a.value["prs"].size(), 7u);
  EXPECT_EQ(a.value["prs"][1]["state"], "MERGED");
  // The comment count is expected as an array with one element, the GraphQL count object, and not
  // as a bare number.
  EXPECT_EQ(a.value["prs"][0]["comments"], json::parse(R"([{"totalCount":1}])"));
  // Not computed yet: neither mergeable nor conflicting.
  EXPECT_TRUE(a.value["prs"][0]["mergeable"].is_null());
  EXPECT_EQ(a.value["prs"][0].size(), 25u);  // every key, null where absent
  EXPECT_TRUE(a.value["prs"][0]["milestone"].is_null());

  // A usable GraphQL answer must be enough: one request in all, with no REST call beside it.
  EXPECT_TRUE(rest_requests().empty());
  const auto bodies = graphql_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["variables"], json({{"owner", "octocat"}, {"name", "Hello-World"}}));
  const std::string query = bodies[0]["query"];
  // The state filter and page size are written into the query text, while owner and name may
  // appear only in the variables.
  EXPECT_NE(query.find("pullRequests(first: 50, states: [OPEN], orderBy"), std::string::npos) << query;
  EXPECT_EQ(query.find("octocat"), std::string::npos);
  const auto requests = stub_.requests();
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(PullRequestCommands, ListWithCiStateFilters) {
  graphql_answers(list_answer({}));
  struct Row {
    json state;
    std::string filter;
  };
  // `closed` has to ask for MERGED as well, since GraphQL treats merged as a state of its own.
  // Matching is by exact lower case, so `OPEN` gets no filter. A null row leaves the key out of
  // the payload. Finding `first: 50, orderBy` unbroken proves that no `states` argument stands
  // between the two.
  for (const Row& row : {Row{"open", ", states: [OPEN],"}, Row{"closed", ", states: [CLOSED, MERGED],"},
                         Row{"merged", "first: 50, orderBy"}, Row{"OPEN", "first: 50, orderBy"},
                         Row{"all", "first: 50, orderBy"}, Row{nullptr, "first: 50, orderBy"}}) {
    // This drops the requests of the row before, so that one body is expected each time. The
    // answer set ahead of the loop has to survive it, as it is not set again.
    stub_.clear();
    json payload = json::object();
    if (!row.state.is_null()) payload["state"] = row.state;
    const CommandAnswer a = call("list_prs_with_ci", payload);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, json::parse(R"({"ciSummaries":[],"prs":[]})"));
    const auto bodies = graphql_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0]["query"].get<std::string>().find(row.filter), std::string::npos)
        << row.state.dump();
  }
}

TEST_F(PullRequestCommands, ListWithCiFallsBackToRestWithoutCiOnAnyGraphqlFailure) {
  // Registered once for all rows; the loop clears recorded requests but relies on this route
  // staying in place.
  stub_.on("GET", "/repos/octocat/Hello-World/pulls",
           json_response(openapi_example("pull-request-simple-items")));
  struct Row {
    std::string name;
    Response graphql;
    json state;
    std::string rest_query;
  };
  // Any `errors` entry counts as a failure, even next to usable data: pull request 1 in the second
  // row must not show up in the result. REST has no filter for merged ones, so `merged` falls back
  // to `state=all`, as a missing state does.
  const std::vector<Row> rows = {
      {"errors", json_response(json{{"errors", {{{"message", "Something went wrong"}}}}, {"data", nullptr}}),
       nullptr, "state=all&per_page=50"},
      {"errors next to data", json_response(json{{"errors", {{{"type", "RATE_LIMITED"}}}},
                                                 {"data", list_answer({pr_node(1, "OPEN", "x", nullptr)})["data"]}}),
       "closed", "state=closed&per_page=50"},
      {"HTTP failure", json_response(json{{"message", "Bad credentials"}}, 401), "open", "state=open&per_page=50"},
      {"no nodes", json_response(json{{"data", {{"repository", nullptr}}}}), "merged", "state=all&per_page=50"},
      {"not JSON", Response{200, {{"Content-Type", "text/plain"}}, "<html>"}, nullptr, "state=all&per_page=50"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    stub_.clear();
    stub_.on("POST", "/graphql", row.graphql);
    json payload = json::object();
    if (!row.state.is_null()) payload["state"] = row.state;
    const CommandAnswer a = call("list_prs_with_ci", payload);
    ASSERT_TRUE(a.ok) << a;
    // The fallback still returns the key, as an empty array, so callers find the same shape on
    // both paths.
    EXPECT_EQ(a.value["ciSummaries"], json::array());
    ASSERT_EQ(a.value["prs"].size(), 1u);
    EXPECT_EQ(a.value["prs"][0]["number"], 1347);
    EXPECT_EQ(a.value["prs"][0]["headRefName"], "new-topic");
    const auto rest = rest_requests();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].query, row.rest_query);
    // GraphQL is tried once and not repeated before the switch to REST.
    EXPECT_EQ(graphql_bodies().size(), 1u);
  }
}

TEST_F(PullRequestCommands, ListWithCiFailsOnlyWhenRestFailsToo) {
  // GraphQL has to fail first, or the REST route below would not be reached.
  graphql_answers(json{{"errors", {{{"message", "GraphQL down"}}}}});
  stub_.on("GET", "/repos/octocat/Hello-World/pulls",
           json_response(json{{"message", "Not Found"}, {"documentation_url", "https://docs"}}, 404));
  const CommandAnswer a = call("list_prs_with_ci", json::object());
  ASSERT_FALSE(a.ok);
  // GraphQL's own reason is never shown.
  EXPECT_EQ(a.message(), "GitHub list PRs failed: HTTP 404: Not Found");
}

TEST_F(PullRequestCommands, NoTokenSendsNothing) {
  // Takes the token away for the rest of this test. The repository and remote stay valid, so the
  // token is the only thing missing.
  token_.set(nullptr);
  for (const auto& [command, payload] : std::vector<std::pair<std::string, json>>{
           {"list_prs_with_ci", json::object()},
           {"list_prs", json::object()},
           {"get_pr", json{{"prNumber", 1}}},
           {"get_ci_status", json{{"gitRef", "main"}}},
           {"get_ci_summary_batch", json{{"branches", {"main", "dev"}}}}}) {
    const CommandAnswer a = call(command, payload);
    ASSERT_FALSE(a.ok) << command;
    EXPECT_EQ(a.message(), "GitHub token not configured") << command;
    EXPECT_EQ(a.code(), "AUTH_ERROR") << command;
  }
  // Checked after the loop without any clearing, so it covers all five commands together.
  EXPECT_TRUE(stub_.requests().empty());
}

// The token is present here, so it is the host in the remote URL that stops the command. The
// message repeats that URL, and no request goes out.
TEST_F(PullRequestCommands, NotAGithubRemote) {
  repo_.git({"remote", "set-url", "origin", "https://gitlab.com/octocat/Hello-World.git"});
  const CommandAnswer a = call("list_prs", json::object());
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(),
            "Remote 'origin' is not a GitHub repository URL: https://gitlab.com/octocat/Hello-World.git");
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(PullRequestCommands, PlainListAndOnePullRequest) {
  stub_.on("GET", "/repos/octocat/Hello-World/pulls",
           json_response(openapi_example("pull-request-simple-items")));
  stub_.on("GET", "/repos/octocat/Hello-World/pulls/1347", json_response(openapi_example("pull-request")));

  CommandAnswer a = call("list_prs", json::object());
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 1u);
  EXPECT_EQ(a.value[0]["number"], 1347);
  EXPECT_EQ(rest_requests().at(0).query, "state=all&per_page=50");

  a = call("get_pr", json{{"prNumber", 1347}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["state"], "MERGED");
  EXPECT_EQ(a.value["mergeableState"], "clean");
  EXPECT_EQ(a.value["comments"].size(), 10u);

  // No route is registered for pull request 9, so the stub's 404 supplies the status and text
  // behind the command's prefix.
  a = call("get_pr", json{{"prNumber", 9}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "GitHub get PR failed: HTTP 404: Not Found");
}

TEST_F(PullRequestCommands, CiStatusOfARefTravelsAsOneEncodedSegment) {
  // The published example holds one check run. It is doubled, the copy gets a failing conclusion
  // and the total is raised to match, so one bad run out of two must make the whole state
  // `failure`.
  json answer = openapi_example("check-run-paginated");
  answer["check_runs"].push_back(answer["check_runs"][0]);
  answer["check_runs"][1]["conclusion"] = "startup_failure";
  answer["total_count"] = 2;
  // The ref `feature/ci #?` has to arrive as a single path segment: the slash becomes %2F, the
  // space %20, the hash %23 and the question mark %3F. Left as they are, the slash would split the
  // path, the question mark would start a query and the hash a fragment.
  stub_.on("GET", "/repos/octocat/Hello-World/commits/feature%2Fci%20%23%3F/check-runs",
           json_response(answer));
  CommandAnswer a = call("get_ci_status", json{{"gitRef", "feature/ci #?"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["state"], "failure");
  EXPECT_EQ(a.value["totalCount"], 2);
  ASSERT_EQ(a.value["checkRuns"].size(), 2u);
  EXPECT_EQ(a.value["checkRuns"][0]["status"], "completed");
  EXPECT_EQ(a.value["updatedAt"], "2018-05-04T01:14:52Z");
  ASSERT_EQ(rest_requests().size(), 1u);
  EXPECT_EQ(rest_requests()[0].query, "per_page=100");

  // A dot-segment would climb out of the commit's path: refused before anything is sent.
  stub_.clear();
  // Percent-encoding leaves dots unchanged, so it cannot neutralise these two refs and they need a
  // check of their own.
  for (const char* ref : {"..", "."}) {
    a = call("get_ci_status", json{{"gitRef", ref}});
    ASSERT_FALSE(a.ok) << ref;
    EXPECT_TRUE(a.message().starts_with("Failed to fetch check runs: ")) << a.message();
  }
  EXPECT_TRUE(stub_.requests().empty());

  // An ordinary name without a route does go out and comes back as 404, under the same message
  // prefix as the refused refs.
  a = call("get_ci_status", json{{"gitRef", "missing"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Failed to fetch check runs: HTTP 404: Not Found");
}

TEST_F(PullRequestCommands, BranchBatchInOneGraphqlRequest) {
  // The number in `refN` is the branch's position in the input. For `ref0` the rollup says FAILURE
  // but its one check succeeded, and the check decides. `ref2` lists no checks, so its rollup
  // state is used. A null ref means `unknown`.
  graphql_answers(json::parse(R"({"data": {"repository": {
      "ref0": {"target": {"statusCheckRollup": {"state": "FAILURE", "contexts": {"nodes": [
          {"conclusion": "SUCCESS", "status": "COMPLETED", "checkSuite": {"branch": {"name": "main"}}}]}}}},
      "ref1": null,
      "ref2": {"target": {"statusCheckRollup": {"state": "PENDING"}}}}}})"));
  const std::vector<std::string> branches = {"main", "feat/\"q\"\\", "release/1.0"};
  const CommandAnswer a = call("get_ci_summary_batch", json{{"branches", branches}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::parse(R"([{"branch":"main","state":"success"},
                                     {"branch":"feat/\"q\"\\","state":"unknown"},
                                     {"branch":"release/1.0","state":"pending"}])"));
  EXPECT_TRUE(rest_requests().empty());
  const auto bodies = graphql_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The variable holds the full ref name with quote and backslash intact, so the branch name needs
  // no escaping inside the query.
  EXPECT_EQ(bodies[0]["variables"]["b1"], "refs/heads/feat/\"q\"\\");

  // An empty batch is answered with an empty array and without any request.
  stub_.clear();
  const CommandAnswer none = call("get_ci_summary_batch", json{{"branches", json::array()}});
  ASSERT_TRUE(none.ok) << none;
  EXPECT_EQ(none.value, json::array());
  EXPECT_TRUE(stub_.requests().empty());
}

// The REST fallback asks once per branch, a few at a time, and answers in input order with
// a failing branch unknown.
TEST_F(PullRequestCommands, BranchBatchRestFallbackIsBoundedAndKeepsOrder) {
  graphql_answers(json{{"errors", {{{"message", "Something went wrong"}}}}});
  std::mutex m;
  int in_flight = 0;
  int most = 0;
  // `r` is copied because the returned handler outlives this call. The mutex and both counters are
  // captured by reference, so all requests must be over before the test body ends.
  auto counted = [&](Response r) {
    return [&, r](const RecordedRequest&) {
      {
        // The lock covers only the count and is released before the sleep. Held across it, the
        // handlers would run one after another and `most` could not rise above 1.
        std::lock_guard lock(m);
        most = std::max(most, ++in_flight);
      }
      // Holds each request open long enough for others to overlap it, so that going over the limit
      // would show in `most`.
      std::this_thread::sleep_for(60ms);
      std::lock_guard lock(m);
      --in_flight;
      return r;
    };
  };
  std::vector<std::string> branches;
  // Twelve branches are three times the limit of four, enough for an unbounded fan-out to be
  // noticed. Odd indexes succeed and even ones fail, except 5, which gets an HTTP 500.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "topic/" + std::to_string(i);
    branches.push_back(name);
    json answer = openapi_example("check-run-paginated");
    answer["check_runs"][0]["conclusion"] = i % 2 ? "success" : "failure";
    stub_.on("GET", "/repos/octocat/Hello-World/commits/topic%2F" + std::to_string(i) + "/check-runs",
             counted(i == 5 ? json_response(json{{"message", "Server Error"}}, 500) : json_response(answer)));
  }
  const CommandAnswer a = call("get_ci_summary_batch", json{{"branches", branches}});
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), branches.size());
  // Requests may finish in any order, so each result is matched by position. The alternating
  // states would expose a swap of neighbours, and branch 5 must be `unknown` without failing the
  // batch.
  for (std::size_t i = 0; i < branches.size(); ++i) {
    EXPECT_EQ(a.value[i]["branch"], branches[i]);
    const char* want = i == 5 ? "unknown" : i % 2 ? "success" : "failure";
    EXPECT_EQ(a.value[i]["state"], want) << branches[i];
  }
  // Exactly twelve requests means that each branch was asked once and the one that got a 500 was
  // not tried again.
  EXPECT_EQ(rest_requests().size(), branches.size());
  EXPECT_LE(most, 4);
}

}  // namespace pull_requests_commands_test
}  // namespace
}  // namespace korvane::app
