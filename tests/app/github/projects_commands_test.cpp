// The project and linked-pull-request commands against a loopback GitHub GraphQL endpoint:
// each test scripts GitHub's answers and checks the documents and variables that went out.

#include "app/commands/github/projects.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace projects_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::GithubStandin;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

using korvane::testing::json_response;

// Fixture for these tests: an origin remote, a token in the environment and a client that knows
// only the project commands. The remote is where owner `octo-org` and name `Hello-World` in the
// expected variables come from. A test scripts answers with `graphql_answers`, runs a command
// through `call`, then reads the sent bodies back from `gh_`. The members are built before the
// constructor body runs, so `repo_` is ready when the remote is added.
class ProjectCommands : public ::testing::Test {
 protected:
  ProjectCommands() {
    repo_.git({"remote", "add", "origin", "https://github.com/octo-org/Hello-World.git"});
  }

  // The payload is taken by value and its `repoPath` is overwritten, so a caller's object stays as
  // it was. Tests that need another repository must go to `client_` directly, since a `repoPath`
  // passed here would be lost.
  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // GraphQL answers in the order given, one per request; the last repeats.
  void graphql_answers(std::vector<StubResponse> answers) {
    // The handler runs after this function has returned, so the queue and its mutex live in shared
    // pointers. Copies of the handler then still draw from one queue.
    auto left = std::make_shared<std::vector<StubResponse>>(std::move(answers));
    auto mutex = std::make_shared<std::mutex>();
    gh_.stub().on("POST", "/graphql", [left, mutex](const RecordedRequest&) {
      std::lock_guard lock(*mutex);
      // The list must not be empty when the first request arrives, because `front()` needs an
      // element. The last answer is not erased, so with two answers the first request gets the
      // first and each later one gets the second.
      StubResponse next = left->front();
      if (left->size() > 1) left->erase(left->begin());
      return next;
    });
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_projects_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) { register_projects_commands(r); }};
};

// The four keys are also the ones the command is expected to return, so the same helper builds
// both the input nodes and the expected `orgProjects`. A key added here changes both sides.
json project_node(const std::string& id, int number) {
  return json{{"id", id},
              {"title", "Roadmap " + std::to_string(number)},
              {"url", "https://github.com/orgs/octo-org/projects/" + std::to_string(number)},
              {"number", number}};
}

// Pass `nullptr` as status for an item without one. Title and URL are the same whatever the
// project id, which is why the expected rows for PVT_1 and PVT_2 both point at projects/1.
json item_node(const std::string& id, const std::string& project, json status) {
  return json{{"id", id},
              {"project", {{"id", project}, {"title", "Board"}, {"url", "https://github.com/orgs/octo-org/projects/1"}}},
              {"status", std::move(status)}};
}

// An empty vector still yields a `nodes` array, so the result reads as "on no board" and not as a
// missing issue.
json items(std::vector<json> nodes) { return json{{"projectItems", {{"nodes", std::move(nodes)}}}}; }

TEST_F(ProjectCommands, ProjectDataOfAnIssueOrAPullRequest) {
  // Three nodes go in, but the cases expect two projects: the node without a URL is dropped.
  const json orgs = {{"projectsV2",
                      {{"nodes",
                        {project_node("PVT_1", 1), project_node("PVT_2", 2),
                         json{{"id", "PVT_x"}, {"title", "no url"}, {"number", 3}}}}}}};
  // The second item has a null status and is kept with `status` null. The third lacks both its
  // project's URL and a status, and is expected to be left out.
  const json on_board = items({item_node("PVTI_a", "PVT_1", {{"name", "In progress"}}),
                               item_node("PVTI_b", "PVT_2", nullptr),
                               json{{"id", "PVTI_c"}, {"project", {{"id", "PVT_3"}, {"title", "t"}}}}});
  const json pr_items = items({item_node("PVTI_pr", "PVT_1", {{"name", "Done"}})});
  struct Case {
    const char* name;
    json data;
    std::vector<std::string> item_ids;
    std::size_t projects;
  };
  // Issues and pull requests share one number series, so both parts are asked for and the pull
  // request's items count only when the issue is null. A null organisation empties `orgProjects`
  // but leaves the linked items alone.
  const std::vector<Case> cases = {
      {"issue on two boards", {{"organization", orgs}, {"repository", {{"issue", on_board}, {"pullRequest", nullptr}}}},
       {"PVTI_a", "PVTI_b"}, 2},
      {"pull request's number", {{"organization", orgs}, {"repository", {{"issue", nullptr}, {"pullRequest", pr_items}}}},
       {"PVTI_pr"}, 2},
      // An issue that is on no board keeps its empty list; the pull-request part is not read.
      {"issue on no board", {{"organization", orgs}, {"repository", {{"issue", items({})}, {"pullRequest", pr_items}}}},
       {}, 2},
      {"owner is a user", {{"organization", nullptr}, {"repository", {{"issue", on_board}}}},
       {"PVTI_a", "PVTI_b"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every answer carries an error beside its data, so these cases also show that partial data is
    // used and not turned into a failure.
    graphql_answers({json_response({{"data", c.data}, {"errors", {{{"message", "partial"}}}}})});
    const CommandAnswer a = call("list_issue_project_data", {{"issueNumber", 12}});
    ASSERT_TRUE(a.ok) << a;
    std::vector<std::string> ids;
    for (const json& item : a.value["linkedItems"]) ids.push_back(item["itemId"]);
    EXPECT_EQ(ids, c.item_ids);
    EXPECT_EQ(a.value["orgProjects"].size(), c.projects);
  }
  // The first case runs again without the error entry, this time to compare whole rows and not
  // only ids and counts.
  graphql_answers({json_response({{"data", cases[0].data}})});
  const CommandAnswer first = call("list_issue_project_data", {{"issueNumber", 12}});
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(first.value["linkedItems"], json::parse(R"([
    {"projectTitle":"Board","projectUrl":"https://github.com/orgs/octo-org/projects/1",
     "projectId":"PVT_1","itemId":"PVTI_a","status":"In progress"},
    {"projectTitle":"Board","projectUrl":"https://github.com/orgs/octo-org/projects/1",
     "projectId":"PVT_2","itemId":"PVTI_b","status":null}])"));
  EXPECT_EQ(first.value["orgProjects"], json::array({project_node("PVT_1", 1), project_node("PVT_2", 2)}));

  // Nothing clears the recorded requests in this test, so `bodies[0]` is the request of the first
  // loop case. It can stand for the rest because every call uses issue 12.
  const auto bodies = gh_.graphql_bodies();
  ASSERT_FALSE(bodies.empty());
  EXPECT_EQ(bodies[0]["variables"], (json{{"owner", "octo-org"}, {"name", "Hello-World"}, {"number", 12}}));
  // The owner must travel as a variable and not be pasted into the query text.
  EXPECT_EQ(bodies[0]["query"].get<std::string>().find("octo-org"), std::string::npos);
}

// Issue number 0 means there is no issue to look up. The query then leaves out the repository part
// and sends only the owner, while `linkedItems` is still an empty array and not null.
TEST_F(ProjectCommands, ProjectDataWithoutAnIssueAsksOnlyForTheOrganisation) {
  graphql_answers({json_response({{"data", {{"organization", {{"projectsV2", {{"nodes", {project_node("PVT_1", 1)}}}}}}}}})});
  const CommandAnswer a = call("list_issue_project_data", {{"issueNumber", 0}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["linkedItems"], json::array());
  EXPECT_EQ(a.value["orgProjects"].size(), 1u);
  const auto bodies = gh_.graphql_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["variables"], (json{{"owner", "octo-org"}}));
  EXPECT_EQ(bodies[0]["query"].get<std::string>().find("repository"), std::string::npos);
}

TEST_F(ProjectCommands, ProjectDataThatCannotBeReadIsAnErrorNotEmptyLists) {
  struct Case {
    StubResponse answer;
    std::string message;
  };
  // The answers fail at different levels: HTTP status, JSON syntax, GraphQL errors with null data,
  // and an object with neither data nor errors. The last one has no reason of its own to pass on,
  // so the command supplies the text.
  const std::vector<Case> cases = {
      {json_response({{"message", "Bad gateway"}}, 502),
       "Failed to load project data: GraphQL HTTP 502: Bad gateway"},
      {json_response({{"message", "Bad credentials"}}, 401),
       "Failed to load project data: GraphQL HTTP 401: Bad credentials"},
      {StubResponse{200, {}, "<html>"}, "Failed to load project data: GraphQL parse failed: "},
      {json_response({{"data", nullptr}, {"errors", {{{"message", "API rate limit exceeded"}}}}}),
       "Failed to load project data: API rate limit exceeded"},
      {json_response(json::object()), "Failed to load project data: GitHub's answer holds no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    graphql_answers({c.answer});
    const CommandAnswer a = call("list_issue_project_data", {{"issueNumber", 3}});
    EXPECT_FALSE(a.ok) << a;
    // Only the start is compared, because the parse failure goes on with details that the expected
    // text leaves open.
    EXPECT_TRUE(a.message().starts_with(c.message)) << a;
  }

  // Loopback port 1 is not expected to have a listener, so the connection itself fails and no HTTP
  // status exists to report. The override holds until the test ends.
  ScopedEnv down("KORVANE_GITHUB_API_URL", "http://127.0.0.1:1");
  const CommandAnswer a = call("list_issue_project_data", {{"issueNumber", 3}});
  EXPECT_FALSE(a.ok) << a;
  EXPECT_TRUE(a.message().starts_with("Failed to load project data: GraphQL request failed: ")) << a;
}

// The command looks for an issue first, asks for a pull request only when the issue is null, and
// sends the mutation once it has a node id. That gives two requests for an issue and three for a
// pull request.
TEST_F(ProjectCommands, AddFindsTheIssueOrThePullRequestThenAddsIt) {
  const json no_issue = {{"data", {{"repository", {{"issue", nullptr}}}}}};
  const json issue = {{"data", {{"repository", {{"issue", {{"id", "I_kw1"}}}}}}}};
  const json pr = {{"data", {{"repository", {{"pullRequest", {{"id", "PR_kw2"}}}}}}}};
  const json no_pr = {{"data", {{"repository", {{"pullRequest", nullptr}}}}}};
  const json added = {{"data", {{"addProjectV2ItemById", {{"item", {{"id", "PVTI_new"}}}}}}}};
  struct Case {
    const char* name;
    std::vector<StubResponse> answers;
    bool ok;
    json value;             // the answer when ok, else the message
    std::size_t requests;
    std::string content_id;  // in the mutation's variables, when it was sent
  };
  // The request counts show where each run stops: a refused first lookup ends after one request
  // and does not go on to the pull request. A refused mutation was still sent, so those rows keep
  // their content id.
  const std::vector<Case> cases = {
      {"issue", {json_response(issue), json_response(added)}, true, {{"itemId", "PVTI_new"}}, 2, "I_kw1"},
      {"pull request", {json_response(no_issue), json_response(pr), json_response(added)}, true,
       {{"itemId", "PVTI_new"}}, 3, "PR_kw2"},
      {"neither", {json_response(no_issue), json_response(no_pr)}, false,
       "Could not resolve issue/PR node ID", 2, ""},
      {"lookup refused", {json_response({{"message", "x"}}, 500)}, false,
       "Failed to query content ID: GraphQL HTTP 500: x", 1, ""},
      {"pull-request lookup refused", {json_response(no_issue), StubResponse{502, {}, "down"}}, false,
       "Failed to query PR ID: GraphQL HTTP 502: down", 2, ""},
      {"mutation refused", {json_response(issue), StubResponse{502, {}, "down"}}, false,
       "Failed to add issue to project: GraphQL HTTP 502: down", 2, "I_kw1"},
      {"mutation error without message",
       {json_response(issue), json_response({{"data", nullptr}, {"errors", {{{"type", "FORBIDDEN"}}}}})}, false,
       "Unknown error", 2, "I_kw1"},
      {"mutation error", {json_response(issue), json_response({{"errors", {{{"message", "Content already exists"}}}}})},
       false, "Content already exists", 2, "I_kw1"},
      {"no item id", {json_response(issue), json_response({{"data", {{"addProjectV2ItemById", nullptr}}}})}, false,
       "Failed to add issue to project: GitHub's answer names no project item", 2, "I_kw1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bodies are counted from zero for each case, so requests recorded by the case before must
    // go first.
    gh_.stub().clear();
    graphql_answers(c.answers);
    // The project id holds a quote and a backslash. It must come back unchanged from the
    // variables, which would not hold if it were pasted unescaped into the query.
    const CommandAnswer a = call("add_issue_to_project", {{"issueNumber", 9}, {"projectId", "PVT_\"x\\"}});
    EXPECT_EQ(a.ok, c.ok) << a;
    // The message is wrapped as a JSON string so that one `value` column can hold either the
    // result or the error text.
    EXPECT_EQ(c.ok ? a.value : json(a.message()), c.value);
    const auto bodies = gh_.graphql_bodies();
    ASSERT_EQ(bodies.size(), c.requests);
    EXPECT_EQ(bodies[0]["variables"], (json{{"owner", "octo-org"}, {"name", "Hello-World"}, {"number", 9}}));
    // When a mutation was sent it is the last request, so `back()` finds it whether one or two
    // lookups came before.
    if (!c.content_id.empty()) {
      EXPECT_EQ(bodies.back()["variables"], (json{{"projectId", "PVT_\"x\\"}, {"contentId", c.content_id}}));
      EXPECT_TRUE(bodies.back()["query"].get<std::string>().starts_with("mutation"));
    }
  }
}

// The item and project ids are enough to remove an item, so a repository without an origin must
// do. The payload goes straight to `client_` because `call` would swap in the fixture's
// repository.
TEST_F(ProjectCommands, RemoveNeedsOnlyTheToken) {
  TempRepo no_remote;
  const json payload = {{"repoPath", no_remote.dir()}, {"projectId", "PVT_1"}, {"itemId", "PVTI_a"}};
  struct Case {
    json answer;
    CommandAnswer expected;
  };
  // The last row puts a bare string where an error object belongs, so there is no message to read
  // and the general text is expected.
  const std::vector<Case> cases = {
      {{{"data", {{"deleteProjectV2Item", {{"deletedItemId", "PVTI_a"}}}}}}, {true, {{"ok", true}}}},
      {{{"errors", {{{"message", "Could not resolve to a node"}}}}}, {false, "Could not resolve to a node"}},
      {{{"errors", {"odd"}}}, {false, "Unknown error"}},
  };
  for (const Case& c : cases) {
    gh_.stub().clear();
    graphql_answers({json_response(c.answer)});
    const CommandAnswer a = client_.call("remove_issue_from_project", payload);
    EXPECT_EQ(a.ok, c.expected.ok) << a;
    EXPECT_EQ(a.ok ? a.value : json(a.message()), c.expected.value);
    const auto bodies = gh_.graphql_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["variables"], (json{{"projectId", "PVT_1"}, {"itemId", "PVTI_a"}}));
  }
  // This hides the fixture's token until the test ends. The missing remote does not matter to this
  // command, but the missing token does.
  ScopedEnv no_token("GITHUB_TOKEN", "");
  EXPECT_EQ(client_.call("remove_issue_from_project", payload).message(), "GitHub token not configured");
}

TEST_F(ProjectCommands, LinkedPullRequestsFromTheTimeline) {
  // Cross references as GitHub lists them: from pull requests (one of them three times, one
  // without a state) and from an issue, whose source carries no pull-request fields.
  const json nodes = json::array({
      {{"willCloseTarget", true},
       {"source", {{"number", 21}, {"title", "Fix crash"}, {"state", "MERGED"}, {"url", "https://github.com/octo-org/Hello-World/pull/21"}, {"isDraft", false}}}},
      {{"willCloseTarget", false}, {"source", json::object()}},
      {{"willCloseTarget", false},
       {"source", {{"number", 21}, {"title", "Fix crash again"}, {"state", "OPEN"}, {"url", "u"}, {"isDraft", true}}}},
      {{"willCloseTarget", false}, {"source", {{"number", 30}, {"title", "Draft"}, {"isDraft", true}}}},
      {{"willCloseTarget", false}, {"source", nullptr}},
      {{"willCloseTarget", false}, {"source", {{"number", 21}, {"state", "CLOSED"}}}},
  });
  graphql_answers({json_response({{"data", {{"repository", {{"issue", {{"timelineItems", {{"nodes", nodes}}}}}}}}}})});
  const CommandAnswer a = call("list_linked_prs", {{"issueNumber", 5}});
  ASSERT_TRUE(a.ok) << a;
  // The first of the three entries for 21 wins, so its title and merged state stay despite the
  // later OPEN and CLOSED ones. Number 30 has neither state nor URL and gets `open` and an empty
  // string. The sources that are null or an empty object add no row.
  EXPECT_EQ(a.value, json::parse(R"([
    {"number":21,"title":"Fix crash","state":"merged","url":"https://github.com/octo-org/Hello-World/pull/21","isDraft":false},
    {"number":30,"title":"Draft","state":"open","url":"","isDraft":true}])"));
  const auto bodies = gh_.graphql_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["variables"], (json{{"owner", "octo-org"}, {"name", "Hello-World"}, {"number", 5}}));

  struct Failure {
    StubResponse answer;
    std::string message;
  };
  // An error reported by GraphQL is passed on as its bare message, or as a general text when it
  // has none. An HTTP failure gets the command's own prefix.
  const std::vector<Failure> failures = {
      {json_response({{"errors", {{{"message", "Could not resolve to an Issue with the number of 5."}}}}}),
       "Could not resolve to an Issue with the number of 5."},
      {json_response({{"errors", {json::object()}}}), "Unknown GraphQL error"},
      {StubResponse{401, {}, "{\"message\":\"Bad credentials\"}"},
       "GraphQL list linked PRs failed: GraphQL HTTP 401: Bad credentials"},
  };
  for (const Failure& f : failures) {
    graphql_answers({f.answer});
    const CommandAnswer failed = call("list_linked_prs", {{"issueNumber", 5}});
    EXPECT_FALSE(failed.ok) << failed;
    EXPECT_EQ(failed.message(), f.message);
  }
}

TEST_F(ProjectCommands, RepositoryAndTokenComeFirst) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"list_issue_project_data", {{"issueNumber", 1}}},
      {"add_issue_to_project", {{"issueNumber", 1}, {"projectId", "PVT_1"}}},
      {"list_linked_prs", {{"issueNumber", 1}}},
  };
  TempRepo no_remote;
  // The pair is copied here because the loop writes `repoPath` into the payload, and the second
  // loop needs the list as it was.
  for (auto [command, payload] : calls) {
    payload["repoPath"] = no_remote.dir();
    const CommandAnswer a = client_.call(command, payload);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_TRUE(a.message().starts_with("Failed to read remote URL for 'origin'")) << a;
  }
  // The second half uses the fixture's repository, whose origin is valid, so the token is the one
  // thing that can stop the call.
  ScopedEnv no_token("GITHUB_TOKEN", "");
  for (const auto& [command, payload] : calls) {
    EXPECT_EQ(call(command, payload).message(), "GitHub token not configured") << command;
  }
  // No step clears the record, so this covers both loops: neither a missing remote nor a missing
  // token lets a request out.
  EXPECT_TRUE(gh_.requests().empty());
}

}  // namespace projects_commands_test
}  // namespace
}  // namespace korvane::app::commands
