// The environment commands through the registry: the health check against loopback service
// stand-ins, the git identity, SSH keys with stand-in tools, the SSH test and the openers.

#include "app/commands/setup/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/git/git.hpp"
#include "core/platform/ssh_keys.hpp"
#include "core/worktree/lfs.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/no_identity.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace environment_commands_test {

namespace fs = std::filesystem;
using nlohmann::json;
using korvane::testing::CommandClient;
using korvane::testing::GithubStandin;
using korvane::testing::HttpStub;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::WithoutGitIdentity;
using korvane::testing::closed_port;
using korvane::testing::dispatch_and_wait_raw;
using korvane::testing::read_text;
using korvane::testing::write_text;
using StubResponse = korvane::testing::Response;

CommandClient client() {
  return CommandClient([](Registry& r, RepoPool&) { register_environment_commands(r); });
}

json internal(const std::string& message) { return json{{"code", "INTERNAL"}, {"message", message}}; }

fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "korvane-env-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A private HOME, and a directory of stand-in tools first on PATH.
class WithTools : public ::testing::Test {
 protected:
  WithTools()
      : root_(make_temp_dir()),
        home_env_("HOME", (root_ / "home").string()),
        path_env_("PATH", (root_ / "bin").string() + ":" + std::getenv("PATH")) {
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "bin");
  }
  ~WithTools() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void tool(const std::string& name, const std::string& body) {
    write_text(root_ / "bin" / name, "#!/bin/sh\nR='" + root_.string() + "'\n" + body);
    fs::permissions(root_ / "bin" / name, fs::perms::owner_all);
  }

  fs::path root_;
  ScopedEnv home_env_;
  ScopedEnv path_env_;
  CommandClient client_ = client();
};

// ---- Health ----------------------------------------------------------------------------

class Health : public ::testing::Test {
 protected:
  Health() { (void)git::git_binary(); }
  GithubStandin github_;
  HttpStub anthropic_;
  ScopedEnv anthropic_base_{"KORVANE_ANTHROPIC_BASE_URL", anthropic_.base_url().c_str()};
  CommandClient client_ = client();

  json tools_part() const {
    const auto lfs = lfs::is_lfs_installed();
    std::string git_version = read_git_version();
    return json{{"git", {{"installed", true}, {"version", git_version}}},
                {"lfs", {{"installed", lfs.has_value()}, {"version", lfs ? json(*lfs) : json(nullptr)}}}};
  }
  static std::string read_git_version() {
    const auto out = git::output(".", git::Command{"version"});
    std::string v = out ? *out : "";
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v.substr(std::string("git version ").size());
  }
};

TEST_F(Health, WithoutCredentialsNothingIsAskedAndTheToolsAreReported) {
  ScopedEnv no_token("GITHUB_TOKEN", nullptr);
  ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
  const auto a = client_.call("health_check", json::object());
  ASSERT_TRUE(a.ok) << a;
  json want = tools_part();
  want["github"] = {{"configured", false}, {"valid", nullptr}};
  want["anthropic"] = {{"configured", false}, {"valid", nullptr}};
  EXPECT_EQ(a.value, want);
  EXPECT_TRUE(github_.requests().empty());
  EXPECT_TRUE(anthropic_.requests().empty());
}

TEST_F(Health, TheServicesJudgeTheCredentialsAndAnUnreachableOneIsUnknown) {
  ScopedEnv token("GITHUB_TOKEN", "ghp_health");
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-health");
  struct Case {
    const char* what;
    std::optional<int> github_status;  // none: GitHub unreachable
    int anthropic_status;
    json github_valid;
    json anthropic_valid;
  };
  const std::vector<Case> cases = {
      {"both accepted", 200, 200, true, true},
      {"token refused", 401, 200, false, true},
      {"key refused", 200, 401, true, false},
      {"GitHub down", std::nullopt, 200, nullptr, true},
      {"a server fault says nothing about the key", 200, 503, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    github_.stub().clear();
    anthropic_.clear();
    std::optional<ScopedEnv> down;
    if (c.github_status) {
      github_.stub().on("GET", "/user", {*c.github_status, {}, R"({"login":"octocat"})"});
    } else {
      down.emplace("KORVANE_GITHUB_API_URL", "http://127.0.0.1:" + std::to_string(closed_port()));
    }
    anthropic_.on("GET", "/v1/models", {c.anthropic_status, {}, R"({"data":[]})"});
    const auto a = client_.call("health_check", json::object());
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["github"], (json{{"configured", true}, {"valid", c.github_valid}}));
    EXPECT_EQ(a.value["anthropic"], (json{{"configured", true}, {"valid", c.anthropic_valid}}));
  }
  const auto sent = github_.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().path, "/user");
  EXPECT_EQ(sent.back().header("Authorization"), "Bearer ghp_health");
  // The GitHub client's own headers, as on every other GitHub request.
  EXPECT_EQ(sent.back().header("User-Agent"), "korvane");
  EXPECT_EQ(sent.back().header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(sent.back().header("X-GitHub-Api-Version"), "2022-11-28");
  const auto asked = anthropic_.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().header("x-api-key"), "sk-ant-health");
  EXPECT_EQ(asked.back().header("anthropic-version"), "2023-06-01");
}

// ---- Identity --------------------------------------------------------------------------

TEST(IdentityCommands, AnswerTheIdentityInItsOwnKeyOrderAndRefuseARepositoryScopeWithoutOne) {
  WithoutGitIdentity none;
  TempRepo repo;
  const auto c = client();

  auto a = c.call("set_git_identity", {{"name", "Gil Global"}, {"email", "gil@example.com"}, {"scope", "global"}});
  ASSERT_TRUE(a.ok) << a;
  a = c.call("set_git_identity", {{"repoPath", repo.dir()}, {"name", "Rae Repo"}, {"scope", "repository"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"name", "Rae Repo"}, {"email", "gil@example.com"}, {"nameSource", "repo"},
                           {"emailSource", "global"}}));

  Registry registry;
  register_environment_commands(registry);
  const auto text = dispatch_and_wait_raw(registry, "get_git_identity", json{{"repoPath", repo.dir()}}.dump());
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(text.text,
            R"({"name":"Rae Repo","email":"gil@example.com","nameSource":"repo","emailSource":"global"})");
  a = c.call("get_git_identity", json::object());
  EXPECT_EQ(a.value, (json{{"name", "Gil Global"}, {"email", "gil@example.com"}, {"nameSource", "global"},
                           {"emailSource", "global"}}));

  for (const json& args : {json{{"name", "Eve"}, {"scope", "local"}},
                           json{{"repoPath", nullptr}, {"name", "Eve"}, {"scope", "repository"}},
                           json{{"repoPath", "."}, {"email", "eve@example.com"}, {"scope", "x"}}}) {
    SCOPED_TRACE(args.dump());
    a = c.call("set_git_identity", args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value, internal("A repository is needed to set the identity for a repository"));
  }
}

// ---- SSH keys ---------------------------------------------------------------------------

TEST_F(WithTools, SshKeyCommandsListGenerateAndAddWithoutEverShowingThePassphrase) {
  tool("ssh-add",
       "printf '%s\\n' \"$@\" >> \"$R/add.argv\"\n"
       "[ \"$1\" = -l ] && { echo 'The agent has no identities.'; exit 1; }\n"
       "exit 0\n");
  tool("ssh-keygen",
       "if [ \"$1\" = -l ]; then echo \"256 SHA256:new me@example.com (ED25519)\"; exit 0; fi\n"
       "printf '%s\\n' \"$@\" > \"$R/keygen.argv\"\n"
       "env > \"$R/keygen.env\"\n"
       "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && f=\"$2\"; shift; done\n"
       "echo private > \"$f\"; echo 'ssh-ed25519 AAAAnew me@example.com' > \"$f.pub\"\n");
  ScopedEnv no_token("GITHUB_TOKEN", nullptr);

  auto a = client_.call("list_ssh_keys", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, json::array()) << "an empty agent lists no key";

  Registry registry;
  register_environment_commands(registry);
  const auto made = dispatch_and_wait_raw(
      registry, "generate_ssh_key",
      json{{"keyType", "ed25519"}, {"email", "me@example.com"}, {"passphrase", "hunter2 secret"},
           {"addToAgent", false}}
          .dump());
  ASSERT_TRUE(made.ok) << made.text;
  const std::string key_path = (root_ / "home" / ".ssh" / "id_ed25519_korvane").string();
  EXPECT_EQ(made.text, R"({"filename":"id_ed25519_korvane","path":)" + json(key_path).dump() +
                           R"(,"keyType":"ED25519","fingerprint":"SHA256:new","bits":256,"inAgent":false,)"
                           R"("onGithub":null,"comment":"me@example.com","publicKey":"ssh-ed25519 AAAAnew me@example.com"})");
  const std::string argv = read_text(root_ / "keygen.argv");
  EXPECT_EQ(argv.find("hunter2"), std::string::npos) << argv;
  EXPECT_EQ(argv, "-t\ned25519\n-C\nme@example.com\n-f\n" + key_path + "\n");
  const std::string env = read_text(root_ / "keygen.env");
  EXPECT_NE(env.find("SSH_ASKPASS=" + ssh_keys::own_executable() + "\n"), std::string::npos);
  EXPECT_NE(env.find("SSH_ASKPASS_REQUIRE=force\n"), std::string::npos);

  a = client_.call("generate_ssh_key", {{"keyType", "ed25519"}, {"email", "me@example.com"},
                                        {"filename", "../outside"}, {"addToAgent", false}});
  EXPECT_EQ(a.value, internal("Invalid key file name: ../outside"));

  a = client_.call("add_ssh_key_to_agent", {{"keyPath", "-D"}});
  EXPECT_EQ(a.value, internal("Key path must be absolute: -D"));
  a = client_.call("add_ssh_key_to_agent", {{"keyPath", key_path}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(read_text(root_ / "add.argv"), "-l\n--\n" + key_path + "\n");
}

TEST(SshKeyCommands, RegisteringAKeyWithGithub) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_keys");
  const auto c = client();
  const json args = {{"publicKey", "ssh-ed25519 AAAAnew"}, {"title", "laptop"}};
  gh.stub().on("POST", "/user/keys", {201, {}, korvane::testing::github_example("key").dump()});
  auto a = c.call("add_ssh_key_to_github", args);
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(gh.requests().back().body, R"({"key":"ssh-ed25519 AAAAnew","title":"laptop"})");
  EXPECT_EQ(gh.requests().back().header("Authorization"), "Bearer ghp_keys");

  gh.stub().on("POST", "/user/keys", {422, {}, R"({"message":"Validation Failed"})"});
  a = c.call("add_ssh_key_to_github", args);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "This key is already registered on GitHub");
  gh.stub().on("POST", "/user/keys", {401, {}, R"({"message":"Bad credentials"})"});
  a = c.call("add_ssh_key_to_github", args);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "HTTP 401: Bad credentials");

  gh.stub().on("GET", "/user/keys", {200, {}, korvane::testing::github_example("key-items").dump()});
  a = c.call("list_github_ssh_keys", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, korvane::testing::github_example("key-items"));
}

// ---- SSH test and openers -----------------------------------------------------------------

TEST_F(WithTools, SshTestAnswersTheUserOrSshsOwnWords) {
  write_text(root_ / "said", "Hi ann! You've successfully authenticated.\n");
  tool("ssh", "cat \"$R/said\" >&2\nexit 1\n");
  auto a = client_.call("test_ssh_github", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, "ann");
  write_text(root_ / "said", "git@github.com: Permission denied (publickey).\n");
  a = client_.call("test_ssh_github", json::object());
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.message(), "git@github.com: Permission denied (publickey).");
}

TEST_F(WithTools, OpenersRefuseWhatIsNotAnExistingFolder) {
  tool("xdg-open", "exit 0\n");
  tool("x-terminal-emulator", "exit 0\n");
  const std::string missing = (root_ / "missing").string();
  for (const char* command : {"open_in_finder", "open_in_terminal"}) {
    SCOPED_TRACE(command);
    auto a = client_.call(command, {{"path", missing}});
    EXPECT_EQ(a.value, internal("Folder not found: " + missing));
    a = client_.call(command, {{"path", root_.string()}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, nullptr);
  }
}

}  // namespace environment_commands_test
}  // namespace
}  // namespace korvane::app::commands
