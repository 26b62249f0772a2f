// The issue conversation and picker commands against a loopback GitHub: REST lists answered
// with GitHub's published examples and followed through their Link pages, GraphQL pages
// chosen by the cursor variable, and every request recorded.

#include "app/commands/github/issue_meta.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
namespace issue_meta_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::DispatchOptions;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

constexpr const char* kRepoApi = "/repos/octocat/Hello-World";

using korvane::testing::json_response;

// `count` copies of the first element of a published list example, each with its own `key`.
json numbered(const char* example, int count, const char* key, bool numeric = false) {
  json out = json::array();
  for (int i = 0; i < count; ++i) {
    json item = github_example(example).at(0);
    item[key] = numeric ? json(i + 1) : json("item-" + std::to_string(i));
    out.push_back(std::move(item));
  }
  return out;
}

class IssueMetaCommands : public ::testing::Test {
 protected:
  IssueMetaCommands() {
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  }

  CommandAnswer call(const std::string& command, json payload = json::object(),
                     const DispatchOptions& options = {}) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload, options);
  }

  // Serves `items` in pages of 100 at `path`, the first page at the plain query and every
  // further one at the address its predecessor's Link header gives; page `failing` (from 1)
  // answers `failure` instead.
  void serve_pages(const std::string& path, json items, int failing = 0, int failure = 502) {
    const std::string base = gh_.base_url();
    gh_.stub().on("GET", path, [=](const RecordedRequest& r) {
      int page = 1;
      if (auto at = r.query.rfind("&page="); at != std::string::npos) page = std::stoi(r.query.substr(at + 6));
      if (page == failing) return json_response({{"message", "Server Error"}}, failure);
      const std::size_t from = static_cast<std::size_t>(page - 1) * 100;
      json slice = json::array();
      for (std::size_t i = from; i < items.size() && i < from + 100; ++i) slice.push_back(items[i]);
      StubResponse response = json_response(slice);
      if (from + 100 < items.size()) {
        const std::string first = r.query.substr(0, r.query.find("&page="));
        response.headers.push_back(
            {"Link", "<" + base + path + "?" + first + "&page=" + std::to_string(page + 1) +
                         ">; rel=\"next\", <" + base + path + "?" + first + "&page=9>; rel=\"last\""});
      }
      return response;
    });
  }

  std::vector<RecordedRequest> rest_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : gh_.requests()) {
      if (r.path != "/graphql") out.push_back(r);
    }
    return out;
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_issue_meta_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) { register_issue_meta_commands(r); }};
};

TEST_F(IssueMetaCommands, LabelsAreReadThroughEveryLinkPageInOrder) {
  serve_pages(std::string(kRepoApi) + "/labels", numbered("label-items", 250, "name"));
  const CommandAnswer a = call("list_repo_labels");
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 250u);
  for (std::size_t i = 0; i < 250; ++i) EXPECT_EQ(a.value[i]["name"], "item-" + std::to_string(i));
  const json& published = github_example("label-items").at(0);
  EXPECT_EQ(a.value[0], (json{{"name", "item-0"},
                              {"color", published["color"]},
                              {"description", published["description"]}}));
  const auto sent = rest_requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, std::string(kRepoApi) + "/labels?per_page=100");
  EXPECT_EQ(sent[1].target, std::string(kRepoApi) + "/labels?per_page=100&page=2");
  EXPECT_EQ(sent[2].target, std::string(kRepoApi) + "/labels?per_page=100&page=3");
}

TEST_F(IssueMetaCommands, CommentsAndOpenMilestonesMapGithubsAnswers) {
  serve_pages(std::string(kRepoApi) + "/issues/1347/comments", github_example("issue-comment-items"));
  serve_pages(std::string(kRepoApi) + "/milestones", github_example("milestone-items"));

  const CommandAnswer comments = call("list_issue_comments_for_issue", {{"issueNumber", 1347}});
  ASSERT_TRUE(comments.ok) << comments;
  const json& c = github_example("issue-comment-items").at(0);
  ASSERT_EQ(comments.value.size(), 1u);
  EXPECT_EQ(comments.value[0], (json{{"id", c["id"]},
                                     {"user", {{"login", c["user"]["login"]}, {"avatarUrl", c["user"]["avatar_url"]}}},
                                     {"body", c["body"]},
                                     {"createdAt", c["created_at"]},
                                     {"updatedAt", c["updated_at"]},
                                     {"htmlUrl", c["html_url"]}}));

  const CommandAnswer milestones = call("list_milestones");
  ASSERT_TRUE(milestones.ok) << milestones;
  const json& m = github_example("milestone-items").at(0);
  ASSERT_EQ(milestones.value.size(), 1u);
  EXPECT_EQ(milestones.value[0]["number"], m["number"]);
  EXPECT_EQ(milestones.value[0]["state"], m["state"]);
  EXPECT_EQ(milestones.value[0]["openIssues"], m["open_issues"]);
  EXPECT_EQ(milestones.value[0]["dueOn"], m["due_on"]);

  const auto sent = rest_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, std::string(kRepoApi) + "/issues/1347/comments?per_page=100");
  // Only open milestones are offered: the one request names no other state.
  EXPECT_EQ(sent[1].target, std::string(kRepoApi) + "/milestones?per_page=100&state=open");
}

TEST_F(IssueMetaCommands, AFailedLaterPageFailsTheWholeList) {
  struct Case {
    const char* command;
    std::string path;
    const char* example;
    const char* key;
    bool numeric;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"list_repo_labels", std::string(kRepoApi) + "/labels", "label-items", "name", false,
       "Failed to list labels: HTTP 502: Server Error"},
      {"list_milestones", std::string(kRepoApi) + "/milestones", "milestone-items", "number", true,
       "Failed to list milestones: HTTP 502: Server Error"},
      {"list_issue_comments_for_issue", std::string(kRepoApi) + "/issues/7/comments",
       "issue-comment-items", "id", true,
       "Failed to list issue comments: HTTP 502: Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    serve_pages(c.path, numbered(c.example, 250, c.key, c.numeric), /*failing=*/2);
    const CommandAnswer a = call(c.command, {{"issueNumber", 7}});
    EXPECT_FALSE(a.ok) << a;
    EXPECT_EQ(a.message(), c.message);
  }
  // The first page of each was read, the refused second ended it.
  EXPECT_EQ(rest_requests().size(), 6u);
}

TEST_F(IssueMetaCommands, AListAnsweredAsAnObjectIsAnError) {
  gh_.stub().on("GET", std::string(kRepoApi) + "/labels",
                json_response(json{{"name", "bug"}, {"color", "f29513"}}));
  const CommandAnswer a = call("list_repo_labels");
  EXPECT_FALSE(a.ok) << a;
  EXPECT_EQ(a.message(), "Failed to list labels: Failed to parse JSON: a page of the list is not an array");
}

TEST_F(IssueMetaCommands, CreateCommentPostsTheBodyUnchanged) {
  const std::string path = std::string(kRepoApi) + "/issues/42/comments";
  gh_.stub().on("POST", path, json_response(github_example("issue-comment"), 201));
  for (const std::string& body : {std::string(), std::string("Fixed in #12 \"really\"\n\\o/ ünïcode")}) {
    gh_.stub().clear();
    const CommandAnswer a = call("create_comment_on_issue", {{"issueNumber", 42}, {"body", body}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, nullptr);
    const auto sent = gh_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, path);
    EXPECT_EQ(json::parse(sent[0].body), (json{{"body", body}}));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer ghp_issue_meta_token");
  }

  gh_.stub().on("POST", path, json_response({{"message", "Issue is locked"}}, 403));
  const CommandAnswer refused = call("create_comment_on_issue", {{"issueNumber", 42}, {"body", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message(), "Failed to create comment: HTTP 403: Issue is locked");
}

json collaborator_node(int i) {
  return json{{"login", "user" + std::to_string(i)},
              {"avatarUrl", "https://avatars.example/u/" + std::to_string(i)},
              {"name", "User " + std::to_string(i)}};
}

json collaborator_page(std::vector<json> nodes, bool more, json cursor) {
  return json{{"data",
               {{"repository",
                 {{"collaborators",
                   {{"pageInfo", {{"hasNextPage", more}, {"endCursor", std::move(cursor)}}},
                    {"nodes", std::move(nodes)}}}}}}}};
}

TEST_F(IssueMetaCommands, CollaboratorsFollowGraphqlCursorsWithTheNamesAsVariables) {
  // 250 people over three pages; page one also holds the odd nodes GitHub can return.
  gh_.stub().on("POST", "/graphql", [](const RecordedRequest& r) {
    const json body = json::parse(r.body);
    const json cursor = body["variables"]["cursor"];
    std::vector<json> nodes;
    if (cursor.is_null()) {
      for (int i = 0; i < 97; ++i) nodes.push_back(collaborator_node(i));
      nodes.push_back({{"login", "empty-name"}, {"avatarUrl", "a"}, {"name", ""}});
      nodes.push_back({{"login", "null-name"}, {"avatarUrl", "b"}, {"name", nullptr}});
      nodes.push_back({{"login", "no-avatar"}, {"name", "Gone"}});
      return json_response(collaborator_page(nodes, true, "c1"));
    }
    const int from = cursor == "c1" ? 100 : 200;
    for (int i = from; i < std::min(from + 100, 250); ++i) nodes.push_back(collaborator_node(i));
    return json_response(collaborator_page(nodes, from == 100, from == 100 ? json("c2") : json(nullptr)));
  });
  const CommandAnswer a = call("list_collaborators");
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 249u);  // the node without an avatar is left out
  EXPECT_EQ(a.value[0], (json{{"login", "user0"}, {"avatarUrl", "https://avatars.example/u/0"}, {"name", "User 0"}}));
  EXPECT_EQ(a.value[97], (json{{"login", "empty-name"}, {"avatarUrl", "a"}, {"name", nullptr}}));
  EXPECT_EQ(a.value[98]["name"], nullptr);
  EXPECT_EQ(a.value[248]["login"], "user249");

  const auto bodies = gh_.graphql_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["variables"], (json{{"owner", "octocat"}, {"name", "Hello-World"}, {"cursor", nullptr}}));
  EXPECT_EQ(bodies[1]["variables"]["cursor"], "c1");
  EXPECT_EQ(bodies[2]["variables"]["cursor"], "c2");
  EXPECT_EQ(bodies[0]["query"].get<std::string>().find("octocat"), std::string::npos);
  EXPECT_TRUE(rest_requests().empty());
}

TEST_F(IssueMetaCommands, CollaboratorsFallBackToRestWhenAnyGraphqlPageFails) {
  const json rest_people = github_example("collaborator-items");
  const json rest_expected = json::array(
      {{{"login", rest_people[0]["login"]}, {"avatarUrl", rest_people[0]["avatar_url"]}, {"name", nullptr}}});
  const json full_page = [] {
    std::vector<json> nodes;
    for (int i = 0; i < 100; ++i) nodes.push_back(collaborator_node(i));
    return json(nodes);
  }();
  struct Case {
    const char* name;
    // The answer to the GraphQL page whose cursor is given (null: the first).
    std::function<StubResponse(const json& cursor)> graphql;
    int rest_status;
    json expected;
  };
  const std::vector<Case> cases = {
      {"errors array", [](const json&) { return json_response({{"errors", {{{"message", "Resource not accessible"}}}}}); },
       200, rest_expected},
      {"third page refused",
       [&](const json& cursor) {
         if (cursor == "c2") return json_response({{"message", "boom"}}, 502);
         return json_response(collaborator_page(full_page, true, cursor.is_null() ? "c1" : "c2"));
       },
       200, rest_expected},
      {"no collaborators member", [](const json&) { return json_response({{"data", {{"repository", nullptr}}}}); },
       200, rest_expected},
      {"GraphQL and REST both refused",
       [](const json&) { return json_response({{"errors", {{{"message", "no"}}}}}); }, 403, json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gh_.stub().clear();
    gh_.stub().on("POST", "/graphql", [&](const RecordedRequest& r) {
      return c.graphql(json::parse(r.body)["variables"]["cursor"]);
    });
    gh_.stub().on("GET", std::string(kRepoApi) + "/collaborators",
                  c.rest_status == 200 ? json_response(rest_people)
                                       : json_response({{"message", "Must have push access"}}, c.rest_status));
    const CommandAnswer a = call("list_collaborators");
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, c.expected);
    const auto rest = rest_requests();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].target, std::string(kRepoApi) + "/collaborators?per_page=100");
  }
}

TEST_F(IssueMetaCommands, CollaboratorsStopWhenAFurtherPageHasNoCursor) {
  gh_.stub().on("POST", "/graphql",
                json_response(collaborator_page({collaborator_node(1)}, true, nullptr)));
  const CommandAnswer a = call("list_collaborators");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value.size(), 1u);
  EXPECT_EQ(gh_.graphql_bodies().size(), 1u);
}

// GraphQL pages of about 4 MB that never end: the read stops at the list's budget, drops
// what it read and takes the REST list.
TEST_F(IssueMetaCommands, CollaboratorsTakeTheRestListWhenGraphqlPagesPassTheListBudget) {
  constexpr int kServed = 80;  // an end all the same, for a read without a budget
  std::vector<json> nodes;
  for (int i = 0; i < 100; ++i) {
    json node = collaborator_node(i);
    node["name"] = std::string(40'000, 'n');
    nodes.push_back(std::move(node));
  }
  // Written out once: the pages differ only in their cursor.
  const std::string nodes_text = json(nodes).dump();
  gh_.stub().on("POST", "/graphql", [&](const RecordedRequest& r) {
    const json cursor = json::parse(r.body)["variables"]["cursor"];
    const int n = cursor.is_null() ? 1 : std::stoi(cursor.get<std::string>()) + 1;
    const json info = {{"hasNextPage", n < kServed}, {"endCursor", std::to_string(n)}};
    return StubResponse{200, {},
                        R"({"data":{"repository":{"collaborators":{"pageInfo":)" + info.dump() +
                            R"(,"nodes":)" + nodes_text + "}}}}"};
  });
  const json rest_people = github_example("collaborator-items");
  gh_.stub().on("GET", std::string(kRepoApi) + "/collaborators", json_response(rest_people));
  // About 130 MB go through the loopback stub: under the sanitizers on a small, busy machine
  // that takes minutes, and the time limit is only there to end a read that never would.
  const CommandAnswer a = call("list_collaborators", json::object(),
                               DispatchOptions{.timeout = std::chrono::seconds(600)});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::array({{{"login", rest_people[0]["login"]},
                                   {"avatarUrl", rest_people[0]["avatar_url"]},
                                   {"name", nullptr}}}));
  // Thirty-three pages of about 3.8 MB fit the budget; the next ended the read.
  EXPECT_EQ(gh_.graphql_bodies().size(), 34u);
  EXPECT_EQ(rest_requests().size(), 1u);
}

// GraphQL pages that come back to a cursor already read (the page bound is the same shared
// count, tested with the list reads): what they gave is never the answer, since it is not
// the whole list; the REST list is.
TEST_F(IssueMetaCommands, CollaboratorsTakeTheRestListWhenGraphqlCursorsRepeat) {
  const json rest_people = github_example("collaborator-items");
  gh_.stub().on("GET", std::string(kRepoApi) + "/collaborators", json_response(rest_people));
  const json rest_expected = json::array(
      {{{"login", rest_people[0]["login"]}, {"avatarUrl", rest_people[0]["avatar_url"]}, {"name", nullptr}}});
  // Page one names c1, every later page c2: the fourth page would be the third again.
  gh_.stub().on("POST", "/graphql", [&](const RecordedRequest& r) {
    const json cursor = json::parse(r.body)["variables"]["cursor"];
    return json_response(collaborator_page({collaborator_node(0)}, true, cursor.is_null() ? "c1" : "c2"));
  });
  const CommandAnswer a = call("list_collaborators");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, rest_expected);
  EXPECT_EQ(gh_.graphql_bodies().size(), 3u);
  EXPECT_EQ(rest_requests().size(), 1u);
}

// A REST list that cannot be read whole is an error, like one GitHub cannot be reached
// for; only GitHub's refusal (people without push access) leaves the picker empty.
TEST_F(IssueMetaCommands, CollaboratorsReportARestListThatCannotBeRead) {
  gh_.stub().on("POST", "/graphql", json_response({{"errors", {{{"message", "no"}}}}}));
  const std::string path = std::string(kRepoApi) + "/collaborators";
  const std::string base = gh_.base_url();
  gh_.stub().on("GET", path, [&](const RecordedRequest&) {
    return StubResponse{200, {{"Link", "<" + base + path + "?page=2>; rel=\"next\""}}, "[]"};
  });
  CommandAnswer a = call("list_collaborators");
  EXPECT_FALSE(a.ok) << a;
  EXPECT_EQ(a.message(), "Failed to list collaborators: GitHub's next-page links repeat a page; the list was not read");

  gh_.stub().on("GET", path, json_response({{"login", "octocat"}}));
  a = call("list_collaborators");
  EXPECT_FALSE(a.ok) << a;
  EXPECT_EQ(a.message(), "Failed to list collaborators: Failed to parse JSON: a page of the list is not an array");
}

TEST_F(IssueMetaCommands, CollaboratorsReportAGithubOutOfReach) {
  // Both roads failed without an answer: an empty picker would pass for "nobody".
  ScopedEnv down("KORVANE_GITHUB_API_URL", "http://127.0.0.1:1");
  const CommandAnswer a = call("list_collaborators");
  EXPECT_FALSE(a.ok) << a;
  EXPECT_TRUE(a.message().starts_with("Failed to list collaborators: REST request failed: ")) << a;
}

TEST_F(IssueMetaCommands, EveryCommandNeedsARemoteAndAToken) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"list_issue_comments_for_issue", {{"issueNumber", 1}}},
      {"create_comment_on_issue", {{"issueNumber", 1}, {"body", "hi"}}},
      {"list_repo_labels", json::object()},
      {"list_milestones", json::object()},
      {"list_collaborators", json::object()},
  };
  {
    ScopedEnv no_token("GITHUB_TOKEN", "");
    for (const auto& [command, payload] : calls) {
      EXPECT_EQ(call(command, payload).message(), "GitHub token not configured") << command;
    }
  }
  TempRepo bare;
  for (auto [command, payload] : calls) {
    payload["repoPath"] = bare.dir();
    const CommandAnswer a = client_.call(command, payload);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_TRUE(a.message().starts_with("Failed to read remote URL for 'origin'")) << a;
  }
  EXPECT_TRUE(gh_.requests().empty());
}

}  // namespace issue_meta_commands_test
}  // namespace
}  // namespace korvane::app::commands
