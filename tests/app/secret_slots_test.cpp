// Every secret the program holds (the user information of a remote address, the GitHub token,
// the AI key) against commands that fail while holding it, including services that repeat
// the secret back in their error bodies: the secret reaches neither the answer, the debug
// log, an event, nor stderr.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/ai/ai.hpp"
#include "app/commands/branches/pull.hpp"
#include "app/commands/github/github.hpp"
#include "app/commands/github/pull_requests.hpp"
#include "app/commands/merge/conflict_prepare.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/ai/ai_merge.hpp"
#include "core/base/debug.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace secret_slots_test {

namespace fs = std::filesystem;
using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;
using korvane::testing::GithubStandin;
using korvane::testing::HttpStub;
using korvane::testing::json_response;
using korvane::testing::read_text;
using korvane::testing::RecordedRequest;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using StubResponse = korvane::testing::Response;
using namespace std::chrono_literals;

constexpr const char* kUrlSecret = "urlSECRETuserinfo0001";
constexpr const char* kGithubToken = "ghp_SECRETgithubtoken0002";
constexpr const char* kAiKey = "sk-ant-SECRETaikey0003";

class Recorder : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    text_ += event + " " + payload_json + "\n";
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// fd 2 goes to a file while it lives.
class StderrCapture {
 public:
  StderrCapture() : path_(fs::temp_directory_path() / ("secret-stderr-" + std::to_string(getpid()))) {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* f = std::fopen(path_.c_str(), "w");
    dup2(fileno(f), 2);
    std::fclose(f);
  }
  ~StderrCapture() { restore(); fs::remove(path_); }
  std::string finish() {
    restore();
    return read_text(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  fs::path path_;
  int saved_ = -1;
};

class SecretSlots : public ::testing::Test {
 protected:
  SecretSlots() {
    commands::register_pull_commands(registry_, pool_);
    commands::register_github_commands(registry_);
    commands::register_pull_requests_commands(registry_);
    commands::register_conflict_prepare_commands(registry_, pool_);
    commands::register_ai_commands(registry_);
    repo_.commit("README.md", "hello\n", "init");
  }
  void SetUp() override {
    ai_merge::clear_cache();
    debug::set_dev(false);
    debug::set_enabled(true);
    (void)debug::clear_log(false);
    saved_sink_ = event_sink();
    install_shell(shell(), &events_);
  }
  void TearDown() override {
    install_shell(shell(), saved_sink_);
    debug::set_enabled(false);
    ai_merge::clear_cache();
  }

  CommandAnswer call(const std::string& command, json args) {
    args["repoPath"] = repo_.dir();
    return dispatch_and_wait(registry_, command, args, {.timeout = 60s});
  }

  void set_origin(const std::string& url) {
    (void)repo_.try_git({"remote", "remove", "origin"});
    repo_.git({"remote", "add", "origin", url});
  }

  RepoPool pool_;
  Registry registry_;
  TempRepo repo_;
  GithubStandin gh_;
  HttpStub ai_;
  ScopedEnv ai_base_{"KORVANE_ANTHROPIC_BASE_URL", ai_.base_url().c_str()};
  ScopedEnv ai_key_{"ANTHROPIC_API_KEY", kAiKey};
  ScopedEnv gh_token_{"GITHUB_TOKEN", kGithubToken};
  Recorder events_;
  EventSink* saved_sink_ = nullptr;
};

// Echoes the request's credentials back, as a careless or hostile service might.
StubResponse echoing(int status, const RecordedRequest& r) {
  const std::string said = r.header("Authorization").value_or("") + " " +
                           r.header("x-api-key").value_or("") + " " + r.target;
  return json_response(json{{"message", "rejected " + said}, {"error", {{"message", said}}}},
                       status);
}

TEST_F(SecretSlots, NoSecretReachesAnAnswerTheLogAnEventOrStderr) {
  const std::string github_origin =
      std::string("https://x-access-token:") + kUrlSecret + "@github.com/octocat/Hello-World.git";
  const std::string kGithub = "https://github.com/octocat/Hello-World.git";
  const json one_conflict = {{"file", "a.py"}, {"ours", "x = 1"}, {"theirs", "x = 2"},
                             {"base", "x = 0"}};

  struct Row {
    std::string what;
    std::string origin;
    int status;  // what the stand-ins answer
    std::string command;
    json args;
  };
  const std::vector<Row> rows = {
      {"fetch from an unreachable host",
       std::string("https://x-access-token:") + kUrlSecret + "@127.0.0.1:1/o/r.git", 0,
       "fetch_remote", {{"remote", "origin"}}},
      {"an address that is not GitHub's",
       std::string("https://x-access-token:") + kUrlSecret + "@gitlab.example/o/r.git", 0,
       "list_prs", json::object()},
      {"a GitHub address with a token in it", github_origin, 0, "list_prs", json::object()},
      {"GitHub answers 401", kGithub, 401, "list_prs", json::object()},
      {"GitHub answers 500", kGithub, 500, "list_prs", json::object()},
      {"GitHub answers 401 for the user", kGithub, 401, "get_authenticated_user",
       json::object()},
      {"GitHub answers 500 for one pull request", kGithub, 500, "get_pr", {{"prNumber", 1}}},
      {"the AI service answers 401", kGithub, 401, "ai_resolve_conflict", one_conflict},
      {"the AI service answers 500", kGithub, 500, "ai_resolve_conflict", one_conflict},
  };

  std::string answers;
  StderrCapture err;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    set_origin(row.origin);
    const int status = row.status;
    for (const char* path : {"/repos/octocat/Hello-World/pulls", "/repos/octocat/Hello-World/pulls/1",
                             "/user"}) {
      gh_.stub().on("GET", path, [status](const RecordedRequest& r) { return echoing(status, r); });
    }
    ai_.on("POST", "/v1/messages", [status](const RecordedRequest& r) { return echoing(status, r); });
    const CommandAnswer a = call(row.command, row.args);
    EXPECT_FALSE(a.ok) << a;
    answers += row.what + ": " + a.value.dump() + "\n";
  }
  const std::string stderr_text = err.finish();
  // The failures did happen where the secrets were held.
  EXPECT_GE(gh_.requests().size(), 4u);
  EXPECT_GE(ai_.requests().size(), 2u);
  EXPECT_EQ(ai_.requests().back().header("x-api-key"), kAiKey);

  const std::string log = read_text(debug::log_file_path(false));
  EXPECT_NE(log.find("git fetch"), std::string::npos) << log;
  const std::string events = events_.text();
  for (const char* secret : {kUrlSecret, kGithubToken, kAiKey}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(answers.find(secret), std::string::npos) << answers;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ(events.find(secret), std::string::npos) << events;
    EXPECT_EQ(stderr_text.find(secret), std::string::npos) << stderr_text;
  }
}

}  // namespace secret_slots_test
}  // namespace
}  // namespace korvane::app
