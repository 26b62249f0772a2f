#include "app/commands/ai/prompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/error.hpp"
#include "app/dispatch/registry.hpp"
#include "core/ai/commit_message.hpp"
#include "core/ai/pr_text.hpp"
#include "core/ai/token_usage.hpp"
#include "core/base/home.hpp"
#include "core/release/release_notes.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace prompts_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::CommandAnswer;
using korvane::testing::HttpStub;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::Unregistered;
using korvane::testing::dispatch_and_wait;
using nlohmann::json;

class PromptsCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_prompts_commands(registry_); }
  void TearDown() override { fs::remove_all(*home_dir() / ".korvane"); }

  CommandAnswer call(const std::string& command, const json& args) {
    return dispatch_and_wait(registry_, command, args,
                             {.timeout = 30s, .unregistered = Unregistered::Fail});
  }
  CommandAnswer trial(const std::string& repo, const std::string& feature,
                      const std::string& prompt = "Be terse.") {
    return call("test_custom_prompt",
                {{"repoPath", repo}, {"feature", feature}, {"promptText", prompt}});
  }

  void answer_text(const std::string& text) {
    stub_.on("POST", "/v1/messages",
             korvane::testing::Response{
                 200, {}, json{{"content", {{{"type", "text"}, {"text", text}}}},
                               {"usage", {{"input_tokens", 10}, {"output_tokens", 2}}}}
                              .dump()});
  }
  json last_request() { return json::parse(stub_.requests().back().body); }

  Registry registry_;
  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
  ScopedEnv key_{"ANTHROPIC_API_KEY", "sk-ant-trial-0123456789"};
};

TEST_F(PromptsCommands, DefaultPromptsAreTheTextsTheGeneratorsFallBackOn) {
  const CommandAnswer a = call("get_default_prompts", json::object());
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"commit", operations::default_commit_system_prompt()},
                           {"pr", operations::default_pr_system_prompt()},
                           {"release", release::default_release_system_prompt()}}));
  const std::string commit = a.value["commit"];
  const std::string pr = a.value["pr"];
  const std::string notes = a.value["release"];
  EXPECT_EQ(commit.size(), 989u);
  EXPECT_EQ(pr.size(), 763u);
  EXPECT_EQ(notes.size(), 709u);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 17);
  EXPECT_FALSE(notes.ends_with("\n"));
}

TEST_F(PromptsCommands, OnlyTheExactFeatureNamesRunATrial) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one").commit("a.txt", "b\n", "two");
  answer_text("x");
  for (const std::string feature : {"Commit", "PR", "Release", "commit ", "", "test"}) {
    SCOPED_TRACE(feature);
    EXPECT_EQ(trial(repo.dir(), feature),
              (CommandAnswer{false, {{"code", "INTERNAL"}, {"message", "Unknown feature: " + feature}}}));
  }
  EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(PromptsCommands, CommitTrialUsesTheStagedDiffElseTheLastCommit) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one");
  EXPECT_EQ(trial(repo.dir(), "commit").message(),
            "No diff available to test with. Stage some changes or ensure the repo has commits.");
  EXPECT_TRUE(stub_.requests().empty());

  repo.commit("a.txt", "a\nb\n", "two");
  answer_text("```\nfeat: add b\n```");
  EXPECT_EQ(trial(repo.dir(), "commit", "My own rules."), (CommandAnswer{true, "feat: add b"}));
  json body = last_request();
  const std::string last = repo.git({"diff", "HEAD~1..HEAD"});
  EXPECT_EQ(body["messages"][0]["content"],
            "Branch: main\n\nRecent commits for style reference:\ntwo\none\n\nStaged diff:\n\n" +
                last);
  EXPECT_EQ(body["system"][0]["text"], "My own rules.");
  EXPECT_EQ(body["max_tokens"], 1024);

  repo.write("c.txt", "c\n");
  repo.git({"add", "c.txt"});
  EXPECT_EQ(trial(repo.dir(), "commit").ok, true);
  const std::string content = last_request()["messages"][0]["content"];
  EXPECT_TRUE(content.ends_with(repo.git({"diff", "--cached"}))) << content;

  const json usage = json::parse(operations::get_token_usage());
  EXPECT_EQ(usage["claude-haiku-4-5"]["test"]["requests"], 2) << usage.dump();
  EXPECT_FALSE(usage["claude-haiku-4-5"].contains("commit")) << usage.dump();
}

TEST_F(PromptsCommands, PrTrialAnswersTheTextUntouched) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one");
  EXPECT_EQ(trial(repo.dir(), "pr").message(),
            "Could not gather PR context: No commits found between main and main.");

  repo.branch("topic").checkout("topic").commit("b.txt", "b\n", "Add b");
  const std::string raw = "```markdown\nTITLE: Add b\nBODY:\n## Summary\n- b\n```\n";
  answer_text(raw);
  EXPECT_EQ(trial(repo.dir(), "pr", "PR rules."), (CommandAnswer{true, raw}));
  const json body = last_request();
  EXPECT_EQ(body["system"][0]["text"], "PR rules.");
  EXPECT_EQ(body["max_tokens"], 2048);
  const std::string content = body["messages"][0]["content"];
  EXPECT_TRUE(content.starts_with("Source branch (what the PR is from): topic\n"
                                  "Base branch (what the PR is being merged into): main\n"))
      << content;
  EXPECT_TRUE(content.ends_with("Changed files:\n  b.txt (+1 -0)")) << content;
}

TEST_F(PromptsCommands, ReleaseTrialSendsThePromptUnderTrial) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one").tag("v1.0.0", "first");
  repo.commit("b.txt", "b\n", "Add b");
  answer_text("### Features\n- Add b");
  EXPECT_EQ(trial(repo.dir(), "release", "Notes rules."),
            (CommandAnswer{true, "### Features\n- Add b"}));
  EXPECT_EQ(last_request()["system"][0]["text"], "Notes rules.");
  const json usage = json::parse(operations::get_token_usage());
  EXPECT_EQ(usage["claude-haiku-4-5"]["test"]["requests"], 1) << usage.dump();
}

// The pull-request form's context: real file names (not git's quoted form) and the counts.
TEST_F(PromptsCommands, PrContextShapesTheGatheredRecord) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one").branch("topic").checkout("topic");
  repo.commit("d\u00e9j\u00e0 vu.txt", "1\n2\n", "Add notes");
  repo.write("logo.bin", std::string("\0\1\2", 3)).commit("Add logo");
  const auto ctx = commands::pr_context(repo.dir(), "main");
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_EQ(*ctx, (json{{"aheadCount", 2},
                        {"baseBranch", "main"},
                        {"branch", "topic"},
                        {"commitCount", 2},
                        {"commitLog", repo.rev("HEAD").substr(0, 7) + " Add logo\n" +
                                          repo.rev("HEAD~1").substr(0, 7) + " Add notes"},
                        {"commits", {repo.rev("HEAD"), repo.rev("HEAD~1")}},
                        {"filesChanged",
                         {{{"added", 2}, {"binary", false}, {"file", "d\u00e9j\u00e0 vu.txt"}, {"removed", 0}},
                          {{"added", 0}, {"binary", true}, {"file", "logo.bin"}, {"removed", 0}}}},
                        {"onRemote", false},
                        {"totalAdded", 2},
                        {"totalRemoved", 0},
                        {"upToDate", false}}));
  EXPECT_EQ(commands::pr_context(repo.dir(), "topic").error().message,
            "No commits found between topic and topic.");
}

// The service's status reaches the page in the details; a refused key and a missing one
// are both credential problems.
TEST_F(PromptsCommands, ServiceFailuresKeepTheirStatusAndKind) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one").commit("a.txt", "b\n", "two");
  struct Row {
    int status;
    const char* code;
  };
  for (const Row& row : {Row{429, "INTERNAL"}, Row{500, "INTERNAL"}, Row{401, "AUTH_ERROR"}}) {
    SCOPED_TRACE(row.status);
    stub_.on("POST", "/v1/messages",
             korvane::testing::Response{row.status, {}, R"({"error":{"message":"no"}})"});
    const CommandAnswer a = trial(repo.dir(), "commit");
    EXPECT_EQ(a, (CommandAnswer{false,
                                {{"code", row.code},
                                 {"details", {{"httpStatus", row.status}}},
                                 {"message", "Anthropic API error (" +
                                                 std::to_string(row.status) + "): no"}}}));
  }
  ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
  EXPECT_EQ(trial(repo.dir(), "commit"),
            (CommandAnswer{false, {{"code", "AUTH_ERROR"},
                                   {"message", "No Anthropic API key configured."}}}));
}

// The pull-request form takes the title and body only from an answer in the asked form;
// any other answer is a failure the form shows, with the fields left as the user typed them.
TEST_F(PromptsCommands, PrTextIsReadOnlyFromTheTitleAndBodyForm) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one").branch("topic").checkout("topic");
  repo.commit("b.txt", "b\n", "Add b");
  struct Row {
    const char* answer;
    json want;  // the text, or the failure's message
    bool ok;
  };
  const Row rows[] = {
      {"TITLE: Add b\n\nBODY:\n## Summary\n- b", {{"body", "## Summary\n- b"}, {"title", "Add b"}}, true},
      {"I am not sure what you mean.", operations::kPrAnswerNotInForm, false},
      {"TITLE: Add b", operations::kPrAnswerNotInForm, false},
      {"", operations::kNoPrTitle, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    answer_text(row.answer);
    auto text = commands::generate_pr(repo.dir(), "main");
    if (row.ok) {
      ASSERT_TRUE(text) << text.error().message;
      EXPECT_EQ(*text, row.want);
      continue;
    }
    ASSERT_FALSE(text) << text->dump();
    const CommandError error = CommandError::from_service_error(std::move(text).error());
    EXPECT_EQ(error.code(), ErrorCode::Internal);
    EXPECT_EQ(error.message(), row.want.get<std::string>());
  }
}

// A trial shows the raw answer, so only an answer the client cannot read fails it, and in
// the client's words: the JSON parser's line and column mean nothing on the settings screen.
TEST_F(PromptsCommands, AnUnreadableServiceAnswerFailsTheTrialInPlainWords) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "one").commit("a.txt", "b\n", "two");
  for (const char* body : {R"({"content":[{"type":"text","text":"fix: tidy)", "Service Unavailable"}) {
    SCOPED_TRACE(body);
    stub_.on("POST", "/v1/messages", korvane::testing::Response{200, {}, body});
    EXPECT_EQ(trial(repo.dir(), "commit"),
              (CommandAnswer{false, {{"code", "INTERNAL"},
                                     {"message", "Invalid Anthropic response: the service's "
                                                 "answer could not be read."}}}));
  }
}

TEST_F(PromptsCommands, EveryTrialAsksForTheKeyFirst) {
  TempRepo repo;
  ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
  for (const std::string feature : {"commit", "pr", "release"}) {
    SCOPED_TRACE(feature);
    EXPECT_EQ(trial(repo.dir(), feature).message(), "No Anthropic API key configured.");
  }
  EXPECT_TRUE(stub_.requests().empty());
}

}  // namespace prompts_commands_test
}  // namespace
}  // namespace korvane::app
