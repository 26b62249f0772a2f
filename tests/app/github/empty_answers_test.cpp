// GitHub changes whose answer says nothing the caller needs: GitHub may accept them with 202
// or 204 and no body at all (or a body that is not JSON). Each is done when GitHub says 2xx,
// and still fails when it refuses; a merge it accepted never reads as one that did not happen.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/issue_meta.hpp"
#include "app/commands/github/pr_changes.hpp"
#include "app/commands/github/pr_conversation.hpp"
#include "core/github/issue_assign.hpp"
#include "core/github/pr_changes.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/published_examples.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace empty_answers_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::GithubStandin;
using korvane::testing::json_response;
using korvane::testing::openapi_example;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

const std::string kRepo = "/repos/octocat/Hello-World";

class EmptyAnswers : public ::testing::Test {
 protected:
  EmptyAnswers() {
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
    gh_.stub().on("GET", "/user", json_response(openapi_example("private-user")));
  }

  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // A change as the user starts it: a command, or the core step another command runs
  // (assigning the token's owner while making a branch from an issue, moving a stacked pull
  // request's base), as a command answer.
  struct Change {
    const char* name;
    const char* method;
    std::string path;
    std::function<CommandAnswer()> run;
  };

  static CommandAnswer answer_of(const Expected<void, ServiceError>& done) {
    return done ? CommandAnswer{true, nullptr} : CommandAnswer{false, json{{"message", done.error().message}}};
  }

  std::vector<Change> changes() {
    const auto command = [this](const char* name, json args) {
      return [this, name, args] { return call(name, args); };
    };
    return {
        {"create_comment_on_issue", "POST", kRepo + "/issues/5/comments",
         command("create_comment_on_issue", {{"issueNumber", 5}, {"body", "hi"}})},
        {"create_issue_comment", "POST", kRepo + "/issues/3/comments",
         command("create_issue_comment", {{"prNumber", 3}, {"body", "hi"}})},
        {"reply_to_review_comment", "POST", kRepo + "/pulls/3/comments/77/replies",
         command("reply_to_review_comment", {{"prNumber", 3}, {"commentId", 77}, {"body", "hi"}})},
        {"update_pr_body", "PATCH", kRepo + "/pulls/1347",
         command("update_pr_body", {{"prNumber", 1347}, {"body", "text"}})},
        {"request_reviewers", "POST", kRepo + "/pulls/1347/requested_reviewers",
         command("request_reviewers", {{"prNumber", 1347}, {"reviewers", {"octocat"}}})},
        {"assigning the token's owner", "POST", kRepo + "/issues/42/assignees",
         [this] { return answer_of(issues::assign_to_token_owner(repo_.dir(), 42)); }},
        {"moving a pull request's base", "PATCH", kRepo + "/pulls/1347",
         [this] { return answer_of(pr_changes::update_pr_base(repo_.dir(), 1347, "main")); }},
    };
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_empty_answers_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) {
    commands::register_issue_meta_commands(r);
    commands::register_pr_changes_commands(r);
    commands::register_pr_conversation_commands(r);
  }};
};

TEST_F(EmptyAnswers, AChangeAcceptedWithoutABodyIsDoneAndARefusalStillFails) {
  const std::vector<StubResponse> accepted = {
      {202, {}, ""}, {204, {}, ""}, {201, {}, ""}, {200, {}, ""}, {202, {}, "accepted"}};
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    for (const StubResponse& answer : accepted) {
      SCOPED_TRACE(std::to_string(answer.status) + " \"" + answer.body + "\"");
      gh_.stub().clear();
      gh_.stub().on(change.method, change.path, answer);
      EXPECT_EQ(change.run(), (CommandAnswer{true, nullptr}));
      bool sent = false;
      for (const auto& r : gh_.requests()) sent = sent || (r.method == change.method && r.path == change.path);
      EXPECT_TRUE(sent);
    }
    gh_.stub().on(change.method, change.path, json_response({{"message", "Validation Failed"}}, 422));
    const CommandAnswer refused = change.run();
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message().find("HTTP 422: Validation Failed"), std::string::npos) << refused;
  }
}

// A merge GitHub accepted (2xx) is a merge, whatever the body says of it; a second merge
// would be the user's next step otherwise.
TEST_F(EmptyAnswers, AMergeAcceptedWithoutAReadableBodyIsAMerge) {
  gh_.stub().on("GET", kRepo + "/pulls/1347", json_response(openapi_example("pull-request")));
  for (const StubResponse& answer : {StubResponse{200, {}, ""}, StubResponse{204, {}, ""},
                                     StubResponse{200, {}, "merged"}, StubResponse{200, {}, "{}"}}) {
    SCOPED_TRACE(std::to_string(answer.status) + " \"" + answer.body + "\"");
    gh_.stub().on("PUT", kRepo + "/pulls/1347/merge", answer);
    const CommandAnswer a = call("merge_pr", {{"prNumber", 1347}, {"method", "merge"}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["mergeResult"]["merged"], true);
    EXPECT_EQ(a.value["pr"]["number"], 1347);
  }
  // GitHub's own word, when it gives one, is kept.
  gh_.stub().on("PUT", kRepo + "/pulls/1347/merge",
                json_response({{"merged", false}, {"message", "Head branch was modified"}}));
  const CommandAnswer a = call("merge_pr", {{"prNumber", 1347}, {"method", "merge"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["mergeResult"]["merged"], false);
  EXPECT_EQ(a.value["mergeResult"]["message"], "Head branch was modified");
}

// GitHub said yes to a new pull request but its answer does not say which one: an error
// that says so, never pull request #0 without an address.
TEST_F(EmptyAnswers, APullRequestAnswerWithoutNumberOrAddressIsAnError) {
  repo_.commit("a.txt", "1").branch("feature/x").checkout("feature/x");
  json no_number = openapi_example("pull-request");
  no_number.erase("number");
  json no_address = openapi_example("pull-request");
  no_address.erase("html_url");
  for (const StubResponse& answer : {StubResponse{201, {}, ""}, json_response(json::object(), 201),
                                     json_response(no_number, 201), json_response(no_address, 201)}) {
    SCOPED_TRACE(answer.body.substr(0, 40));
    gh_.stub().on("POST", kRepo + "/pulls", answer);
    const CommandAnswer a =
        call("create_pr", {{"title", "T"}, {"body", ""}, {"base", "main"}, {"draft", false}});
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.message(),
              "GitHub opened the pull request but its answer names no number or address; look for it on GitHub");
  }
}

}  // namespace empty_answers_test
}  // namespace
}  // namespace korvane::app
