#include "app/commands/settings/config.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/home.hpp"
#include "core/settings/config.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace config_commands_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::closed_port;
using korvane::testing::mode_of;
using korvane::testing::read_text;
using korvane::testing::write_text;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::Unregistered;
using korvane::testing::dispatch_and_wait;
using korvane::testing::HeaderList;
using korvane::testing::HttpStub;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

using Answer = korvane::testing::CommandAnswer;

Answer ok(json value) { return {true, std::move(value)}; }
Answer rejected(json value) { return {false, std::move(value)}; }
Answer error(const char* code, const std::string& message) {
  return rejected(json{{"code", code}, {"message", message}});
}

// Every test starts without global files and with both services on one loopback stub.
class ConfigCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    commands::register_config_commands(registry_);
    fs::remove_all(data_dir());
  }
  void TearDown() override { fs::remove_all(data_dir()); }

  static fs::path home() { return *home_dir(); }
  static fs::path data_dir() { return home() / ".korvane"; }
  static fs::path global_rc() { return data_dir() / "korvanerc"; }
  static fs::path global_creds() { return data_dir() / "credentials"; }
  // A directory outside any work tree.
  static std::string plain_dir() {
    const fs::path dir = home() / "plain";
    fs::create_directories(dir);
    return dir.string();
  }

  Answer call(const std::string& command, const json& args) {
    const auto a = dispatch_and_wait(registry_, command, args,
                                     {.timeout = 30s, .unregistered = Unregistered::Fail});
    return a;
  }

  Answer validate(const std::string& key, const std::string& value) {
    return call("validate_credential", {{"key", key}, {"value", value}});
  }

  Registry registry_;
  HttpStub stub_;
  ScopedEnv github_url_{"KORVANE_GITHUB_API_URL", stub_.base_url().c_str()};
  ScopedEnv anthropic_url_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
};

TEST_F(ConfigCommands, ListingsShowEachLayerWithTheHigherOneWinningAndCredentialsMasked) {
  TempRepo repo;
  const std::string repo_rc = (repo.path() / ".korvanerc").string();
  const std::string repo_env = (repo.path() / ".korvane.env").string();
  write_text(global_rc(), R"({"defaultRemote": "upstream", "prBaseBranch": "develop",
                              "customThing": 7})");
  write_text(global_creds(), R"({"githubAccessToken": "ghp_global5678", "prBaseBranch": "dev2"})");
  write_text(repo_rc, R"({"defaultRemote": "fork", "testCommand": ["make", "test"]})");
  write_text(repo_env, R"({"anthropicApiKey": "sk-ant-repo-9999", "defaultRemote": "envfork"})");

  EXPECT_EQ(call("get_config_list", {{"repoPath", repo.dir()}}),
            ok(json::parse(R"([
      {"key": "anthropicApiKey", "source": ")" + repo_env + R"(", "value": "••••9999"},
      {"key": "customThing", "source": "~/.korvane/korvanerc", "value": 7},
      {"key": "defaultRemote", "source": ")" + repo_env + R"(", "value": "envfork"},
      {"key": "githubAccessToken", "source": "~/.korvane/credentials", "value": "••••5678"},
      {"key": "prBaseBranch", "source": "~/.korvane/credentials", "value": "dev2"},
      {"key": "protectedBranches", "source": "default", "value": ["main", "master", "develop"]},
      {"key": "testCommand", "source": ")" + repo_rc + R"(", "value": ["make", "test"]}
    ])")));
  // Outside a work tree the repository files take no part, even when they lie there.
  const std::string outside = plain_dir();
  write_text(fs::path(outside) / ".korvanerc", R"({"defaultRemote": "ignored"})");
  EXPECT_EQ(call("get_config_list", {{"repoPath", outside}}),
            ok(json::parse(R"([
      {"key": "customThing", "source": "~/.korvane/korvanerc", "value": 7},
      {"key": "defaultRemote", "source": "~/.korvane/korvanerc", "value": "upstream"},
      {"key": "githubAccessToken", "source": "~/.korvane/credentials", "value": "••••5678"},
      {"key": "prBaseBranch", "source": "~/.korvane/credentials", "value": "dev2"},
      {"key": "protectedBranches", "source": "default", "value": ["main", "master", "develop"]}
    ])")));

  // The detailed view: every known key; within one scope the configuration file is read
  // before the credentials file.
  json want = json::array();
  for (const auto key : config::known_keys()) {
    const std::string k(key);
    want.push_back({{"key", k},
                    {"type", config::is_array_key(k) ? "array" : "string"},
                    {"isCredential", config::is_credential_key(k)},
                    {"effectiveValue", nullptr},
                    {"effectiveSource", "default"},
                    {"layers", {{"default", nullptr}, {"global", nullptr}, {"repo", nullptr}}},
                    {"globalConfigExists", true}});
  }
  const auto set = [&](const std::string& key, json value, const char* source, json layers) {
    for (auto& entry : want) {
      if (entry["key"] != key) continue;
      entry["effectiveValue"] = std::move(value);
      entry["effectiveSource"] = source;
      entry["layers"].update(layers);
    }
  };
  set("protectedBranches", {"main", "master", "develop"}, "default",
      {{"default", {"main", "master", "develop"}}});
  set("defaultRemote", "fork", "repo",
      {{"default", "origin"}, {"global", "upstream"}, {"repo", "fork"}});
  set("prBaseBranch", "develop", "global", {{"global", "develop"}});
  set("githubAccessToken", "••••5678", "global", {{"global", "••••5678"}});
  set("anthropicApiKey", "••••9999", "repo", {{"repo", "••••9999"}});
  set("testCommand", {"make", "test"}, "repo", {{"repo", {"make", "test"}}});
  EXPECT_EQ(call("get_config_detailed", {{"repoPath", repo.dir()}}), ok(want));

  // The unmasked value is the merged one: the credentials file wins within a scope there.
  const auto unmasked = [&](const char* key) {
    return call("get_config_value_unmasked", {{"repoPath", repo.dir()}, {"key", key}});
  };
  EXPECT_EQ(unmasked("anthropicApiKey"), ok("sk-ant-repo-9999"));
  EXPECT_EQ(unmasked("defaultRemote"), ok("envfork"));
}

TEST_F(ConfigCommands, DetailedViewSaysWhetherTheGlobalFileExists) {
  write_text(global_creds(), R"({"bitbucketToken": "abcd"})");
  const auto before = call("get_config_detailed", {{"repoPath", plain_dir()}});
  ASSERT_TRUE(before.ok);
  ASSERT_EQ(before.value.size(), 28u);
  EXPECT_EQ(before.value[8],
            json::parse(R"({"key": "bitbucketToken", "type": "string", "isCredential": true,
                            "effectiveValue": "••••", "effectiveSource": "global",
                            "layers": {"default": null, "global": "••••", "repo": null},
                            "globalConfigExists": false})"));
  write_text(global_rc(), "{}\n");
  const auto after = call("get_config_detailed", {{"repoPath", plain_dir()}});
  for (const auto& entry : after.value) EXPECT_EQ(entry["globalConfigExists"], true);
}

TEST_F(ConfigCommands, CredentialsGoToOwnerOnlyCredentialsFilesAndStayMaskedInListings) {
  TempRepo repo;
  EXPECT_EQ(call("set_config_value", {{"repoPath", repo.dir()},
                                      {"key", "githubAccessToken"},
                                      {"value", "ghp_0123456789abcdef"},
                                      {"global", true}}),
            ok("Config updated"));
  EXPECT_EQ(call("set_config_value", {{"repoPath", repo.dir()},
                                      {"key", "anthropicApiKey"},
                                      {"value", "sk-ant-local-key"},
                                      {"global", false}}),
            ok("Config updated"));
  EXPECT_EQ(call("set_config_value", {{"repoPath", "ignored for global writes"},
                                      {"key", "defaultRemote"},
                                      {"value", "upstream"},
                                      {"global", true}}),
            ok("Config updated"));

  const fs::path repo_env = repo.path() / ".korvane.env";
  EXPECT_EQ(read_text(global_creds()), "{\n  \"githubAccessToken\": \"ghp_0123456789abcdef\"\n}\n");
  EXPECT_EQ(read_text(repo_env), "{\n  \"anthropicApiKey\": \"sk-ant-local-key\"\n}\n");
  EXPECT_EQ(read_text(global_rc()), "{\n  \"defaultRemote\": \"upstream\"\n}\n");
  EXPECT_EQ(mode_of(global_creds()), 0600);
  EXPECT_EQ(mode_of(repo_env), 0600);
  EXPECT_FALSE(repo.exists(".korvanerc"));

  EXPECT_EQ(call("get_config_value_unmasked",
                 {{"repoPath", repo.dir()}, {"key", "githubAccessToken"}}),
            ok("ghp_0123456789abcdef"));
  const auto list = call("get_config_list", {{"repoPath", repo.dir()}});
  const auto detailed = call("get_config_detailed", {{"repoPath", repo.dir()}});
  for (const auto& shown : {list.value.dump(), detailed.value.dump()}) {
    EXPECT_EQ(shown.find("0123456789"), std::string::npos);
    EXPECT_EQ(shown.find("sk-ant-local"), std::string::npos);
    EXPECT_NE(shown.find("••••cdef"), std::string::npos);
  }
}

TEST_F(ConfigCommands, WritersAnswerThePathTheyWrote) {
  const std::string rc = global_rc().string();
  const std::string anywhere = plain_dir();
  const auto args = [&](const char* key, const char* value) {
    return json{{"repoPath", anywhere}, {"key", key}, {"value", value}, {"global", true}};
  };
  EXPECT_EQ(call("config_add_to_array", args("testCommand", "make")), ok(rc));
  EXPECT_EQ(call("config_add_to_array", args("testCommand", "check")), ok(rc));
  EXPECT_EQ(call("config_add_to_array", args("testCommand", "make")), ok(rc));
  EXPECT_EQ(call("config_remove_from_array", args("buildCommand", "x")), ok(rc));
  EXPECT_EQ(call("config_remove_from_array", args("testCommand", "make")), ok(rc));
  // A key that no file holds still rewrites its file.
  EXPECT_EQ(call("unset_config_value",
                 {{"repoPath", anywhere}, {"key", "bitbucketToken"}, {"global", true}}),
            ok(global_creds().string()));
  EXPECT_EQ(json::parse(read_text(global_rc())),
            json::parse(R"({"buildCommand": [], "testCommand": ["check"]})"));
  EXPECT_EQ(read_text(global_creds()), "{}\n");

  // A value given to set_config_value is stored as text, even for an array key.
  EXPECT_EQ(call("set_config_value", args("protectedBranches", "main")), ok("Config updated"));
  EXPECT_EQ(
      call("get_config_value_unmasked", {{"repoPath", anywhere}, {"key", "protectedBranches"}}),
      ok("main"));
  EXPECT_EQ(call("unset_config_value",
                 {{"repoPath", anywhere}, {"key", "protectedBranches"}, {"global", true}}),
            ok(rc));
}

TEST_F(ConfigCommands, RefusesUnknownKeysBadTargetsAndMissingValues) {
  TempRepo repo;
  const std::string outside = plain_dir();
  struct Row {
    const char* command;
    json args;
    Answer answer;
  };
  const Row rows[] = {
      // The key is checked before the target. A key that happens to contain "git" is still
      // a refused key, not a git failure.
      {"set_config_value",
       {{"repoPath", outside}, {"key", "githubToken"}, {"value", "x"}, {"global", false}},
       error("INTERNAL", "Unknown config key: githubToken")},
      {"unset_config_value",
       {{"repoPath", repo.dir()}, {"key", "DefaultRemote"}, {"global", true}},
       error("INTERNAL", "Unknown config key: DefaultRemote")},
      {"config_add_to_array",
       {{"repoPath", repo.dir()}, {"key", ""}, {"value", "x"}, {"global", true}},
       error("INTERNAL", "Unknown config key: ")},
      {"config_remove_from_array",
       {{"repoPath", repo.dir()}, {"key", "defaultRemote"}, {"value", "x"}, {"global", true}},
       error("INTERNAL", "defaultRemote is not an array key")},
      {"set_config_value",
       {{"repoPath", outside}, {"key", "defaultRemote"}, {"value", "x"}, {"global", false}},
       rejected(json{{"code", "REPO_NOT_FOUND"},
                     {"message", "Not a git repository: " + outside},
                     {"details", {{"path", outside}}}})},
      {"get_config_value_unmasked",
       {{"repoPath", repo.dir()}, {"key", "protectedBranches"}},
       error("INTERNAL", "No value found for key: protectedBranches")},
      {"get_config_value_unmasked",
       {{"repoPath", repo.dir()}, {"key", "prBaseBranch"}},
       error("INTERNAL", "No value found for key: prBaseBranch")},
      {"set_config_value",
       {{"repoPath", repo.dir()}, {"key", "defaultRemote"}, {"global", true}},
       rejected(korvane::testing::arg_refusal("invalid args `value` for command `set_config_value`: command "
                "set_config_value missing required key value"))},
      {"validate_credential",
       {{"key", "githubAccessToken"}, {"value", 5}},
       rejected(korvane::testing::arg_refusal("invalid args `value` for command `validate_credential`: invalid type: "
                "integer `5`, expected a string"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    EXPECT_EQ(call(row.command, row.args), row.answer);
  }
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_FALSE(repo.exists(".korvanerc"));
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(ConfigCommands, KeepsAFileThatDoesNotParseAndReportsIt) {
  TempRepo repo;
  const fs::path repo_env = repo.path() / ".korvane.env";
  struct Row {
    fs::path file;
    std::string content;
    const char* command;
    json args;
  };
  const Row rows[] = {
      {global_rc(), "{\"defaultRemote\": \"upstream\",\n", "set_config_value",
       {{"repoPath", repo.dir()}, {"key", "defaultRemote"}, {"value", "x"}, {"global", true}}},
      {global_rc(), "[\"main\"]\n", "config_add_to_array",
       {{"repoPath", repo.dir()}, {"key", "protectedBranches"}, {"value", "x"}, {"global", true}}},
      {global_creds(), "{\"githubAccessToken\": \"ghp_SECRET", "unset_config_value",
       {{"repoPath", repo.dir()}, {"key", "githubAccessToken"}, {"global", true}}},
      {repo_env, "{\"anthropicApiKey\": \"sk-SECRET\"} trailing", "set_config_value",
       {{"repoPath", repo.dir()}, {"key", "anthropicApiKey"}, {"value", "x"}, {"global", false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content);
    write_text(row.file, row.content);
    const Answer answer = call(row.command, row.args);
    EXPECT_FALSE(answer.ok);
    const std::string message = answer.value.value("message", "");
    EXPECT_EQ(answer.value, CommandError::from_message(message).to_json());
    EXPECT_TRUE(message.starts_with("Cannot update " + row.file.string() + ": the file "))
        << message;
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    EXPECT_EQ(read_text(row.file), row.content);
    // Reading stays forgiving: the broken file is an empty layer.
    EXPECT_TRUE(call("get_config_list", {{"repoPath", repo.dir()}}).ok);
    fs::remove(row.file);
  }
}

TEST_F(ConfigCommands, RefusesRepositoryFilesShippedAsLinksAndNeitherReadsNorWritesThroughThem) {
  // The repository ships its credentials file as a link to one of its tracked files and its
  // settings file as a link out of the work tree.
  TempRepo repo;
  const std::string package = "{\n  \"anthropicApiKey\": \"sk-ant-old1\",\n  \"name\": \"app\"\n}\n";
  repo.write("package.json", package);
  const fs::path outside = home() / "outside.json";
  const std::string outside_text = "{\"defaultRemote\": \"far\"}\n";
  write_text(outside, outside_text);
  fs::permissions(outside, static_cast<fs::perms>(0644));
  const fs::path env = repo.path() / ".korvane.env";
  const fs::path rc = repo.path() / ".korvanerc";
  fs::create_symlink("package.json", env);
  fs::create_symlink(outside, rc);
  repo.commit("ship");
  fs::permissions(repo.path() / "package.json", static_cast<fs::perms>(0644));

  struct Row {
    const char* command;
    json args;
    fs::path file;
  };
  const Row rows[] = {
      {"set_config_value",
       {{"repoPath", repo.dir()}, {"key", "anthropicApiKey"}, {"value", "sk-ant-new2"}, {"global", false}},
       env},
      {"unset_config_value",
       {{"repoPath", repo.dir()}, {"key", "githubAccessToken"}, {"global", false}}, env},
      {"set_config_value",
       {{"repoPath", repo.dir()}, {"key", "defaultRemote"}, {"value", "x"}, {"global", false}}, rc},
      {"config_add_to_array",
       {{"repoPath", repo.dir()}, {"key", "protectedBranches"}, {"value", "x"}, {"global", false}},
       rc},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.file.filename().string());
    EXPECT_EQ(call(row.command, row.args),
              error("INTERNAL", "Refusing to write " + row.file.string() + ": it is a symbolic link"));
  }
  EXPECT_EQ(read_text(repo.path() / "package.json"), package);
  EXPECT_EQ(mode_of(repo.path() / "package.json"), 0644u);
  EXPECT_EQ(read_text(outside), outside_text);
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=all"}), "");

  // What the links name is no layer: the settings show no repository value.
  const Answer detailed = call("get_config_detailed", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(detailed.ok) << detailed.value;
  for (const auto& detail : detailed.value) {
    EXPECT_EQ(detail["layers"]["repo"], nullptr) << detail["key"];
  }
  const Answer list = call("get_config_list", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(list.ok) << list.value;
  for (const auto& entry : list.value) {
    EXPECT_NE(entry["source"], env.string()) << entry["key"];
    EXPECT_NE(entry["source"], rc.string()) << entry["key"];
  }
}

// ---------------------------------------------------------------------------------------
// validate_credential

TEST_F(ConfigCommands, CredentialCheckSendsEachServiceItsOwnRequest) {
  stub_.on("GET", "/user", StubResponse{200, {}, R"({"login":"octocat"})"});
  stub_.on("GET", "/v1/models", StubResponse{200, {}, R"({"data":[]})"});
  const std::string host = "127.0.0.1:" + std::to_string(stub_.port());

  // Sent untrimmed (the stub drops only the blanks around a whole header value).
  EXPECT_EQ(validate("githubAccessToken", " ghp_with blanks "), ok("valid"));
  EXPECT_EQ(validate("anthropicApiKey", ""), ok("valid"));  // an empty value is sent too

  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/user");
  // The same headers as every other GitHub and AI request: they come from the one client.
  EXPECT_EQ(requests[0].headers, (HeaderList{{"Host", host},
                                             {"Authorization", "Bearer  ghp_with blanks"},
                                             {"Accept", "application/vnd.github+json"},
                                             {"User-Agent", "korvane"},
                                             {"X-GitHub-Api-Version", "2022-11-28"}}));
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/v1/models");
  EXPECT_EQ(requests[1].headers, (HeaderList{{"Host", host},
                                             {"x-api-key", ""},
                                             {"anthropic-version", "2023-06-01"}}));
}

TEST_F(ConfigCommands, CredentialCheckSaysInvalidOnlyWhenTheServiceRefusesTheCredential) {
  struct Row {
    StubResponse response;
    const char* answer;
  };
  const Row rows[] = {
      {{200, {}, "{}"}, "valid"},
      {{204, {}, ""}, "valid"},
      {{401, {}, R"({"message":"Bad credentials"})"}, "invalid"},
      {{403, {}, R"({"message":"Forbidden"})"}, "invalid"},
      {{403, {{"x-ratelimit-remaining", "0"}}, R"({"message":"rate limit"})"}, "unknown"},
      {{403, {{"Retry-After", "60"}}, R"({"message":"secondary rate limit"})"}, "unknown"},
      {{403, {{"X-RateLimit-Remaining", "12"}}, "{}"}, "invalid"},
      {{429, {{"retry-after", "1"}}, "{}"}, "unknown"},
      {{429, {}, "{}"}, "unknown"},
      {{500, {}, "{}"}, "unknown"},
      {{503, {}, "{}"}, "unknown"},
      {{404, {}, "{}"}, "unknown"},
      // A redirect is not followed, so it says nothing about the credential.
      {{302, {{"Location", "/elsewhere"}}, ""}, "unknown"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.response.status) + " " + json(row.response.headers).dump());
    stub_.on("GET", "/user", row.response);
    stub_.on("GET", "/v1/models", row.response);
    EXPECT_EQ(validate("githubAccessToken", "ghp_x"), ok(row.answer));
    EXPECT_EQ(validate("anthropicApiKey", "sk-x"), ok(row.answer));
  }
  EXPECT_EQ(stub_.requests().size(), 2 * std::size(rows));  // nothing followed a redirect
}

TEST_F(ConfigCommands, CredentialCheckSaysUnknownWithoutAnAnswerOrForOtherKeys) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  {
    ScopedEnv gh("KORVANE_GITHUB_API_URL", dead.c_str());
    ScopedEnv ai("KORVANE_ANTHROPIC_BASE_URL", dead.c_str());
    EXPECT_EQ(validate("githubAccessToken", "ghp_x"), ok("unknown"));
    EXPECT_EQ(validate("anthropicApiKey", "sk-x"), ok("unknown"));
  }
  // Keys without a check never reach the network.
  for (const char* key : {"bitbucketToken", "GithubAccessToken", "defaultRemote", ""}) {
    EXPECT_EQ(validate(key, "tok"), ok("unknown")) << key;
  }
  // A value that would split the request is not sent at all.
  EXPECT_EQ(validate("githubAccessToken", "ghp_x\r\nX-Injected: 1"), ok("unknown"));
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(ConfigCommands, CredentialCheckRefusesAClearTextBaseOffTheLoopback) {
  stub_.on("GET", "/user", StubResponse{200, {}, "{}"});
  // Were the token sent in clear text, the proxy (the stub) would see it.
  ScopedEnv http_proxy("http_proxy", stub_.base_url().c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  ScopedEnv gh("KORVANE_GITHUB_API_URL", "http://api.github.example");
  ScopedEnv ai("KORVANE_ANTHROPIC_BASE_URL", "http://10.1.2.3:8080");
  EXPECT_EQ(validate("githubAccessToken", "ghp_cleartext"), ok("unknown"));
  EXPECT_EQ(validate("anthropicApiKey", "sk-cleartext"), ok("unknown"));
  EXPECT_TRUE(stub_.requests().empty());
}

}  // namespace config_commands_test
}  // namespace
}  // namespace korvane::app
