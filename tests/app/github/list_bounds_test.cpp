// Every GitHub list that is read page by page, against pages that never end or that hold
// more than a list may: the command fails, saying why, instead of answering the part it
// read or an empty list that would pass for "there is nothing".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/github.hpp"
#include "app/commands/github/github_releases.hpp"
#include "app/commands/github/issue_meta.hpp"
#include "app/commands/github/issues.hpp"
#include "core/github/github_client.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace list_bounds_test {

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

class ListBounds : public ::testing::Test {
 protected:
  ListBounds() { repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"}); }

  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // The page number a request asks for (1 without one).
  static int page_of(const RecordedRequest& r) {
    const auto at = r.query.rfind("&page=");
    return at == std::string::npos ? 1 : std::stoi(r.query.substr(at + 6));
  }
  // A page of `items` linking to page `next` of the same path (none when 0).
  StubResponse page(const std::string& path, const std::string& items, int next) const {
    StubResponse r{200, {{"Content-Type", "application/json"}}, items};
    if (next > 0) {
      r.headers.push_back({"Link", "<" + gh_.base_url() + path + "?per_page=100&page=" +
                                       std::to_string(next) + ">; rel=\"next\""});
    }
    return r;
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", "ghp_list_bounds_token"};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) {
    commands::register_github_commands(r);
    commands::register_github_releases_commands(r);
    commands::register_issues_commands(r);
    commands::register_issue_meta_commands(r);
  }};
};

TEST_F(ListBounds, EveryPagedListThatReachesABoundFailsAndSaysWhy) {
  struct List {
    const char* command;
    json args;
    std::string path;
    std::string context;  // what the command's failure starts with
  };
  const std::vector<List> lists = {
      {"list_github_orgs", json::object(), "/user/orgs", ""},
      {"list_releases", json::object(), kRepo + "/releases", "Failed to fetch releases: "},
      {"list_issues", json::object(), kRepo + "/issues", "Failed to list issues: "},
      {"list_issue_comments_for_issue", {{"issueNumber", 7}}, kRepo + "/issues/7/comments",
       "Failed to list issue comments: "},
      {"list_repo_labels", json::object(), kRepo + "/labels", "Failed to list labels: "},
      {"list_milestones", json::object(), kRepo + "/milestones", "Failed to list milestones: "},
      // GraphQL refuses, so the REST list answers; past its bound it is no empty picker.
      {"list_collaborators", json::object(), kRepo + "/collaborators", "Failed to list collaborators: "},
  };
  std::string many = "[{}";
  for (int i = 1; i < 10'000; ++i) many += ",{}";
  many += "]";
  struct Bound {
    const char* name;
    std::string message;
    // The answer to page n of a list at `path`.
    std::function<StubResponse(const std::string& path, int n)> serve;
  };
  const std::vector<Bound> bounds = {
      {"a next link back to a page already read",
       "GitHub's next-page links repeat a page; the list was not read",
       [&](const std::string& path, int) { return page(path, "[{}]", 2); }},
      {"more items than a list may hold",
       "The list has more than " + std::to_string(github::kMaxListItems) + " items; it was not read",
       [&](const std::string& path, int n) { return page(path, many, n < 40 ? n + 1 : 0); }},
  };
  gh_.stub().on("POST", "/graphql", json_response({{"errors", {{{"message", "Resource not accessible"}}}}}));
  for (const List& list : lists) {
    SCOPED_TRACE(list.command);
    for (const Bound& bound : bounds) {
      SCOPED_TRACE(bound.name);
      gh_.stub().on("GET", list.path, [&](const RecordedRequest& r) { return bound.serve(list.path, page_of(r)); });
      const CommandAnswer a = call(list.command, list.args);
      ASSERT_FALSE(a.ok) << a.value.dump().substr(0, 200);
      EXPECT_EQ(a.message(), list.context + bound.message);
    }
  }
}

}  // namespace list_bounds_test
}  // namespace
}  // namespace korvane::app
