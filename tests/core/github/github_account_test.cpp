// The SSH keys of the token's owner: the one account read the commands do not cover.

#include "core/github/github_account.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"

namespace korvane::github {
namespace {
namespace github_account_test {

using nlohmann::json;
using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using StubResponse = korvane::testing::Response;

// The function runs first with no usable token, then once per row against a single stubbed route,
// so the success, parse and HTTP failure paths all pass through the same call.
TEST(GithubSshKeys, ListsWhatGithubSendsWithItsOwnParseWording) {
  GithubStandin gh;
  {
    // This inner scope must close before the next ScopedEnv sets a real token. Inside it the call
    // has to fail before anything is sent, which the empty request list shows.
    ScopedEnv none("GITHUB_TOKEN", "");
    EXPECT_EQ(list_github_ssh_keys("").error().message, "GitHub token not configured");
    EXPECT_TRUE(gh.requests().empty());
  }
  ScopedEnv token("GITHUB_TOKEN", "ghp_keys");
  const json keys = korvane::testing::github_example("key-items");
  ASSERT_TRUE(keys.is_array());
  struct Case {
    StubResponse response;
    bool ok;
    json value;  // the list, or the error text (a prefix for the parse failure)
  };
  // Valid JSON that is not an array, such as the single object in the third row, gives an empty
  // list and no error. Only text that does not parse is a parse failure.
  const std::vector<Case> cases = {
      {{200, {}, keys.dump()}, true, keys},
      {{200, {}, "[]"}, true, json::array()},
      {{200, {}, R"({"key":"x"})"}, true, json::array()},
      {{200, {}, "nope"}, false, "JSON parse error: "},
      {{500, {}, R"({"message":"boom"})"}, false, "HTTP 500: boom"},
  };
  for (const auto& row : cases) {
    gh.stub().on("GET", "/user/keys", row.response);
    const auto got = list_github_ssh_keys("");
    ASSERT_EQ(got.has_value(), row.ok) << row.response.body;
    if (row.ok) {
      EXPECT_EQ(json(*got), row.value);
    } else {
      EXPECT_TRUE(got.error().message.starts_with(row.value.get<std::string>())) << got.error().message;
    }
  }
  // An empty directory is passed throughout, so the token in this header can only have come from
  // the environment.
  EXPECT_EQ(gh.requests().back().header("Authorization"), "Bearer ghp_keys");
}

}  // namespace github_account_test
}  // namespace
}  // namespace korvane::github
