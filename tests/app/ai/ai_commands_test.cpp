#include "app/commands/ai/ai.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "core/ai/commit_message.hpp"
#include "core/base/home.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace ai_commands_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::Unregistered;
using korvane::testing::dispatch_and_wait;
using korvane::testing::HttpStub;
using korvane::testing::TempRepo;
using StubResponse = korvane::testing::Response;

constexpr const char* kKey = "sk-ant-commands-0123456789";
constexpr const char* kMissingKey =
    "No Anthropic API key configured. Run `korvane config anthropicApiKey <key>` to set one.";

using Answer = korvane::testing::CommandAnswer;

Answer ok(json value) { return {true, std::move(value)}; }

// The AI service is the loopback stand-in; the key comes from the environment.
class AiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    commands::register_ai_commands(registry_);
    fs::remove_all(data_dir());
  }
  void TearDown() override { fs::remove_all(data_dir()); }

  static fs::path data_dir() { return *home_dir() / ".korvane"; }

  Answer call(const std::string& command, const json& args) {
    const auto a = dispatch_and_wait(registry_, command, args,
                                     {.timeout = 30s, .unregistered = Unregistered::Fail});
    return a;
  }

  Answer generate(const std::string& repo) {
    return call("generate_commit_message", {{"repoPath", repo}});
  }

  void answer_text(const std::string& text) {
    stub_.on("POST", "/v1/messages",
             StubResponse{200, {}, json{{"content", {{{"type", "text"}, {"text", text}}}},
                                        {"usage", {{"input_tokens", 1200}, {"output_tokens", 15},
                                                   {"cache_creation_input_tokens", 900},
                                                   {"cache_read_input_tokens", 0}}}}
                                       .dump()});
  }

  Registry registry_;
  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
  ScopedEnv key_{"ANTHROPIC_API_KEY", kKey};
};

TEST_F(AiCommands, GeneratesACommitMessageFromTheStagedDiffBranchAndRecentSubjects) {
  TempRepo repo;
  repo.commit("README.md", "hello\n", "docs: add readme");
  repo.commit("src/a.c", "int a;\n", "feat(core): add a | b");
  repo.write("README.md", "hello\nworld\n").write("odd \u00fc|name.txt", "x\n");
  repo.git({"add", "-A"});
  repo.write("unstaged.txt", "not staged\n");
  answer_text("```markdown\nfeat: add greeting\n```\n");

  EXPECT_EQ(generate(repo.dir()), ok({{"message", "feat: add greeting"}}));

  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-api-key"), kKey);
  const json body = json::parse(requests[0].body);
  const std::string diff = repo.git({"-c", "core.quotePath=false", "diff", "--cached"});
  EXPECT_NE(diff.find("b/odd \u00fc|name.txt"), std::string::npos) << diff;  // raw path
  EXPECT_EQ(body["messages"][0]["content"],
            "Branch: main\n\nRecent commits for style reference:\nfeat(core): add a | b\n"
            "docs: add readme\n\nStaged diff:\n\n" + diff);
  EXPECT_EQ(body["model"], "claude-haiku-4-5");
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_EQ(body["system"][0]["text"], operations::default_commit_system_prompt());
  EXPECT_EQ(operations::default_commit_system_prompt().size(), 989u);
  EXPECT_EQ(body["system"][0]["cache_control"], json({{"type", "ephemeral"}}));

  EXPECT_EQ(call("get_token_usage", json::object()),
            ok(json::parse(R"({"claude-haiku-4-5": {"commit": {"cacheCreationTokens": 900,
              "cacheReadTokens": 0, "inputTokens": 1200, "outputTokens": 15, "requests": 1}}})")));
}

TEST_F(AiCommands, ConfiguredModelAndPromptCountOnlyWhenNonEmpty) {
  TempRepo repo;  // no commits: no recent-commits section
  repo.write(".korvanerc", R"({"anthropicModel": "claude-sonnet-4-5", "commitSystemPrompt": ""})");
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  answer_text("  fix: x  ");

  EXPECT_EQ(generate(repo.dir()), ok({{"message", "fix: x"}}));
  json body = json::parse(stub_.requests().back().body);
  EXPECT_EQ(body["model"], "claude-sonnet-4-5");
  EXPECT_EQ(body["system"][0]["text"], operations::default_commit_system_prompt());
  const std::string content = body["messages"][0]["content"];
  EXPECT_EQ(content.rfind("Branch: main\n\nStaged diff:\n\ndiff --git a/a.txt b/a.txt\n", 0), 0u)
      << content;

  repo.write(".korvanerc", R"({"anthropicModel": "", "commitSystemPrompt": "Write a haiku."})");
  EXPECT_EQ(generate(repo.dir()), ok({{"message", "fix: x"}}));
  body = json::parse(stub_.requests().back().body);
  EXPECT_EQ(body["model"], "claude-haiku-4-5");
  EXPECT_EQ(body["system"][0]["text"], "Write a haiku.");
}

// Failures used to arrive as a successful answer carrying the text, so the page could not
// tell a bad key from a network fault; each is a command error with its code now.
TEST_F(AiCommands, GenerationFailuresAreCommandErrorsWithTheServiceCode) {
  TempRepo clean;
  clean.commit("a.txt", "a\n", "init");
  TempRepo staged;
  staged.write("b.txt", "b\n");
  staged.git({"add", "b.txt"});
  const fs::path plain = *home_dir() / "not-a-repo";
  fs::create_directories(plain);

  const auto refused = [](const char* code, const std::string& message) {
    return Answer{false, {{"code", code}, {"message", message}}};
  };
  EXPECT_EQ(generate(clean.dir()), refused("INTERNAL", "No staged files"));
  // A folder without a repository says so, instead of sending the user to stage files.
  EXPECT_EQ(generate(plain.string()),
            (Answer{false,
                    {{"code", "REPO_NOT_FOUND"},
                     {"details", {{"path", plain.string()}}},
                     {"message", "Not a git repository: " + plain.string()}}}));
  {
    ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
    EXPECT_EQ(generate(clean.dir()), refused("AUTH_ERROR", kMissingKey));  // the key is asked first
  }
  EXPECT_TRUE(stub_.requests().empty());

  struct Row {
    int status;
    const char* body;
    const char* code;
    const char* message;
  };
  for (const Row& row : {
           Row{401, R"({"error":{"message":"invalid x-api-key"}})", "AUTH_ERROR",
               "Anthropic API error (401): invalid x-api-key"},
           Row{500, R"({"error":{"message":"overloaded"}})", "INTERNAL",
               "Anthropic API error (500): overloaded"},
           // An answer the client cannot read is said so, never in the JSON parser's words.
           Row{200, "<html>busy</html>", "INTERNAL",
               "Invalid Anthropic response: the service's answer could not be read."},
           Row{200, R"({"content":[{"type":"text","text":"feat: add)", "INTERNAL",
               "Invalid Anthropic response: the service's answer could not be read."},
       }) {
    stub_.on("POST", "/v1/messages", StubResponse{row.status, {}, row.body});
    const Answer answer = generate(staged.dir());
    EXPECT_FALSE(answer.ok) << row.status;
    EXPECT_EQ(answer.value["code"], row.code) << row.status;
    EXPECT_EQ(answer.message(), row.message);
    EXPECT_EQ(answer.value.dump().find(kKey), std::string::npos);
  }
  EXPECT_EQ(stub_.requests().size(), 4u);
  EXPECT_EQ(call("get_token_usage", json::object()), ok(json::object()));
}

TEST_F(AiCommands, PriceOverridesAndUsageRoundTripThroughTheRegistry) {
  EXPECT_EQ(call("get_pricing_overrides", json::object()), ok(json::object()));
  EXPECT_EQ(call("set_pricing_override", {{"model", "claude-haiku-4-5"}, {"input", 1},
                                          {"output", 5}, {"cacheWrite", 1.25}, {"cacheRead", 0.1}}),
            ok(nullptr));
  EXPECT_EQ(call("set_pricing_override", {{"model", "claude-opus-4"}, {"input", 15},
                                          {"output", 75}, {"cacheWrite", 18.75},
                                          {"cacheRead", 1.5}}),
            ok(nullptr));
  EXPECT_EQ(call("delete_pricing_override", {{"model", "claude-opus-4"}}), ok(nullptr));
  EXPECT_EQ(call("get_pricing_overrides", json::object()),
            ok(json::parse(R"({"claude-haiku-4-5": {"cacheRead": 0.1, "cacheWrite": 1.25,
                                                     "input": 1.0, "output": 5.0}})")));
  EXPECT_EQ(call("set_pricing_override", {{"model", "m"}, {"input", "1"}, {"output", 5},
                                          {"cacheWrite", 1}, {"cacheRead", 1}}),
            (Answer{false, korvane::testing::arg_refusal("invalid args `input` for command `set_pricing_override`: invalid "
                           "type: string \"1\", expected f64")}));
  EXPECT_EQ(call("set_pricing_override", {{"model", "m"}, {"input", 1}, {"output", 5},
                                          {"cacheWrite", 1}}),
            (Answer{false, korvane::testing::arg_refusal("invalid args `cacheRead` for command `set_pricing_override`: "
                           "command set_pricing_override missing required key cacheRead")}));

  // A failure of the core operation reaches the page as a CommandError.
  std::ofstream(data_dir() / "pricing.json") << "[]";
  EXPECT_EQ(call("set_pricing_override", {{"model", "m"}, {"input", 1}, {"output", 5},
                                          {"cacheWrite", 1}, {"cacheRead", 1}}),
            (Answer{false, {{"code", "INTERNAL"}, {"message", "Invalid pricing file"}}}));

  EXPECT_EQ(call("reset_token_usage", json::object()), ok(nullptr));
  EXPECT_EQ(read_text(data_dir() / "token-usage.json"), "{}");
  EXPECT_EQ(call("get_token_usage", json::object()), ok(json::object()));
  fs::remove_all(data_dir());
  const Answer no_dir = call("reset_token_usage", json::object());
  EXPECT_FALSE(no_dir.ok);
  EXPECT_EQ(no_dir.value["message"].get<std::string>().rfind("Failed to reset token usage: ", 0),
            0u)
      << no_dir;
}

// The files are handed on as stored, whatever JSON they hold; text that is not JSON reads
// as an empty object.
TEST_F(AiCommands, UsageAndPricesAreHandedOnAsStored) {
  fs::create_directories(data_dir());
  struct Row {
    const char* stored;
    json answer;
  };
  for (const Row& row : {Row{"[1, 2]", json::array({1, 2})},
                         Row{R"({"m": 7, "n": {"f": "x"}})", json{{"m", 7}, {"n", {{"f", "x"}}}}},
                         Row{"\"text\"", json("text")},
                         Row{"{\"m\": ", json::object()},
                         Row{"", json::object()}}) {
    SCOPED_TRACE(row.stored);
    std::ofstream(data_dir() / "token-usage.json") << row.stored;
    std::ofstream(data_dir() / "pricing.json") << row.stored;
    EXPECT_EQ(call("get_token_usage", json::object()), ok(row.answer));
    EXPECT_EQ(call("get_pricing_overrides", json::object()), ok(row.answer));
  }
}

TEST(AiCommandsCommitText, TruncatesLargeDiffsAtCharacterBoundariesAndStripsFences) {
  const std::string note = "\n\n[diff truncated \u2014 exceeded 100k characters]";
  const std::string exact(100000, 'a');
  EXPECT_EQ(operations::truncate_large_diff(exact), exact);
  EXPECT_EQ(operations::truncate_large_diff(exact + "b"), exact + note);
  // Byte 100000 is the second byte of "é": the cut goes before the whole character.
  const std::string split = std::string(99999, 'a') + "\u00e9z";
  EXPECT_EQ(operations::truncate_large_diff(split), std::string(99999, 'a') + note);

  struct Row {
    const char* in;
    const char* out;
  };
  for (const Row& row : {Row{"```markdown\nfeat: x\n\nbody\n```\n", "feat: x\n\nbody"},
                         Row{"```md\nfix: y\n```", "fix: y"},
                         Row{"```mdx\nfix: y\n```", "x\nfix: y"},
                         Row{"\u3000 plain \n", "plain"}}) {
    EXPECT_EQ(operations::clean_commit_message(row.in), row.out) << row.in;
  }
  EXPECT_EQ(operations::build_commit_user_prompt("", " \n ", "d"), "Branch: \n\nStaged diff:\n\nd");
}

}  // namespace ai_commands_test
}  // namespace
}  // namespace korvane::app
