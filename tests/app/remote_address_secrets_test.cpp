// A remote address may carry a password or token ("https://user:token@host/…"). Every command
// that answers an address, or fails quoting one, shows it masked, and so does the debug log;
// an address edited from its masked form keeps the credentials it stood for.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/debug.hpp"
#include "tests/app/all_commands.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace remote_address_secrets_test {

using korvane::testing::all_commands;
using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kSecret = "ghp_SECRETinremote0004";

class RemoteAddressSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    debug::set_dev(false);
    debug::set_enabled(true);
    (void)debug::clear_log(false);
    repo_.commit("a.txt", "a\n", "init");
    repo_.tag("v1");
    repo_.git({"remote", "add", "origin", address("127.0.0.1:1/x.git")});
    repo_.git({"config", "branch.main.remote", "origin"});
    repo_.git({"config", "branch.main.merge", "refs/heads/main"});
  }
  void TearDown() override { debug::set_enabled(false); }

  static std::string address(const std::string& host_and_path) {
    return std::string("https://user:") + kSecret + "@" + host_and_path;
  }

  CommandAnswer call(const std::string& command, json args) {
    args["repoPath"] = repo_.dir();
    return dispatch_and_wait(all_commands(), command, args, {.timeout = 60s});
  }

  std::string stored_url() { return repo_.git({"config", "--get", "remote.origin.url"}); }

  TempRepo repo_;
};

TEST_F(RemoteAddressSecrets, NoAnswerNorTheDebugLogCarriesTheCredentials) {
  // A submodule declared with a token in its address.
  repo_.write(".gitmodules", std::string("[submodule \"sub\"]\n\tpath = sub\n\turl = ") +
                                 address("127.0.0.1:1/sub.git") + "\n");
  repo_.git({"update-index", "--add", "--cacheinfo", "160000," + repo_.head() + ",sub"});

  struct Row {
    std::string command;
    json args;
    bool ok;  // answers (true) or fails quoting the address (false)
  };
  const std::vector<Row> rows = {
      {"get_remote_url", {{"name", "origin"}}, true},
      {"get_remotes", json::object(), true},
      {"list_submodules", json::object(), true},
      {"get_repo_settings", json::object(), false},  // not a GitHub address
      {"fetch_remote", json::object(), false},
      {"push_branch", {{"branch", "main"}}, false},
      {"push_current_branch", json::object(), false},
      {"push_tag", {{"name", "v1"}}, false},
      {"pull_current_branch", json::object(), false},
      {"pull_remote_into_current", {{"remote", "origin"}, {"remoteBranch", "main"}}, false},
      {"ls_remote_refs", {{"url", address("127.0.0.1:1/x.git")}}, false},
      {"validate_git_url", {{"url", address("127.0.0.1:1/x.git")}}, false},
      {"add_submodule", {{"url", address("127.0.0.1:1/other.git")}, {"path", "other"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const CommandAnswer a = call(row.command, row.args);
    EXPECT_EQ(a.ok, row.ok) << a;
    EXPECT_EQ(a.value.dump().find(kSecret), std::string::npos) << a;
  }
  // Masked, not dropped: the page still tells the host and that credentials are there.
  EXPECT_EQ(call("get_remote_url", {{"name", "origin"}}).value, "https://***@127.0.0.1:1/x.git");
  EXPECT_EQ(call("list_submodules", json::object()).value["submodules"][0]["url"],
            "https://***@127.0.0.1:1/sub.git");

  const std::string log = read_text(debug::log_file_path(false));
  EXPECT_NE(log.find("git push"), std::string::npos) << "the failures were logged: " << log;
  EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
}

TEST_F(RemoteAddressSecrets, AnAddressEditedFromItsMaskedFormKeepsItsCredentials) {
  const std::string shown = call("get_remote_url", {{"name", "origin"}}).value.get<std::string>();
  ASSERT_EQ(shown.find(kSecret), std::string::npos) << shown;

  // Saved unchanged, or with another path (a renamed repository): the token stays.
  CommandAnswer a = call("set_remote_url", {{"name", "origin"}, {"url", shown}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(stored_url(), address("127.0.0.1:1/x.git"));
  a = call("set_remote_url", {{"name", "origin"}, {"url", "https://***@127.0.0.1:1/renamed.git"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, "Remote origin URL updated");
  EXPECT_EQ(stored_url(), address("127.0.0.1:1/renamed.git"));

  // The mask pointed at another host would hand it the token: refused, nothing changes.
  a = call("set_remote_url", {{"name", "origin"}, {"url", "https://***@elsewhere.example/x.git"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "INTERNAL") << a;
  EXPECT_NE(a.message().find("hidden credentials"), std::string::npos) << a;
  EXPECT_EQ(stored_url(), address("127.0.0.1:1/renamed.git"));

  // Credentials typed anew replace the old ones.
  a = call("set_remote_url", {{"name", "origin"}, {"url", "https://bob:fresh@127.0.0.1:1/x.git"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(stored_url(), "https://bob:fresh@127.0.0.1:1/x.git");
}

}  // namespace remote_address_secrets_test
}  // namespace
}  // namespace korvane::app
