// Notifications and the repository's event feed through the registry, against the GitHub
// stand-in answering with GitHub's published examples.

#include "app/commands/github/github_activity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace github_activity_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

constexpr const char* kToken = "ghp_activity_test_token";
const std::string kRepo = "/repos/octocat/Hello-World";

class ActivityCommands : public ::testing::Test {
 protected:
  ActivityCommands() {
    // The remote has no ".git" ending here, and the requests must still go to octocat/Hello-World.
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World"});
  }

  // Adds the fixture's repository to a copy of the payload, replacing a repoPath that is already
  // there. Tests with another repository call client_ directly.
  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  // Only the activity commands are registered. As the last member it is destroyed first, before
  // the repository and the server it uses.
  CommandClient client_{[](Registry& r, RepoPool&) { register_github_activity_commands(r); }};
};

TEST_F(ActivityCommands, EachCommandSendsExactlyItsRequest) {
  gh_.stub().on("GET", kRepo + "/notifications", StubResponse{200, {}, "[]"});
  gh_.stub().on("PUT", kRepo + "/notifications", StubResponse{205, {}, ""});
  gh_.stub().on("PATCH", "/notifications/threads/42", StubResponse{205, {}, ""});
  gh_.stub().on("GET", kRepo + "/events", StubResponse{200, {}, "[]"});
  struct Case {
    std::string command;
    json payload;
    std::string method;
    // The target includes the query string, unlike the path used to register answers, so page
    // sizes and flags are checked too.
    std::string target;
    std::string body;
  };
  // The two list_repo_events rows show the default of 30 a page and a caller's own size. Marking
  // one thread sends no body, while marking all sends an empty JSON object.
  const std::vector<Case> cases = {
      {"list_notifications", json::object(), "GET", kRepo + "/notifications?all=true&per_page=50", ""},
      {"mark_notification_read", {{"threadId", "42"}}, "PATCH", "/notifications/threads/42", ""},
      {"mark_all_notifications_read", json::object(), "PUT", kRepo + "/notifications", "{}"},
      {"list_repo_events", json::object(), "GET", kRepo + "/events?per_page=30", ""},
      {"list_repo_events", {{"perPage", 5}}, "GET", kRepo + "/events?per_page=5", ""},
  };
  for (const auto& row : cases) {
    // The answers registered above survive this, so each row starts with an empty record and must
    // add exactly one request.
    gh_.stub().clear();
    const auto a = call(row.command, row.payload);
    ASSERT_TRUE(a.ok) << row.command << " " << a;
    const auto requests = gh_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, row.method) << row.command;
    EXPECT_EQ(r.target, row.target) << row.command;
    EXPECT_EQ(r.body, row.body) << row.command;
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(r.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(r.header("X-GitHub-Api-Version"), "2022-11-28");
    // Content-Type is checked only for the row with a body; the others make no claim about it.
    if (!row.body.empty()) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
  }
}

TEST_F(ActivityCommands, NotificationsMapGithubsThreads) {
  const json threads = github_example("thread-items");
  gh_.stub().on("GET", kRepo + "/notifications", StubResponse{200, {}, threads.dump()});
  const auto a = call("list_notifications", json::object());
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), threads.size());
  // Nested fields of the subject, the repository and its owner are flattened into one object. The
  // subject URL stays an API address, while the repository URL is the web page.
  EXPECT_EQ(a.value[0],
            json::parse(R"({"id":"1","unread":true,"reason":"subscribed",
              "updatedAt":"2014-11-07T22:01:45Z","subjectTitle":"Greetings","subjectType":"Issue",
              "subjectUrl":"https://api.github.com/repos/octokit/octokit.rb/issues/123",
              "repoFullName":"octocat/Hello-World","repoHtmlUrl":"https://github.com/octocat/Hello-World",
              "repoOwnerAvatarUrl":"https://github.com/images/error/octocat_happy.gif"})"));

  struct Case {
    StubResponse response;
    bool ok;
    json value;           // the answer
    // A prefix is enough where the rest is the JSON parser's own wording, which this test does not
    // fix.
    std::string message;  // or the error (a prefix when it ends in ": ")
  };
  // A thread with only an id is still listed: unread becomes false, and the subject and avatar
  // URLs become null. Valid JSON that is not an array is an error even with status 200, and a 503
  // without a body leaves just the status in the message.
  const std::vector<Case> cases = {
      {{200, {}, "[]"}, true, json::array(), ""},
      {{200, {}, R"({"message":"not a list"})"}, false, nullptr,
       "Failed to fetch notifications: Failed to parse JSON: a page of the list is not an array"},
      {{200, {}, R"([{"id":"7"}])"}, true,
       json::parse(R"([{"id":"7","unread":false,"reason":"","updatedAt":"","subjectTitle":"",
         "subjectType":"","subjectUrl":null,"repoFullName":"","repoHtmlUrl":"","repoOwnerAvatarUrl":null}])"),
       ""},
      {{401, {}, R"({"message":"Bad credentials"})"}, false, nullptr,
       "Failed to fetch notifications: HTTP 401: Bad credentials"},
      {{503, {}, ""}, false, nullptr, "Failed to fetch notifications: HTTP 503"},
      {{200, {}, "<html>"}, false, nullptr, "Failed to parse notifications: "},
  };
  for (const auto& row : cases) {
    gh_.stub().on("GET", kRepo + "/notifications", row.response);
    const auto b = call("list_notifications", json::object());
    ASSERT_EQ(b.ok, row.ok) << b;
    if (row.ok) {
      EXPECT_EQ(b.value, row.value);
    } else if (row.message.ends_with(": ")) {
      EXPECT_TRUE(b.message().starts_with(row.message)) << b.message();
    } else {
      EXPECT_EQ(b.message(), row.message);
    }
  }
}

TEST_F(ActivityCommands, MarkingAnswersAndThreadIdsThatAreNotDigits) {
  // Carries a documentation link as well, to show that only GitHub's message reaches the user.
  const std::string not_found = R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest"})";
  struct Case {
    std::string command;
    std::string method;
    std::string path;
    StubResponse response;
    std::string message;  // empty: success, null
  };
  // Marking all is done on 202 as well as 205. The 403 row has a plain-text body, which is then
  // used as the message.
  const std::vector<Case> cases = {
      {"mark_notification_read", "PATCH", "/notifications/threads/42", {205, {}, ""}, ""},
      {"mark_notification_read", "PATCH", "/notifications/threads/42", {404, {}, not_found},
       "Failed to mark notification as read: HTTP 404: Not Found"},
      {"mark_all_notifications_read", "PUT", kRepo + "/notifications", {202, {}, R"({"message":"queued"})"}, ""},
      {"mark_all_notifications_read", "PUT", kRepo + "/notifications", {205, {}, ""}, ""},
      {"mark_all_notifications_read", "PUT", kRepo + "/notifications", {403, {}, "Forbidden"},
       "Failed to mark all as read: HTTP 403: Forbidden"},
  };
  for (const auto& row : cases) {
    gh_.stub().on(row.method, row.path, row.response);
    // The thread id goes along with every row; mark_all_notifications_read ignores the argument it
    // does not need.
    const auto a = call(row.command, {{"threadId", "42"}});
    EXPECT_EQ(a.ok, row.message.empty()) << row.command << " " << a;
    // Turning both outcomes into JSON lets one comparison cover them: null for success, the
    // message for a failure.
    EXPECT_EQ(a.ok ? json(nullptr) : json(a.message()),
              row.message.empty() ? json(nullptr) : json(row.message));
  }

  // Only the token is needed: a repository without a GitHub remote still marks a thread.
  TempRepo no_remote;
  gh_.stub().on("PATCH", "/notifications/threads/42", StubResponse{205, {}, ""});
  // Thread addresses do not contain a repository, so no GitHub remote has to be resolved for this
  // command.
  EXPECT_TRUE(client_.call("mark_notification_read", {{"repoPath", no_remote.dir()}, {"threadId", "42"}}).ok);

  // Drops the requests of the rows above, so the check at the end counts only those the bad ids
  // might send.
  gh_.stub().clear();
  // The id becomes part of the request path. "../../user" or "1/subscription" would reach another
  // resource, "1?x=y" and "1#x" would cut the path short, and "%31" is an encoded "1", so only
  // plain digits are let through.
  for (const std::string id : {"", "../../user", "1/subscription", "1?x=y", "1#x", "%31", " 1", "-1"}) {
    const auto a = call("mark_notification_read", {{"threadId", id}});
    EXPECT_FALSE(a.ok) << id;
    EXPECT_TRUE(a.message().starts_with("Failed to mark notification as read: Invalid notification thread id"))
        << a.message();
  }
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(ActivityCommands, EventsMapGithubsFeedAndAnUnchangedFeedComesFromTheCache) {
  const json events = github_example("repo-events-items");
  // A weak tag: its W/ prefix belongs to the value and has to come back unchanged in
  // If-None-Match.
  gh_.on_conditional_get(kRepo + "/events", events, "W/\"feed-1\"");
  const auto first = call("list_repo_events", json::object());
  const auto second = call("list_repo_events", json::object());
  ASSERT_TRUE(first.ok && second.ok) << first << second;
  EXPECT_EQ(first.value, second.value);
  ASSERT_EQ(first.value.size(), events.size());
  // GitHub's type is renamed to eventType and the actor is flattened, while the payload is passed
  // on untouched because its shape depends on the event.
  EXPECT_EQ(first.value[0],
            json({{"id", "22249084964"},
                  {"eventType", "PushEvent"},
                  {"actorLogin", "octocat"},
                  {"actorAvatarUrl", "https://avatars.githubusercontent.com/u/583231?v=4"},
                  {"createdAt", "2022-06-09T12:47:28Z"},
                  {"payload", events[0]["payload"]},
                  {"repoName", "octocat/Hello-World"}}));
  const auto requests = gh_.requests();
  // The second call still goes to GitHub, now with the tag; the cache supplies the content, not
  // the decision that it is current.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("If-None-Match"));
  EXPECT_EQ(requests[1].header("If-None-Match"), "W/\"feed-1\"");

  // The actor is a string here and not an object, which must give blank actor fields instead of an
  // error. This call and the next two each use a page size of their own, so their addresses differ
  // from the feed cached above.
  gh_.stub().on("GET", kRepo + "/events", StubResponse{200, {}, R"([{"type":"WatchEvent","actor":"ghost"}])"});
  EXPECT_EQ(call("list_repo_events", {{"perPage", 3}}).value,
            json::parse(R"([{"id":"","eventType":"WatchEvent","actorLogin":"","actorAvatarUrl":"",
              "createdAt":"","payload":null,"repoName":""}])"));
  gh_.stub().on("GET", kRepo + "/events", StubResponse{200, {}, R"({"not":"a list"})"});
  EXPECT_EQ(call("list_repo_events", {{"perPage", 1}}).message(),
            "Failed to fetch repo events: Failed to parse JSON: a page of the list is not an array");
  gh_.stub().on("GET", kRepo + "/events", StubResponse{500, {}, ""});
  EXPECT_EQ(call("list_repo_events", {{"perPage", 2}}).message(),
            "Failed to fetch repo events: HTTP 500");

  // The page size is an unsigned 8-bit number, 0 to 255. 256 is one too many and -1 is below the
  // range; both are refused while reading the arguments, before a request is made.
  gh_.stub().clear();
  EXPECT_EQ(call("list_repo_events", {{"perPage", 256}}).message(),
            "invalid args `perPage` for command `list_repo_events`: invalid value: integer `256`, "
            "expected u8");
  EXPECT_EQ(call("list_repo_events", {{"perPage", -1}}).message(),
            "invalid args `perPage` for command `list_repo_events`: invalid value: integer `-1`, "
            "expected u8");
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(ActivityCommands, NothingIsSentWithoutAToken) {
  // Replaces the fixture's token for the length of this test.
  ScopedEnv no_token("GITHUB_TOKEN", "");
  for (const std::string command : {"list_notifications", "mark_notification_read",
                                    "mark_all_notifications_read", "list_repo_events"}) {
    // The thread id is given to all four commands so that mark_notification_read does not fail on
    // a missing argument before it gets to the token.
    const auto a = call(command, {{"threadId", "1"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.message(), "GitHub token not configured") << command;
  }
  EXPECT_TRUE(gh_.requests().empty());
}

}  // namespace github_activity_commands_test
}  // namespace
}  // namespace korvane::app::commands
