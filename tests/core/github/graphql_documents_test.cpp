// Every GraphQL request the core can send, held against GitHub's published schema: the fixed
// documents and each shape of the ones built at run time, with the variables the core sends
// them with. A stand-in answers whatever it is told to, so a field GitHub does not have is
// only seen here (or by GitHub itself, which then refuses the whole request).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/github/ci_requests.hpp"
#include "core/github/ci_status.hpp"
#include "core/github/github_overview.hpp"
#include "core/github/graphql_request.hpp"
#include "core/github/issue_meta.hpp"
#include "core/github/issues.hpp"
#include "core/github/pr_changes.hpp"
#include "core/github/pr_detail.hpp"
#include "core/github/pr_list.hpp"
#include "core/github/projects.hpp"
#include "tests/support/github_schema.hpp"
#include "tests/support/http_stub.hpp"

namespace graphql_documents_test {

using korvane::github::GraphqlRequest;
using nlohmann::json;

// Query and variables side by side, the JSON shape in which a GraphQL request is posted, so the
// judge sees both and can check one against the other.
json body_of(const GraphqlRequest& request) {
  return json{{"query", request.query}, {"variables", request.variables}};
}

// A mutation goes out with the node id the read before it gave.
GraphqlRequest with_node_id(GraphqlRequest request) {
  // Sets the variable, or replaces it if the builder already put one there. The request is taken
  // by value, so the caller's copy stays as it was.
  request.variables["id"] = "PR_kwDOAJy2Ks5Aa1b2";
  return request;
}

// The name appears in the failure message alone; it tells apart rows whose documents are the same
// and whose variables differ.
struct Row {
  std::string name;
  GraphqlRequest request;
};

// Calls the core's own builders instead of copying their text, so a changed document is judged in
// its new form. A new builder, or a new shape of an old one, has to be added here by hand to be
// checked at all.
std::vector<Row> every_request() {
  namespace gh = korvane;
  const std::string owner = "octo-org";
  const std::string repo = "hello-world";
  // The batch variables take their owner and repository from this target, while the other builders
  // get the two strings directly.
  const gh::ci_status::RestTarget target{"/repos/octo-org/hello-world", "token", owner, repo};
  // For the issue batch the count given to the query must equal the length of the number list
  // given to the variables: 3 goes with {7, 8, 1347}. A null cursor asks for the first page and a
  // string for a later one. Issue number 0 asks for the organisation's projects without an issue.
  // The three-branch row names "main" twice, so a repeated branch is covered as well.
  std::vector<Row> rows = {
      {"overview", gh::github::overview_request(owner, repo)},
      {"collaborators, first page", gh::issue_meta::collaborators_request(owner, repo, nullptr)},
      {"collaborators, next page", gh::issue_meta::collaborators_request(owner, repo, "Y3Vyc29yOnYyOpHOAAE=")},
      {"issue batch of one", {gh::issues::issues_batch_query(1), gh::issues::issues_batch_variables(target, {7})}},
      {"issue batch of three",
       {gh::issues::issues_batch_query(3), gh::issues::issues_batch_variables(target, {7, 8, 1347})}},
      {"CI of one branch", gh::ci_status::ci_batch_request(owner, repo, {"main"})},
      {"CI of three branches", gh::ci_status::ci_batch_request(owner, repo, {"main", "feature/x", "main"})},
      {"pull request with CI", {gh::pr_detail::pr_with_ci_query(), gh::pr_detail::pr_variables(owner, repo, 1347)}},
      {"pull request detail", {gh::pr_detail::pr_detail_query(), gh::pr_detail::pr_variables(owner, repo, 1347)}},
      {"organisation projects", gh::projects::project_data_request(owner, repo, 0)},
      {"projects of an issue", gh::projects::project_data_request(owner, repo, 1347)},
      {"issue node id", gh::projects::issue_id_request(owner, repo, 1347)},
      {"pull request node id (projects)", gh::projects::pr_id_request(owner, repo, 1347)},
      {"add to project", gh::projects::add_item_request("PVT_kwDOAJy2Ks4AAbcd", "I_kwDOAJy2Ks5Aa1b2")},
      {"remove from project", gh::projects::remove_item_request("PVT_kwDOAJy2Ks4AAbcd", "PVTI_lADOAJy2Ks4AAbcd")},
      {"linked pull requests", gh::projects::linked_prs_request(owner, repo, 1347)},
      {"pull request node id (changes)", gh::pr_changes::pr_node_id_request(owner, repo, 1347)},
      {"disable auto-merge", with_node_id(gh::pr_changes::disable_auto_merge_request())},
      {"mark ready for review", with_node_id(gh::pr_changes::mark_ready_request())},
  };
  // No state at all is a shape of its own beside the three words, which makes four rows.
  for (const std::optional<std::string>& state :
       std::vector<std::optional<std::string>>{std::nullopt, "open", "closed", "all"}) {
    rows.push_back({"pull request list, state " + state.value_or("none"),
                    gh::pr_list::prs_with_ci_request(owner, repo, state)});
  }
  // Three more rows, one for each merge method; with the 19 fixed and the 4 list rows that makes
  // 26.
  for (const char* method : {"MERGE", "SQUASH", "REBASE"}) {
    rows.push_back({std::string("enable auto-merge, ") + method,
                    with_node_id(gh::pr_changes::enable_auto_merge_request(method))});
  }
  return rows;
}

TEST(GraphqlDocuments, EveryRequestTheCoreSendsPassesGithubsSchema) {
  for (const Row& row : every_request()) {
    // An empty error list means the document and its variables both passed. EXPECT does not stop
    // the loop, so one run reports each refused request.
    const json errors = korvane::testing::graphql_errors(body_of(row.request));
    EXPECT_TRUE(errors.empty()) << row.name << ": GitHub would refuse it:\n"
                                << korvane::testing::describe_graphql_errors(errors)
                                << "the document: " << row.request.query
                                << "\nthe variables: " << row.request.variables.dump();
  }
}

// The judge itself: what GitHub refuses must not pass, in GitHub's words where it has them.
TEST(GithubJudge, RefusesWhatGithubRefuses) {
  // says is looked for as a substring of the described errors, so it may be the mere start of a
  // message, as "Syntax Error" is.
  struct Case {
    std::string name;
    json body;
    std::string says;
  };
  // Leaves three braces open: the operation, the repository and the issue. Each case that uses it
  // must therefore end with three closing braces after its own selection; "title } } }" is the
  // shortest. A miscounted brace would turn the case into a syntax error and hide the one it is
  // meant to show.
  const std::string issue = "query($owner: String!, $name: String!, $number: Int!) { "
                            "repository(owner: $owner, name: $name) { issue(number: $number) { ";
  // Satisfies the three required variables of the prefix, so a case that sends these as they stand
  // can fail for its document alone.
  const json vars{{"owner", "o"}, {"name", "r"}, {"number", 1}};
  // Each body breaks one rule. The variable cases keep a sound document and vary what is sent:
  // number left out, number as the string "1", or an extra cursor. The first two share one
  // message, since a missing value and a wrongly typed one are both an invalid value for Int!.
  const std::vector<Case> cases = {
      {"unknown field",
       {{"query", issue + "milestone { openIssueCount } } } }"}, {"variables", vars}},
       "Field 'openIssueCount' doesn't exist on type 'Milestone'"},
      {"unknown argument",
       {{"query", issue + "labels(top: 20) { totalCount } } } }"}, {"variables", vars}},
       "Field 'labels' doesn't accept argument 'top'"},
      {"argument of the wrong type",
       {{"query", issue + "labels(first: \"20\") { totalCount } } } }"}, {"variables", vars}},
       "Int cannot represent"},
      {"fragment on a type that cannot be there",
       {{"query", issue + "author { ... on Milestone { title } } } } }"}, {"variables", vars}},
       "Fragment cannot be spread here"},
      {"required variable not sent",
       {{"query", issue + "title } } }"}, {"variables", {{"owner", "o"}, {"name", "r"}}}},
       "Variable $number of type Int! was provided invalid value"},
      {"variable of the wrong type",
       {{"query", issue + "title } } }"}, {"variables", {{"owner", "o"}, {"name", "r"}, {"number", "1"}}}},
       "Variable $number of type Int! was provided invalid value"},
      {"variable the document does not declare",
       {{"query", issue + "title } } }"}, {"variables", {{"owner", "o"}, {"name", "r"}, {"number", 1}, {"cursor", "x"}}}},
       "Variable $cursor is sent but the operation does not declare it"},
      {"variable used but not declared",
       {{"query", "query { repository(owner: $owner, name: \"r\") { id } }"}, {"variables", {{"owner", "o"}}}},
       "Variable \"$owner\" is not defined"},
      {"not GraphQL", {{"query", "repository { id"}}, "Syntax Error"},
  };
  for (const Case& c : cases) {
    const json errors = korvane::testing::graphql_errors(c.body);
    const std::string said = korvane::testing::describe_graphql_errors(errors);
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
  }
  // And a sound request passes, an optional variable left null included.
  EXPECT_EQ(korvane::testing::graphql_errors(body_of(korvane::issue_meta::collaborators_request("o", "r", nullptr))),
            json::array());
}

TEST(GithubJudge, AnswersARefusedDocumentAsGithubDoes) {
  korvane::testing::RecordedRequest request;
  request.method = "POST";
  request.path = "/graphql";
  // login is a real field, so the error must name its neighbour alone.
  request.body = json{{"query", "query { viewer { login openIssueCount } }"}}.dump();
  const auto answer = korvane::testing::github_refusal(request, /*expected=*/true);
  ASSERT_TRUE(answer.has_value());
  // A refused GraphQL document still comes with status 200; the refusal is in the errors array of
  // the body. Code that looks at the status alone would take it for a success.
  EXPECT_EQ(answer->status, 200);
  const json body = json::parse(answer->body);
  // Asserted, because the lines below read element 0.
  ASSERT_EQ(body["errors"].size(), 1u);
  const json& error = body["errors"][0];
  EXPECT_EQ(error["message"], "Field 'openIssueCount' doesn't exist on type 'User'");
  EXPECT_EQ(error["extensions"]["code"], "undefinedField");
  EXPECT_EQ(error["extensions"]["typeName"], "User");
  EXPECT_EQ(error["extensions"]["fieldName"], "openIssueCount");
  // Columns count from 1: "query { viewer { " fills 1 to 17, login 18 to 22, a blank 23, so the
  // bad field starts at 24. Editing the query above moves this number.
  EXPECT_EQ(error["locations"], json::parse(R"([{"line":1,"column":24}])"));

  request.body = json{{"query", "query { viewer { login } }"}}.dump();
  // The same request without the bad field gets no refusal, shown by an empty optional.
  EXPECT_FALSE(korvane::testing::github_refusal(request, /*expected=*/true).has_value());
}

// Checks the path table in both directions: a path that is listed must be found, and a near miss
// must not be.
TEST(GithubJudge, KnowsTheRestPathsGithubDescribes) {
  struct Case {
    const char* method;
    const char* path;
    bool listed;
  };
  // Some parameters span slashes, as the file path after contents/ and the ref feature/x do, while
  // /files/extra/more shows that others do not. The id after /repositories/ has to be a number.
  // The method counts too: merge is known for PUT and not for PATCH. An empty segment, as in
  // octo-org//pulls, does not stand for a repository name.
  const std::vector<Case> cases = {
      {"GET", "/repos/octo-org/hello-world/pulls/1347", true},
      {"PUT", "/repos/octo-org/hello-world/pulls/1347/merge", true},
      {"GET", "/repos/octo-org/hello-world/contents/docs/guide/README.md", true},
      {"GET", "/repos/octo-org/hello-world/git/ref/heads/feature/x", true},
      {"GET", "/user", true},
      {"GET", "/repositories/1296269/issues", true},
      {"GET", "/repositories/octocat/issues", false},
      // GitHub no longer describes these two, and still answers them.
      {"GET", "/orgs/octo-org/settings/billing/actions", true},
      {"GET", "/orgs/octo-org/settings/billing/shared-storage", true},
      {"GET", "/orgs/octo-org/settings/billing/packages", false},
      {"GET", "/repos/octo-org/hello-world/pull/1347", false},
      {"PATCH", "/repos/octo-org/hello-world/pulls/1347/merge", false},
      {"GET", "/repos/octo-org/hello-world/pulls/1347/files/extra/more", false},
      {"GET", "/repos/octo-org//pulls", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(korvane::testing::rest_listed(c.method, c.path), c.listed) << c.method << " " << c.path;
  }
  // The same refusal function handles REST calls: a path that is not listed is answered with 404,
  // unlike the 200 of a refused GraphQL document.
  korvane::testing::RecordedRequest request;
  request.method = "GET";
  request.path = "/repos/octo-org/hello-world/pull/1347";
  const auto answer = korvane::testing::github_refusal(request, /*expected=*/true);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
}

}  // namespace graphql_documents_test
