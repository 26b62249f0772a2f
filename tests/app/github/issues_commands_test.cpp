// The issue commands against a loopback GitHub: REST answers are GitHub's published examples,
// GraphQL answers are chosen per test, and every request is recorded so a test sees which
// requests went out, with which path, query, body and variables.

#include "app/commands/github/issues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_schema.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/published_examples.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace issues_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::HttpStub;
using korvane::testing::openapi_example;
using korvane::testing::RecordedRequest;
using korvane::testing::Response;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;

// The fixture puts this value in GITHUB_TOKEN, and the paging test compares it with the
// Authorization header of a followed page.
constexpr const char* kToken = "ghp_issues_test_token";

using korvane::testing::json_response;

// GitHub's example issue as an issue (the example is a pull request's issue side).
json example_issue(std::uint64_t number, const std::string& title = "Found a bug") {
  // The `pull_request` member marks an item as a pull request, so erasing it is what turns the
  // example into a plain issue. Only number and title are replaced: html_url still ends in
  // /issues/1347 whatever number is passed, and the expected values below rely on that.
  json issue = openapi_example("issue");
  issue.erase("pull_request");
  issue["number"] = number;
  issue["title"] = title;
  return issue;
}

// Keeps the `pull_request` member that example_issue erases, so the list and the count made from
// it must leave this item out.
json example_pull_request_item(std::uint64_t number) {
  json item = openapi_example("issue");
  item["number"] = number;
  return item;
}

// Builds an issue in GraphQL's shape, which differs from REST: camelCase names, lists wrapped in
// `nodes`, an upper-case state and the comment count under `totalCount`. The logins run from user0
// up to user(assignees - 1).
json graphql_issue(std::uint64_t number, int assignees = 1) {
  json nodes = json::array();
  for (int i = 0; i < assignees; ++i) nodes.push_back({{"login", "user" + std::to_string(i)}, {"avatarUrl", ""}});
  return json{{"number", number},
              {"title", "Issue " + std::to_string(number)},
              {"body", "text"},
              {"state", "OPEN"},
              {"url", "https://github.com/octocat/Hello-World/issues/" + std::to_string(number)},
              {"createdAt", "2026-01-01T00:00:00Z"},
              {"updatedAt", "2026-01-02T00:00:00Z"},
              {"closedAt", nullptr},
              {"author", {{"login", "octocat"}, {"avatarUrl", ""}}},
              {"assignees", {{"nodes", nodes}}},
              {"labels", {{"nodes", json::array()}}},
              {"milestone", nullptr},
              {"comments", {{"totalCount", 2}}}};
}

// A repository whose origin is a GitHub repository, a token in the environment, and GitHub
// itself on loopback.
class IssueCommands : public ::testing::Test {
 protected:
  // The commands take owner and name from the URL of `origin`, so this remote is the reason the
  // routes below start with /repos/octocat/Hello-World.
  IssueCommands() {
    korvane::testing::judge_as_github(stub_);
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  // The payload is taken by value, so adding repoPath does not change the caller's object, which
  // the table tests still print when a case fails. It also overwrites a repoPath the caller gave;
  // a test that needs another repository calls client_ directly.
  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // Whatever is not sent to /graphql counts as REST, the /user and /search requests included. The
  // order of the record is kept, and tests index into it to check which request came first.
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
      // With exceptions turned off, a body that is not JSON becomes a discarded value, so the test
      // fails at its own comparison instead of on a parse exception.
      if (r.path == "/graphql") out.push_back(json::parse(r.body, nullptr, false));
    }
    return out;
  }

  // Declaration order matters here: api_ asks stub_ for its address while it is being initialised,
  // so stub_ has to be declared first.
  HttpStub stub_;
  ScopedEnv api_{"KORVANE_GITHUB_API_URL", stub_.base_url().c_str()};
  // Tests call set(nullptr) on this to take the token away and set(kToken) to bring it back; the
  // commands notice the change on their next call.
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  RepoPool pool_;
  // The pool handed to the callback is ignored and the commands are registered with the fixture's
  // own pool_. As pool_ is declared before client_, it exists when the commands are registered and
  // is destroyed after the client.
  CommandClient client_{[this](Registry& r, RepoPool&) { commands::register_issues_commands(r, pool_); }};
};

// ---- Lists ---------------------------------------------------------------------------------

TEST_F(IssueCommands, ListQueryKeepsItsOrderAndEncodesEveryValue) {
  struct Case {
    json filters;
    std::string query;
  };
  // The expected order is per_page, state, labels, assignee, milestone, however the filters are
  // given. An empty state reads as open, and an empty or null filter is left out instead of being
  // sent as an empty parameter.
  const std::vector<Case> cases = {
      {json::object(), "per_page=100&state=open"},
      {{{"state", ""}, {"labels", nullptr}, {"assignee", ""}}, "per_page=100&state=open"},
      {{{"milestone", "3"}, {"labels", "enhancement"}, {"state", "closed"}},
       "per_page=100&state=closed&labels=enhancement&milestone=3"},
      {{{"labels", "good first issue"}, {"assignee", "octocat"}},
       "per_page=100&state=open&labels=good%20first%20issue&assignee=octocat"},
      // A label with "&" or "#" stays one value: it neither adds a parameter nor cuts the URL.
      {{{"labels", "r&d #1"}, {"assignee", "a=b"}},
       "per_page=100&state=open&labels=r%26d%20%231&assignee=a%3Db"},
  };
  stub_.on("GET", "/repos/octocat/Hello-World/issues", json_response(json::array()));
  for (const Case& c : cases) {
    // Clearing empties the record but keeps the routes: the one set before the loop still answers.
    // Without it the count of one request would fail from the second case on.
    stub_.clear();
    const CommandAnswer a = call("list_issues", c.filters);
    ASSERT_TRUE(a.ok) << c.filters << " " << a;
    const auto sent = rest_requests();
    ASSERT_EQ(sent.size(), 1u) << c.filters;
    EXPECT_EQ(sent[0].query, c.query) << c.filters;
  }
}

TEST_F(IssueCommands, ListFollowsEveryPageAndLeavesPullRequestsOut) {
  json first = json::array();
  for (std::uint64_t n = 1; n <= 3; ++n) first.push_back(example_issue(n));
  first.push_back(example_pull_request_item(4));
  // The second page mixes a pull request, an issue and an element without a number. Only the issue
  // may reach the answer; the element without a number is skipped and does not fail the list.
  json second = json::array({example_pull_request_item(5), example_issue(6), json{{"title", "no number"}}});
  // The next page lies under another path than the first one, so the test passes only if the
  // command follows the link as GitHub gave it and does not build page 2 from its own path.
  const std::string next = stub_.base_url() + "/repositories/1296269/issues?per_page=100&state=open&page=2";
  // Two relations in one header point at the same address, so the command has to pick the link by
  // its rel. The second page carries no Link header, which ends the walk.
  stub_.on("GET", "/repos/octocat/Hello-World/issues",
           json_response(first, 200, {{"Link", "<" + next + ">; rel=\"next\", <" + next + ">; rel=\"last\""}}));
  stub_.on("GET", "/repositories/1296269/issues", json_response(second));

  const CommandAnswer a = call("list_issues", json{{"state", "open"}});
  ASSERT_TRUE(a.ok) << a;
  std::vector<std::uint64_t> numbers;
  for (const json& issue : a.value) numbers.push_back(issue["number"]);
  // Items 4 and 5 are pull requests and one element has no number, so 1, 2, 3 and 6 remain, in
  // page order.
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 6}));
  EXPECT_EQ(a.value[0]["title"], "Found a bug");
  EXPECT_EQ(a.value[0]["htmlUrl"], "https://github.com/octocat/Hello-World/issues/1347");
  ASSERT_EQ(rest_requests().size(), 2u);
  EXPECT_EQ(rest_requests()[1].query, "per_page=100&state=open&page=2");
  // The followed link must carry the token too, not just the first request.
  EXPECT_EQ(rest_requests()[1].header("Authorization"), std::string("Bearer ") + kToken);
}

// A list reads only the members an issue needs from each element and writes its answer as
// text; a single issue is read from the whole element. Both must say the same thing.
TEST_F(IssueCommands, AListedIssueIsAnsweredAsTheSameIssueAskedForAlone) {
  json issue = example_issue(1347);
  // The body holds what a hand-written JSON text can get wrong: a newline, quotes, a backslash,
  // two-byte and four-byte UTF-8, a tab and a bare control character.
  issue["body"] = "Line one\nsays \"quoted\" \\ and caf\u00e9 \U0001F600\ttab \x01";
  // node_id and description are here to be dropped: the expected issueType below has id, name and
  // color only. The same goes for percent_completed in the summary.
  issue["type"] = {{"id", 410}, {"node_id", "IT_kwDNAd3NAZo"}, {"name", "Bug"}, {"color", "red"},
                   {"description", "Something isn't working"}};
  issue["sub_issues_summary"] = {{"total", 3}, {"completed", 1}, {"percent_completed", 33}};
  issue["comments"] = 7;
  issue["closed_at"] = "2011-04-23T13:33:48Z";
  stub_.on("GET", "/repos/octocat/Hello-World/issues", json_response(json::array({issue})));
  stub_.on("GET", "/repos/octocat/Hello-World/issues/1347", json_response(issue));

  const CommandAnswer listed = call("list_issues", json::object());
  const CommandAnswer alone = call("get_issue", json{{"number", 1347}});
  ASSERT_TRUE(listed.ok) << listed;
  ASSERT_TRUE(alone.ok) << alone;
  ASSERT_EQ(listed.value.size(), 1u);
  // This compares parsed values, so the order in which the list writes its members does not
  // matter, but a differing value, type or member does.
  EXPECT_EQ(listed.value[0], alone.value);
  std::vector<std::string> keys;
  // nlohmann's default object keeps its keys sorted, so the expected names are in alphabetical
  // order. A new member in the answer has to be added there at its sorted place.
  for (const auto& [key, _] : listed.value[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"assignees", "author", "body", "closedAt", "comments", "createdAt",
                                            "htmlUrl", "issueType", "labels", "milestone", "number", "state",
                                            "subIssuesSummary", "title", "updatedAt"}));
  EXPECT_EQ(listed.value[0]["body"], issue["body"]);
  EXPECT_EQ(listed.value[0]["issueType"], json::parse(R"({"id":410,"name":"Bug","color":"red"})"));
  EXPECT_EQ(listed.value[0]["subIssuesSummary"], json::parse(R"({"total":3,"completed":1})"));
  EXPECT_EQ(listed.value[0]["milestone"],
            json::parse(R"({"number":1,"title":"v1.0","state":"open","dueOn":"2012-10-09T23:39:01Z",
                            "openIssues":4,"closedIssues":8})"));
  EXPECT_EQ(listed.value[0]["labels"],
            json::parse(R"([{"name":"bug","color":"f29513","description":"Something isn't working"}])"));
  EXPECT_EQ(listed.value[0]["author"]["login"], "octocat");
  EXPECT_EQ(listed.value[0]["comments"], 7);
}

// The first page is good and the second answers 502. The issue already read must not come back as
// if it were the whole list.
TEST_F(IssueCommands, ListFailsAsAWholeWhenALaterPageIsRefused) {
  const std::string next = stub_.base_url() + "/repositories/1296269/issues?page=2";
  stub_.on("GET", "/repos/octocat/Hello-World/issues",
           json_response(json::array({example_issue(1)}), 200, {{"Link", "<" + next + ">; rel=\"next\""}}));
  stub_.on("GET", "/repositories/1296269/issues", json_response(json{{"message", "Server Error"}}, 502));
  const CommandAnswer a = call("list_issues", json::object());
  ASSERT_FALSE(a.ok) << a;
  // The text is the command's context, then the status, then GitHub's own message. A 502 gets the
  // code INTERNAL, while the 401 in the edit test gets AUTH_ERROR.
  EXPECT_EQ(a.message(), "Failed to list issues: HTTP 502: Server Error");
  EXPECT_EQ(a.code(), "INTERNAL");
}

TEST_F(IssueCommands, CountIsOneSearchRequestWhereTheSearchCanSayTheFilter) {
  stub_.on("GET", "/search/issues", json_response(json{{"total_count", 1234}, {"incomplete_results", false}, {"items", json::array()}}));
  CommandAnswer a = call("count_issues", json{{"state", "closed"}, {"labels", "good first issue"}, {"assignee", "octocat"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, 1234);
  ASSERT_EQ(rest_requests().size(), 1u);
  // Decoded, q reads: repo:octocat/Hello-World is:issue state:closed label:"good first issue"
  // assignee:octocat. The quotes keep a label with spaces in one piece, is:issue leaves pull
  // requests out, and per_page=1 is enough because the number comes from total_count.
  EXPECT_EQ(rest_requests()[0].query,
            "q=repo%3Aoctocat%2FHello-World%20is%3Aissue%20state%3Aclosed%20label%3A%22good%20first%20issue%22"
            "%20assignee%3Aoctocat&per_page=1");

  // A label the search syntax cannot quote, a refused search and an incomplete one are
  // counted from the list itself, pull requests left out as the list leaves them out.
  stub_.on("GET", "/repos/octocat/Hello-World/issues",
           json_response(json::array({example_issue(1), example_pull_request_item(2), example_issue(3)})));
  stub_.clear();
  // The label contains double quotes, which would end the quoted search term early. The single
  // recorded request is the list, so no search is even tried.
  a = call("count_issues", json{{"labels", "say \"hi\""}});
  ASSERT_TRUE(a.ok) << a;
  // Three items are listed and one is a pull request, which leaves 2.
  EXPECT_EQ(a.value, 2);
  ASSERT_EQ(rest_requests().size(), 1u);
  EXPECT_EQ(rest_requests()[0].path, "/repos/octocat/Hello-World/issues");

  // Setting a route again replaces its earlier answer. The second search claims 9 but says its
  // results are incomplete; the expected 2 shows that the 9 is thrown away and the list is
  // counted.
  for (const Response& search : {json_response(json{{"message", "API rate limit exceeded"}}, 403),
                                 json_response(json{{"total_count", 9}, {"incomplete_results", true}})}) {
    stub_.on("GET", "/search/issues", search);
    a = call("count_issues", json::object());
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, 2);
  }
}

// ---- One issue and batches -----------------------------------------------------------------

TEST_F(IssueCommands, GetIssueMapsGithubsAnswerAndNamesARefusal) {
  stub_.on("GET", "/repos/octocat/Hello-World/issues/1347", json_response(openapi_example("issue")));
  CommandAnswer a = call("get_issue", json{{"number", 1347}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["number"], 1347);  // a pull request's number gives its issue side
  EXPECT_EQ(a.value["milestone"]["number"], 1);
  EXPECT_EQ(a.value["assignees"][0]["login"], "octocat");

  // No route is set for 99, so the stub answers 404 with "Not Found", and both parts appear in the
  // message. Other tests use numbers without a route in the same way.
  a = call("get_issue", json{{"number", 99}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Failed to get issue: HTTP 404: Not Found");
}

TEST_F(IssueCommands, BatchAsksOneQueryWithAnAliasPerPositionAndEveryValueAsAVariable) {
  // Number 12 is asked for twice and gets two different nodes: i0 with 15 assignees and i2 with
  // one. Three results, the first with all 15, show that answers are matched by position and
  // duplicates are not merged.
  stub_.on("POST", "/graphql",
           json_response(json{{"data", {{"repository", {{"i0", graphql_issue(12, 15)}, {"i1", graphql_issue(40)}, {"i2", graphql_issue(12)}}}}}}));
  const CommandAnswer a = call("get_issues_batch", json{{"numbers", {12, 40, 12}}});
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 3u);
  EXPECT_EQ(a.value[0]["number"], 12);
  EXPECT_EQ(a.value[1]["number"], 40);
  EXPECT_EQ(a.value[0]["assignees"].size(), 15u);
  EXPECT_EQ(a.value[0]["comments"], 2);
  EXPECT_TRUE(rest_requests().empty());
  const auto bodies = graphql_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The repeated 12 appears as both n0 and n2: there is one variable per position, not per
  // distinct number.
  EXPECT_EQ(bodies[0]["variables"],
            json({{"owner", "octocat"}, {"name", "Hello-World"}, {"n0", 12}, {"n1", 40}, {"n2", 12}}));
  const std::string query = bodies[0]["query"];
  EXPECT_NE(query.find("i0: issue(number: $n0)"), std::string::npos) << query;
  EXPECT_NE(query.find("i2: issue(number: $n2)"), std::string::npos) << query;
  // The owner may appear among the variables but not in the query text, so a repository name
  // cannot alter the query.
  EXPECT_EQ(query.find("octocat"), std::string::npos) << query;
}

TEST_F(IssueCommands, BatchFallsBackToRestWhenTheAnswerCarriesErrors) {
  const json partial{{"data", {{"repository", {{"i0", graphql_issue(12)}, {"i1", nullptr}}}}}};
  json with_errors = partial;
  with_errors["errors"] = json::array({{{"message", "Could not resolve to an Issue with the number of 40."}}});
  stub_.on("GET", "/repos/octocat/Hello-World/issues/12", json_response(example_issue(12, "from REST")));

  // With `errors` present the whole GraphQL answer is dropped, the usable i0 included. That is why
  // the title below is "from REST" and not "Issue 12".
  stub_.on("POST", "/graphql", json_response(with_errors));
  CommandAnswer a = call("get_issues_batch", json{{"numbers", {12, 40}}});
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 1u);  // 40 is refused by REST too and left out
  EXPECT_EQ(a.value[0]["title"], "from REST");
  // One REST request for each of the two numbers; the GraphQL request is not counted here.
  EXPECT_EQ(rest_requests().size(), 2u);

  // Without `errors` a null alias is just an issue that is not there.
  stub_.clear();
  // The same data without `errors` is accepted as it stands: the null alias is skipped and REST is
  // not asked.
  stub_.on("POST", "/graphql", json_response(partial));
  a = call("get_issues_batch", json{{"numbers", {12, 40}}});
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 1u);
  EXPECT_EQ(a.value[0]["title"], "Issue 12");
  EXPECT_TRUE(rest_requests().empty());
}

TEST_F(IssueCommands, BatchReportsWhyNothingCouldBeReadInsteadOfAnEmptyList) {
  // Nothing to read: nothing sent, no token needed.
  token_.set(nullptr);
  // The empty list is answered before the token is looked up; with the lookup first, this call
  // would fail like the next one.
  CommandAnswer a = call("get_issues_batch", json{{"numbers", json::array()}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::array());
  EXPECT_TRUE(stub_.requests().empty());

  a = call("get_issues_batch", json{{"numbers", {1, 2}}});
  ASSERT_FALSE(a.ok) << a;
  EXPECT_EQ(a.message(), "GitHub token not configured");
  EXPECT_TRUE(stub_.requests().empty());

  // GitHub answering that none of them exists is an empty list, not a failure.
  token_.set(kToken);
  // The 502 sends the batch to REST, where 1 and 2 have no route and get 404. GitHub did answer
  // for both, so the result is an empty list.
  stub_.on("POST", "/graphql", json_response(json{{"message", "Bad gateway"}}, 502));
  a = call("get_issues_batch", json{{"numbers", {1, 2}}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::array());

  // No answer at all: the transport's reason reaches the page.
  int dead_port = 0;
  {
    HttpStub gone;
    // Only the port number outlives this block. The stub is destroyed at its end, so nothing of
    // this test listens on that port when the command connects.
    dead_port = gone.port();
  }
  // This shadows the fixture's address until the test ends. It works although the client already
  // exists, because the address is read again for a later call.
  ScopedEnv unreachable{"KORVANE_GITHUB_API_URL", ("http://127.0.0.1:" + std::to_string(dead_port)).c_str()};
  a = call("get_issues_batch", json{{"numbers", {1, 2}}});
  ASSERT_FALSE(a.ok) << a;
  // rfind with position 0 is a starts-with check. The rest of the text comes from the transport
  // and is left uncompared.
  EXPECT_EQ(a.message().rfind("Failed to get issue: REST GET failed: ", 0), 0u) << a;
}

TEST_F(IssueCommands, BatchRefusesNumbersThatAreNotUnsigned) {
  // Braces build the arrays [1,-2], [1.5] and ["3"], while json(7) in parentheses is a bare
  // number. So a negative, a fraction, a string and a value that is no list at all are all
  // covered.
  for (const json& numbers : {json{1, -2}, json{1.5}, json{"3"}, json(7)}) {
    const CommandAnswer a = call("get_issues_batch", json{{"numbers", numbers}});
    ASSERT_FALSE(a.ok) << numbers;
    EXPECT_EQ(a.message().rfind("invalid args `numbers` for command `get_issues_batch`: invalid ", 0), 0u) << a;
  }
  // Arguments are checked before anything is sent, so a bad element costs no request, even when a
  // good one stands before it.
  EXPECT_TRUE(stub_.requests().empty());
}

// ---- Creation and edits --------------------------------------------------------------------

TEST_F(IssueCommands, EditSendsOnlyTheGivenFieldsAndTellsKeepFromClear) {
  struct Case {
    json args;
    json body;
  };
  // Absent and null both mean keep, so nothing is sent for them; an empty list or empty string is
  // a value and is sent. A milestone is cleared, sent as null, by 0 or by clearMilestone with no
  // number. A number wins over the flag: 4 with clearMilestone true sends 4. With the flag false,
  // a null milestone again means keep.
  const std::vector<Case> cases = {
      {json::object(), json::object()},
      {{{"title", nullptr}, {"body", nullptr}, {"state", nullptr}, {"labels", nullptr}, {"assignees", nullptr}, {"milestone", nullptr}},
       json::object()},
      {{{"labels", json::array()}, {"assignees", json::array()}, {"body", ""}},
       {{"labels", json::array()}, {"assignees", json::array()}, {"body", ""}}},
      {{{"title", "New"}, {"state", "closed"}, {"labels", {"bug", "ui"}}, {"milestone", 7}},
       {{"title", "New"}, {"state", "closed"}, {"labels", {"bug", "ui"}}, {"milestone", 7}}},
      {{{"milestone", nullptr}, {"clearMilestone", true}}, {{"milestone", nullptr}}},
      {{{"milestone", 0}}, {{"milestone", nullptr}}},
      {{{"milestone", 4}, {"clearMilestone", true}}, {{"milestone", 4}}},
      {{{"milestone", nullptr}, {"clearMilestone", false}}, json::object()},
  };
  stub_.on("PATCH", "/repos/octocat/Hello-World/issues/1347", json_response(example_issue(1347)));
  for (const Case& c : cases) {
    stub_.clear();
    json args = c.args;
    args["number"] = 1347;
    const CommandAnswer a = call("update_issue", args);
    ASSERT_TRUE(a.ok) << c.args << " " << a;
    EXPECT_EQ(a.value["number"], 1347);
    const auto sent = rest_requests();
    ASSERT_EQ(sent.size(), 1u);
    const json body = json::parse(sent[0].body);
    EXPECT_EQ(body, c.body) << c.args;
    if (body.contains("milestone")) {
      // Numbers in nlohmann compare by value, so 7.0 would pass the comparison above. This asks
      // for a whole number in the body where the case expects one, and for null where it expects
      // null.
      EXPECT_EQ(body["milestone"].is_number_unsigned(), !c.body["milestone"].is_null());
    }
  }
}

TEST_F(IssueCommands, CreateAlwaysSendsBothListsAndEditFailuresCarryTheirContext) {
  stub_.on("POST", "/repos/octocat/Hello-World/issues", json_response(example_issue(1347), 201));
  // Empty lists are sent as [] and not left out, as is the empty body.
  CommandAnswer a = call("create_issue", json{{"title", "T"}, {"body", ""}, {"labels", json::array()}, {"assignees", json::array()}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(json::parse(rest_requests()[0].body),
            json({{"title", "T"}, {"body", ""}, {"labels", json::array()}, {"assignees", json::array()}}));

  // This replaces the 201 answer set for the same method and path, so the next creation is
  // refused.
  stub_.on("POST", "/repos/octocat/Hello-World/issues",
           json_response(json{{"message", "Validation Failed"}, {"errors", {{{"resource", "Issue"}, {"code", "missing_field"}, {"field", "title"}}}}}, 422));
  a = call("create_issue", json{{"title", ""}, {"body", ""}, {"labels", json::array()}, {"assignees", json::array()}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message().rfind("Failed to create issue: HTTP 422: Validation Failed", 0), 0u) << a;

  stub_.on("PATCH", "/repos/octocat/Hello-World/issues/5", json_response(json{{"message", "Bad credentials"}}, 401));
  a = call("update_issue", json{{"number", 5}, {"title", "x"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Failed to update issue: HTTP 401: Bad credentials");
  // The 401 is told apart by its code as well as its text, so a caller can recognise a credentials
  // problem without reading the message.
  EXPECT_EQ(a.code(), "AUTH_ERROR");

  // The status is a success and the body is valid JSON, but an array. The command must reject it
  // instead of answering an issue with empty members, and this message comes without the "Failed
  // to update issue" context.
  stub_.on("PATCH", "/repos/octocat/Hello-World/issues/6", json_response(json::array()));
  a = call("update_issue", json{{"number", 6}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Invalid issue response: not an object");
}

// ---- Types and hierarchy -------------------------------------------------------------------

TEST_F(IssueCommands, SetTypeSendsTheNameOrNullAndAnswersTheIssueReadAgain) {
  // The two titles differ so that the test can tell which answer was returned: it must be the one
  // read after the change, not the PATCH answer.
  stub_.on("PATCH", "/repos/octocat/Hello-World/issues/1347", json_response(example_issue(1347, "patch answer")));
  stub_.on("GET", "/repos/octocat/Hello-World/issues/1347", json_response(example_issue(1347, "read again")));
  for (const json& type : {json("Bug"), json(nullptr)}) {
    stub_.clear();
    const CommandAnswer a = call("set_issue_type", json{{"issueNumber", 1347}, {"typeName", type}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["title"], "read again");
    const auto sent = rest_requests();
    ASSERT_EQ(sent.size(), 2u);
    // For null the body is {"type": null}. Leaving the member out, as update_issue does for a null
    // field, would not ask GitHub to remove the type.
    EXPECT_EQ(json::parse(sent[0].body), json({{"type", type}}));
    // The two requests use different API versions: the change goes out with the newer one and the
    // reading after it with the one get_issue uses. A version header shared by both would fail
    // here.
    EXPECT_EQ(sent[0].header("X-GitHub-Api-Version"), "2026-03-10");
    EXPECT_EQ(sent[1].header("X-GitHub-Api-Version"), "2022-11-28");
  }
}

TEST_F(IssueCommands, SetTypeSaysSoWhenTheChangeWentThroughButTheReadAgainFailed) {
  // This refusal is passed on as GitHub's raw body, without the "HTTP 422:" form other commands
  // use, so the field and code inside `errors` stay readable.
  const std::string refusal = R"({"message":"Validation Failed","errors":[{"field":"type","code":"invalid"}]})";
  stub_.on("PATCH", "/repos/octocat/Hello-World/issues/1", Response{422, {}, refusal});
  CommandAnswer a = call("set_issue_type", json{{"issueNumber", 1}, {"typeName", "Nope"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "Failed to set issue type: " + refusal);

  stub_.on("PATCH", "/repos/octocat/Hello-World/issues/2", json_response(example_issue(2)));
  // The change succeeds and only the reading fails. The message has to say that the type was
  // changed, or the user would take it for a failed edit; get_issue's own error is appended whole.
  stub_.on("GET", "/repos/octocat/Hello-World/issues/2", json_response(json{{"message", "Server Error"}}, 500));
  a = call("set_issue_type", json{{"issueNumber", 2}, {"typeName", "Bug"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(),
            "The issue type was changed on GitHub, but reading the issue again failed: Failed to get issue: "
            "HTTP 500: Server Error");
}

TEST_F(IssueCommands, TypesSubIssuesAndParentAreEmptyOnlyWhereGithubDoesNotKnowThem) {
  struct Case {
    std::string command;
    std::string path;
    json empty;
    std::string context;
  };
  // `empty` is what the command answers when GitHub does not know the thing: an empty array for
  // the two lists, null for the single parent. Issue types belong to the organisation, so their
  // path uses the remote's owner and no issue number; the issueNumber sent to that command is
  // ignored.
  const std::vector<Case> cases = {
      {"list_issue_types", "/orgs/octocat/issue-types", json::array(), "Failed to list issue types"},
      {"list_sub_issues", "/repos/octocat/Hello-World/issues/3/sub_issues", json::array(), "Failed to list sub-issues"},
      {"get_parent_issue", "/repos/octocat/Hello-World/issues/3/parent", nullptr, "Failed to get parent issue"},
  };
  for (const Case& c : cases) {
    // 404 and 410 both mean that there is nothing there, which is a successful, empty answer.
    for (int status : {404, 410}) {
      stub_.on("GET", c.path, json_response(json{{"message", "Not Found"}}, status));
      const CommandAnswer a = call(c.command, json{{"issueNumber", 3}});
      ASSERT_TRUE(a.ok) << c.command << " " << status << " " << a;
      EXPECT_EQ(a.value, c.empty) << c.command;
    }
    // These statuses say nothing about whether the data exists. Answering them as empty would show
    // a refused or failing request as "no sub-issues" or "no parent".
    for (int status : {401, 403, 500, 503}) {
      stub_.on("GET", c.path, json_response(json{{"message", "Refused"}}, status));
      const CommandAnswer a = call(c.command, json{{"issueNumber", 3}});
      ASSERT_FALSE(a.ok) << c.command << " " << status << " " << a;
      EXPECT_EQ(a.message(), c.context + ": HTTP " + std::to_string(status) + ": Refused");
    }
    // A 200 with a broken body is a failure too and must not read as empty.
    stub_.on("GET", c.path, Response{200, {}, "{not json"});
    const CommandAnswer bad = call(c.command, json{{"issueNumber", 3}});
    ASSERT_FALSE(bad.ok) << c.command;
    EXPECT_NE(bad.message().find("Failed to parse "), std::string::npos) << bad;
  }
  // The record is not cleared inside the loops, so this checks the version header on the requests
  // of all three commands, the refused ones included.
  for (const RecordedRequest& r : rest_requests()) EXPECT_EQ(r.header("X-GitHub-Api-Version"), "2026-03-10");
}

TEST_F(IssueCommands, TypesSubIssuesAndParentMapGithubsAnswers) {
  json types = openapi_example("issue-type-items");
  // An entry without a name is dropped, which is why three entries go in and two come out.
  types.push_back({{"id", 9}, {"description", "no name"}});
  types[0]["color"] = "blue";
  // The list arrives wrapped in an object under `issue_types`, and the command has to find it
  // there.
  stub_.on("GET", "/orgs/octocat/issue-types", json_response(json{{"issue_types", types}}));
  CommandAnswer a = call("list_issue_types", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::parse(R"([{"color":"blue","id":410,"name":"Task"},{"color":"gray","id":411,"name":"Bug"}])"));

  json subs = json::array();
  // Exactly one full page. It carries no Link header, and the last recorded query is still
  // per_page=100, so a full page alone does not make the command ask for another.
  for (std::uint64_t n = 1; n <= 100; ++n) subs.push_back(example_issue(n));
  stub_.on("GET", "/repos/octocat/Hello-World/issues/3/sub_issues", json_response(subs));
  a = call("list_sub_issues", json{{"issueNumber", 3}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value.size(), 100u);
  // A sub-issue is cut down to these four members; the rest of the issue is not passed on.
  EXPECT_EQ(a.value[0], json::parse(R"({"htmlUrl":"https://github.com/octocat/Hello-World/issues/1347","number":1,"state":"open","title":"Found a bug"})"));
  EXPECT_EQ(rest_requests().back().query, "per_page=100");

  json parent = example_issue(7, "Parent");
  // A parent without a state is answered as "open", as the expected value below shows.
  parent.erase("state");
  stub_.on("GET", "/repos/octocat/Hello-World/issues/3/parent", json_response(parent));
  a = call("get_parent_issue", json{{"issueNumber", 3}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::parse(R"({"htmlUrl":"https://github.com/octocat/Hello-World/issues/1347","number":7,"state":"open","title":"Parent"})"));
  // GitHub may also say "no parent" with a 200 and a null body; that gives the same null as a 404.
  stub_.on("GET", "/repos/octocat/Hello-World/issues/3/parent", Response{200, {}, "null"});
  a = call("get_parent_issue", json{{"issueNumber", 3}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_TRUE(a.value.is_null());
}

TEST_F(IssueCommands, RemoteAndTokenAreLookedUpBeforeAnyRequest) {
  token_.set(nullptr);
  for (const char* command : {"list_issues", "get_issue", "create_issue", "update_issue", "set_issue_type",
                              "list_issue_types", "list_sub_issues", "get_parent_issue", "count_issues"}) {
    // One set of arguments serves all the commands, each ignoring what it does not use. `labels`
    // is the exception: a string filter for the lists but an array for create_issue, so it is
    // added for that command alone.
    json args{{"number", 1}, {"issueNumber", 1}, {"title", "t"}, {"body", ""}, {"assignees", json::array()}};
    if (std::string(command) == "create_issue") args["labels"] = json::array();
    const CommandAnswer a = call(command, args);
    ASSERT_FALSE(a.ok) << command;
    EXPECT_EQ(a.message(), "GitHub token not configured") << command;
  }
  TempRepo elsewhere;
  // client_ is called directly because call() would replace repoPath with the fixture's
  // repository. The token is still unset here, yet the error is about the remote, so the remote is
  // looked up before the token.
  const CommandAnswer a = client_.call("list_issues", json{{"repoPath", elsewhere.dir()}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message().rfind("Failed to read remote URL for 'origin'", 0), 0u) << a;
  EXPECT_TRUE(stub_.requests().empty());
}

// ---- Branch from an issue ------------------------------------------------------------------

class BranchFromIssue : public IssueCommands {
 protected:
  BranchFromIssue() {
    // A branch needs a commit to point at, and the new repository gets its first one here. The
    // base constructor has already added the origin.
    repo_.commit("a.txt", "one", "first");
    // The login in this example is octocat, the name expected in the assignees request.
    stub_.on("GET", "/user", json_response(openapi_example("private-user")));
    stub_.on("POST", "/repos/octocat/Hello-World/issues/42/assignees", json_response(example_issue(42), 201));
  }
  std::string current() { return repo_.git({"branch", "--show-current"}); }
  // The branch name is issue-<number>- and the title in lower case, with each run of other
  // characters turned into one hyphen and none left at the end. "Fix: crash on start-up!!" gives
  // issue-42-fix-crash-on-start-up: ": " becomes a single hyphen and "!!" disappears.
  json args(bool checkout, bool assign) {
    return json{{"issueNumber", 42}, {"issueTitle", "Fix: crash on start-up!!"}, {"checkout", checkout}, {"assignToSelf", assign}};
  }
};

TEST_F(BranchFromIssue, CreatesChecksOutAndAddsTheTokensOwnerKeepingOtherAssignees) {
  // The name of the first branch is read from git, not assumed.
  const std::string before = current();
  const CommandAnswer a = call("create_branch_from_issue", args(true, true));
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, "issue-42-fix-crash-on-start-up");
  EXPECT_EQ(current(), "issue-42-fix-crash-on-start-up");
  EXPECT_EQ(repo_.rev("issue-42-fix-crash-on-start-up"), repo_.rev(before));

  const auto sent = rest_requests();
  // Two requests in this order: the login has to be known before it can be assigned.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/user");
  EXPECT_EQ(sent[1].method, "POST");  // adds; a PATCH of "assignees" would replace the others
  EXPECT_EQ(json::parse(sent[1].body), json({{"assignees", {"octocat"}}}));
}

TEST_F(BranchFromIssue, WithoutCheckoutOrTokenTheBranchIsStillMade) {
  // Assigning is requested but there is no token for it. The branch is local work, so the command
  // still succeeds, skips the assignment and sends nothing.
  token_.set(nullptr);
  const std::string before = current();
  const CommandAnswer a = call("create_branch_from_issue", args(false, true));
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(current(), before);
  // git marks the checked-out branch with "* " and the others with two spaces, so the leading
  // spaces also show that the new branch was not checked out.
  EXPECT_EQ(repo_.git({"branch", "--list", "issue-42-*"}), "  issue-42-fix-crash-on-start-up");
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(BranchFromIssue, AnExistingBranchFailsWithNothingCheckedOutAndNothingAssigned) {
  repo_.branch("issue-42-fix-crash-on-start-up");
  // This second commit moves HEAD past the existing branch. Without it both would name the same
  // commit, and the check below could not notice a branch that had been moved to HEAD.
  repo_.commit("b.txt", "two", "second");
  const std::string before = current();
  const std::string head = repo_.head();
  const CommandAnswer a = call("create_branch_from_issue", args(true, true));
  ASSERT_FALSE(a.ok) << a;
  EXPECT_EQ(current(), before);
  EXPECT_EQ(repo_.head(), head);
  EXPECT_NE(repo_.rev("issue-42-fix-crash-on-start-up"), head);  // not moved either
  // The assignment comes after the branch is made, so a failed creation leaves GitHub untouched
  // although assigning was requested.
  EXPECT_TRUE(stub_.requests().empty());
}

// The branch starts where the user chose (the page offers the default branch), not at
// whatever happens to be checked out; a start that names nothing, or reads as an option, makes
// nothing and asks nothing of GitHub.
TEST_F(BranchFromIssue, StartsAtTheChosenStartPoint) {
  const std::string main_branch = current();
  const std::string main_tip = repo_.head();
  repo_.git({"checkout", "-q", "-b", "feature/elsewhere"});
  repo_.commit("c.txt", "three", "on the feature");
  // If both tips were the same commit, starting at the wrong place would go unnoticed, so the test
  // stops here.
  ASSERT_NE(repo_.head(), main_tip);

  // Assigning is off for this successful call, which keeps the record empty for the check after
  // the refused ones.
  json chosen = args(true, false);
  chosen["startPoint"] = main_branch;
  const CommandAnswer a = call("create_branch_from_issue", chosen);
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(current(), "issue-42-fix-crash-on-start-up");
  EXPECT_EQ(repo_.rev("issue-42-fix-crash-on-start-up"), main_tip);

  struct Refused {
    std::string start;
    std::string message;
  };
  // The first start looks like a branch but names nothing; the second begins with dashes, so git
  // could read it as an option. Their messages differ, but both get the code BRANCH_NOT_FOUND.
  for (const Refused& r : {Refused{"no-such-branch", "Unknown revision: no-such-branch"},
                           Refused{"--upload-pack=touch x", "Invalid revision: --upload-pack=touch x"}}) {
    SCOPED_TRACE(r.start);
    json refused = args(true, true);
    // A new title gives a branch name not yet in use, issue-42-another. With the old title the
    // call could fail because that branch exists, not because of the start point.
    refused["issueTitle"] = "Another";
    refused["startPoint"] = r.start;
    const CommandAnswer b = call("create_branch_from_issue", refused);
    ASSERT_FALSE(b.ok);
    EXPECT_EQ(b.code(), "BRANCH_NOT_FOUND") << b;
    EXPECT_EQ(b.message(), r.message);
    EXPECT_EQ(repo_.git({"branch", "--list", "issue-42-another"}), "");
  }
  // The refused calls did request assigning, so an empty record shows that they stopped before
  // asking for /user.
  EXPECT_TRUE(stub_.requests().empty());

  // Null reads as none: HEAD, as before.
  json unset = args(false, false);
  unset["issueTitle"] = "From head";
  unset["startPoint"] = nullptr;
  ASSERT_TRUE(call("create_branch_from_issue", unset).ok);
  // The first call checked out the new branch at main_tip, so HEAD is there now and no longer on
  // the feature branch.
  EXPECT_EQ(repo_.rev("issue-42-from-head"), main_tip);
}

}  // namespace issues_commands_test
}  // namespace
}  // namespace korvane::app
