// Branch protection and renaming on GitHub through the registry, against the GitHub
// stand-in: the request each sends for ordinary and hostile branch names, the record built
// from GitHub's published protection answer, and which answers read as "not protected".

#include "app/commands/github/github_branches.hpp"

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
namespace github_branches_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::github_scenario;
using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

constexpr const char* kToken = "ghp_branches_test_token";
// Ends in a slash, so a test appends the encoded branch name and then "/protection" or "/rename".
// The owner and name have to match the remote the fixture adds, because the commands derive the
// path from that remote.
const std::string kBranches = "/repos/octocat/Hello-World/branches/";

class BranchCommands : public ::testing::Test {
 protected:
  BranchCommands() {
    repo_.git({"remote", "add", "origin", "git@github.com:octocat/Hello-World.git"});
  }

  // Takes the payload by value, so adding repoPath leaves the caller's object alone. Any repoPath
  // already in the payload is overwritten; a test that needs another repository has to use client_
  // directly.
  CommandAnswer call(const std::string& command, json payload) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  GithubStandin gh_;
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  CommandClient client_{[](Registry& r, RepoPool&) { register_github_branches_commands(r); }};
};

TEST_F(BranchCommands, ProtectionIsBuiltFromGithubsAnswer) {
  gh_.stub().on("GET", kBranches + "master/protection",
                StubResponse{200, {}, github_example("branch-protection").dump()});
  const auto a = call("get_branch_protection", {{"branch", "master"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json({{"protected", true},
                           {"requiredStatusChecks", {"continuous-integration/travis-ci"}},
                           {"enforceAdmins", true}}));
  // The count comes first because the lines below index into the list; it also shows that one read
  // is enough to build the whole record.
  const auto requests = gh_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kBranches + "master/protection");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(requests[0].header("X-GitHub-Api-Version"), "2022-11-28");

  struct Case {
    StubResponse response;
    json expected;
  };
  // Fields of the wrong type fall back instead of failing the command. Of ["ci/a",7,null,"ci/b"]
  // only the two strings stay; "enabled":"yes" is not a boolean, so enforceAdmins is false;
  // contexts given as a plain string yields an empty list. A 204 with no body still means
  // protected, since the status alone decides that.
  const std::vector<Case> cases = {
      {{200, {}, R"({"required_status_checks":{"contexts":["ci/a",7,null,"ci/b"]}})"},
       {{"protected", true}, {"requiredStatusChecks", {"ci/a", "ci/b"}}, {"enforceAdmins", false}}},
      {{200, {}, R"({"enforce_admins":{"enabled":"yes"},"required_status_checks":{"contexts":"ci"}})"},
       {{"protected", true}, {"requiredStatusChecks", json::array()}, {"enforceAdmins", false}}},
      {{204, {}, ""},
       {{"protected", true}, {"requiredStatusChecks", json::array()}, {"enforceAdmins", false}}},
  };
  for (const auto& row : cases) {
    gh_.stub().on("GET", kBranches + "main/protection", row.response);
    const auto b = call("get_branch_protection", {{"branch", "main"}});
    ASSERT_TRUE(b.ok) << b;
    EXPECT_EQ(b.value, row.expected) << row.response.body;
  }
}

TEST_F(BranchCommands, OnlyANotFoundAnswerReadsAsUnprotected) {
  // GitHub's own recorded answer for a branch without protection.
  json not_protected;
  for (const auto& exchange : github_scenario("branch-protection")) {
    if (exchange["status"] == 404) not_protected = exchange["response"];
  }
  // Guards the search above: without a recorded 404 the value would still be null, and the first
  // row below would send the text "null" instead of GitHub's answer.
  ASSERT_TRUE(not_protected.is_object());
  struct Case {
    StubResponse response;
    bool ok;
    std::string code;
    std::string message;  // of the error; a prefix for the parser's complaint
  };
  // The status decides, not the text: a 404 gives null with or without a body. 401 is the one
  // failure here with code AUTH_ERROR. The message ends with GitHub's own text if the body has
  // one; an HTML body gives the status's standard phrase (502: Bad Gateway), and an empty body
  // gives nothing after the number. A 200 that does not parse is an error too, never
  // "unprotected".
  const std::vector<Case> cases = {
      {{404, {}, not_protected.dump()}, true, "", ""},
      {{404, {}, ""}, true, "", ""},
      {{401, {}, R"({"message":"Bad credentials"})"}, false, "AUTH_ERROR",
       "Failed to get branch protection: HTTP 401: Bad credentials"},
      {{403, {}, R"({"message":"Resource not accessible by integration"})"}, false, "INTERNAL",
       "Failed to get branch protection: HTTP 403: Resource not accessible by integration"},
      {{500, {}, ""}, false, "INTERNAL", "Failed to get branch protection: HTTP 500"},
      {{502, {}, "<html>bad gateway</html>"}, false, "INTERNAL",
       "Failed to get branch protection: HTTP 502: Bad Gateway"},
      {{200, {}, "<html>"}, false, "INTERNAL",
       "Failed to get branch protection: Failed to parse JSON: "},
  };
  for (const auto& row : cases) {
    gh_.stub().on("GET", kBranches + "main/protection", row.response);
    const auto a = call("get_branch_protection", {{"branch", "main"}});
    ASSERT_EQ(a.ok, row.ok) << row.response.status << " " << a;
    if (row.ok) {
      EXPECT_TRUE(a.value.is_null()) << a;
    } else {
      EXPECT_EQ(a.code(), row.code) << a;
      EXPECT_TRUE(a.message().starts_with(row.message)) << a.message();
      // Only the parser row ends in ": ", where the parser's own wording follows. The other rows
      // must match in full, so extra text after the expected message fails the test.
      if (!row.message.ends_with(": ")) {
        EXPECT_EQ(a.message(), row.message);
      }
    }
  }
  // No answer at all is a failure too, not an unprotected branch.
  ScopedEnv nowhere("KORVANE_GITHUB_API_URL",
                    ("http://127.0.0.1:" + std::to_string(korvane::testing::closed_port())).c_str());
  // The client was built before the address changed, so this works only while the command looks
  // the address up at call time.
  const auto unreachable = call("get_branch_protection", {{"branch", "main"}});
  EXPECT_FALSE(unreachable.ok);
  EXPECT_TRUE(unreachable.message().starts_with("Failed to get branch protection: REST GET failed: "))
      << unreachable.message();
}

TEST_F(BranchCommands, BranchNamesStayOneSegmentOfTheirOwnPath) {
  // Only feature/x gets a rule, and only for the protection read. For the other names the answers
  // are not checked, just the requests that were sent.
  gh_.stub().on("GET", kBranches + "feature%2Fx/protection",
                StubResponse{200, {}, github_example("branch-protection").dump()});
  struct Case {
    std::string branch;
    std::string segment;
  };
  // The percent sign itself is encoded, so "%2e%2e" goes out as "%252e%252e" and decodes back to
  // the literal name, not to "..". In "../../user" the dots stay as they are; encoding the slashes
  // is what keeps it one segment.
  const std::vector<Case> cases = {
      {"feature/x", "feature%2Fx"},
      {"release/2.0/rc", "release%2F2.0%2Frc"},
      {"a#b", "a%23b"},
      {"a?b=c", "a%3Fb%3Dc"},
      {"with space", "with%20space"},
      {"%2e%2e", "%252e%252e"},
      {"../../user", "..%2F..%2Fuser"},
  };
  for (const auto& row : cases) {
    gh_.stub().clear();
    const auto protection = call("get_branch_protection", {{"branch", row.branch}});
    const auto rename =
        call("rename_github_branch", {{"oldName", row.branch}, {"newName", row.branch + "-2"}});
    // Index 0 is the protection read and index 1 the rename, because the two calls run one after
    // the other.
    const auto requests = gh_.requests();
    ASSERT_EQ(requests.size(), 2u) << row.branch;
    EXPECT_EQ(requests[0].target, kBranches + row.segment + "/protection") << row.branch;
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, kBranches + row.segment + "/rename") << row.branch;
    // The new name travels in the JSON body, so it keeps its slashes and spaces: "feature/x-2" is
    // sent as it is, while the old name in the path is encoded.
    EXPECT_EQ(json::parse(requests[1].body), json({{"new_name", row.branch + "-2"}}));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    if (row.branch == "feature/x") {
      // A branch with a slash still works.
      ASSERT_TRUE(protection.ok) << protection;
      EXPECT_EQ(protection.value["enforceAdmins"], true);
    }
  }
  // "." and ".." cannot be a segment at all: refused before anything is sent.
  gh_.stub().clear();
  // Percent-encoding leaves dots unchanged, so it could not stop these two names from being
  // resolved as path steps.
  for (const std::string name : {"..", "."}) {
    EXPECT_FALSE(call("get_branch_protection", {{"branch", name}}).ok);
    EXPECT_FALSE(call("rename_github_branch", {{"oldName", name}, {"newName", "x"}}).ok);
  }
  EXPECT_TRUE(gh_.requests().empty());
}

TEST_F(BranchCommands, RenameAnswers) {
  const std::string path = kBranches + "master/rename";
  struct Case {
    StubResponse response;
    bool ok;
    std::string message;
  };
  // Success answers null whatever the body holds, even an empty one. Unlike the protection read, a
  // 404 is an error here. For 422 the code of the entry in "errors" is added after the message; a
  // message that is not text, such as 42, turns into "Unknown error".
  const std::vector<Case> cases = {
      {{201, {}, github_example("branch-with-protection").dump()}, true, ""},
      {{200, {}, ""}, true, ""},
      {{422, {}, R"({"message":"Validation Failed","errors":[{"code":"invalid"}]})"}, false,
       "Failed to rename branch: HTTP 422: Validation Failed: invalid"},
      {{403, {}, R"({"message":"Must have admin rights to Repository."})"}, false,
       "Failed to rename branch: HTTP 403: Must have admin rights to Repository."},
      {{404, {}, "<html>nope</html>"}, false, "Failed to rename branch: HTTP 404: Not Found"},
      {{500, {}, R"({"message":42})"}, false,
       "Failed to rename branch: HTTP 500: Unknown error"},
  };
  for (const auto& row : cases) {
    gh_.stub().on("POST", path, row.response);
    const auto a = call("rename_github_branch", {{"oldName", "master"}, {"newName", "main"}});
    EXPECT_EQ(a.ok, row.ok) << a;
    if (row.ok) {
      EXPECT_TRUE(a.value.is_null());
    } else {
      EXPECT_EQ(a.message(), row.message);
    }
  }
}

TEST_F(BranchCommands, NothingIsSentWithoutATokenOrAGithubRemote) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"get_branch_protection", {{"branch", "main"}}},
      {"rename_github_branch", {{"oldName", "main"}, {"newName", "trunk"}}},
  };
  {
    // An empty token counts as none. The inner block ends its scope, so the fixture's token is
    // back for the loop below, which has to get as far as the remote.
    ScopedEnv no_token("GITHUB_TOKEN", "");
    for (const auto& [command, payload] : calls) {
      const auto a = call(command, payload);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.message(), "GitHub token not configured") << command;
    }
  }
  TempRepo no_remote;
  for (const auto& [command, payload] : calls) {
    // Copies the payload to set its own repoPath; the fixture's call() would put the repository
    // with a remote back in.
    json p = payload;
    p["repoPath"] = no_remote.dir();
    const auto a = client_.call(command, p);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.message().starts_with("Failed to read remote URL for 'origin': ")) << a.message();
  }
  EXPECT_TRUE(gh_.requests().empty());
}

}  // namespace github_branches_commands_test
}  // namespace
}  // namespace korvane::app::commands
