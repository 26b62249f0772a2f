// GitHub answers that are well-formed JSON but not what the commands expect: a string of
// tens of megabytes where a title goes, a text where a number goes, an object where a list
// goes, null where a field is required. Each command answers a record or a clean error, and
// the same registry answers a normal request afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/actions.hpp"
#include "app/commands/github/github.hpp"
#include "app/commands/github/pull_requests.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/published_examples.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace hostile_answers_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::json_response;
using korvane::testing::openapi_example;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;

const std::string kRepo = "/repos/octocat/Hello-World";

// One command and how its answer is built around a single record.
struct Reader {
  const char* command;
  json args;
  std::string path;
  json record;                          // a real record as GitHub sends it
  std::function<json(json)> wrap;       // the answer around one record
  const char* text_field;               // a string the command carries into its answer
  const char* number_field;             // a number it reads
  const char* list_field;               // where a list is expected ("" = the answer itself)
};

json first_of(const json& list) { return list.is_array() && !list.empty() ? list[0] : json(); }

class GithubHostileAnswers : public ::testing::Test {
 protected:
  GithubHostileAnswers() {
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
    repo_.commit("README", "base\n");
  }

  CommandAnswer call(const Reader& r) {
    json payload = r.args;
    payload["repoPath"] = repo_.dir();
    return client_.call(r.command, payload);
  }

  std::vector<Reader> readers() const {
    const auto as_list = [](json rec) { return json::array({std::move(rec)}); };
    const auto as_runs = [](json rec) {
      return json{{"total_count", 1}, {"workflow_runs", json::array({std::move(rec)})}};
    };
    return {
        {"list_github_orgs", json::object(), "/user/orgs",
         first_of(github_example("organization-simple-items")), as_list, "login", "id", ""},
        {"list_prs", json::object(), kRepo + "/pulls",
         first_of(openapi_example("pull-request-simple-items")), as_list, "title", "number", ""},
        {"get_pr", json{{"prNumber", 1347}}, kRepo + "/pulls/1347",
         openapi_example("pull-request"), [](json rec) { return rec; }, "title", "number",
         "labels"},
        {"get_workflow_runs", json::object(), kRepo + "/actions/runs",
         github_example("workflow-run"), as_runs, "name", "id", "workflow_runs"},
    };
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_hostile_answers_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) {
    commands::register_github_commands(r);
    commands::register_pull_requests_commands(r);
    commands::register_actions_commands(r);
  }};
};

TEST_F(GithubHostileAnswers, OddShapesAnswerARecordOrACleanErrorAndTheNextCallWorks) {
  // Far beyond any real title, still under the cap on a whole answer: read, not refused.
  const std::string huge(8u << 20, 'T');  // built once, shared by every row
  for (const Reader& r : readers()) {
    SCOPED_TRACE(r.command);
    ASSERT_TRUE(r.record.is_object());
    const auto with = [&](const char* field, json value) {
      json rec = r.record;
      rec[field] = std::move(value);
      return r.wrap(std::move(rec));
    };
    const auto list_replaced = [&](json value) {
      json body = r.wrap(r.record);
      if (std::string(r.list_field).empty()) return value;
      body[r.list_field] = std::move(value);
      return body;
    };
    struct Shape {
      const char* what;
      json body;
    };
    const std::vector<Shape> shapes = {
        {"a huge text", with(r.text_field, huge)},
        {"a text for a number", with(r.number_field, "12abc")},
        {"a negative number", with(r.number_field, -1)},
        {"a fraction", with(r.number_field, 1.5)},
        {"null for a number", with(r.number_field, nullptr)},
        {"an object for a text", with(r.text_field, json{{"x", 1}})},
        {"an array for a text", with(r.text_field, json::array({1, 2}))},
        {"an object for a list", list_replaced(json{{"x", 1}})},
        {"a text for a list", list_replaced("list")},
        {"null for the whole answer", json(nullptr)},
        {"a bare number", json(7)},
    };
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.what);
      gh_.stub().on("GET", r.path, json_response(shape.body));
      const CommandAnswer a = call(r);
      if (a.ok) {
        EXPECT_TRUE(a.value.is_array() || a.value.is_object()) << a.value.dump().substr(0, 300);
      } else {
        EXPECT_FALSE(a.code().empty());
        EXPECT_FALSE(a.message().empty());
        // An error names the failure; it never carries the answer's megabytes along.
        EXPECT_LT(a.message().size(), 4096u);
      }
    }
    // The same registry still serves a real answer.
    gh_.stub().on("GET", r.path, json_response(r.wrap(r.record)));
    const CommandAnswer fine = call(r);
    EXPECT_TRUE(fine.ok) << fine;
  }
}

}  // namespace hostile_answers_test
}  // namespace
}  // namespace korvane::app
