#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/ai/ai.hpp"
#include "app/commands/merge/conflict_prepare.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/ai/ai_merge.hpp"
#include "core/base/home.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace ai_merge_commands_test {

namespace fs = std::filesystem;
using korvane::testing::dispatch_and_wait;
using korvane::testing::HttpStub;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;
using Answer = korvane::testing::CommandAnswer;
using StubResponse = korvane::testing::Response;

constexpr const char* kKey = "sk-ant-merge-0123456789abcdef";

Answer ok(json value) { return {true, std::move(value)}; }

// The AI service is the loopback stand-in; the key comes from the environment.
class AiMergeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    commands::register_conflict_prepare_commands(registry_, pool_);
    commands::register_ai_commands(registry_);
    ai_merge::clear_cache();
    fs::remove_all(data_dir());
    repo_.commit("README.md", "hello\n", "init");
  }
  void TearDown() override {
    ai_merge::clear_cache();
    fs::remove_all(data_dir());
  }

  static fs::path data_dir() { return *home_dir() / ".korvane"; }

  Answer call(const std::string& command, json args) {
    if (!args.contains("repoPath")) args["repoPath"] = repo_.dir();
    return dispatch_and_wait(registry_, command, args, {.timeout = 60s});
  }

  void answer_text(const std::string& text) {
    stub_.on("POST", "/v1/messages",
             StubResponse{200, {}, json{{"content", {{{"type", "text"}, {"text", text}}}},
                                        {"usage", {{"input_tokens", 500}, {"output_tokens", 40}}}}
                                       .dump()});
  }

  json last_body() const { return json::parse(stub_.requests().back().body); }
  std::string last_user_prompt() const { return last_body()["messages"][0]["content"]; }

  RepoPool pool_;
  Registry registry_;
  TempRepo repo_;
  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
  ScopedEnv key_{"ANTHROPIC_API_KEY", kKey};
};

const json kOneConflict = {{"file", "src/app.py"},
                           {"ours", "x = 1"},
                           {"theirs", "x = 2"},
                           {"base", "x = 0"}};

TEST_F(AiMergeCommands, OneConflictGoldenRequest) {
  answer_text(R"({"merged": "x = 2", "confidence": "high", "reasoning": "theirs"})");
  EXPECT_EQ(call("ai_resolve_conflict", kOneConflict),
            ok(R"({"confidence":"high","merged":"x = 2","reasoning":"theirs"})"));

  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-api-key"), kKey);
  const std::string system =
      "You are a code merge assistant resolving git merge conflicts in python code.\n"
      "\n"
      "Produce the correctly merged result. Rules:\n"
      "1. Combine changes from both sides intelligently\n"
      "2. If both sides modify the same code differently, prefer the version that makes more "
      "semantic sense\n"
      "3. Keep all additions from both sides unless they conflict\n"
      "4. Preserve formatting and style consistency\n"
      "5. Use the surrounding code context to understand the broader structure \u2014 ensure the "
      "merged result fits naturally\n"
      "- Deduplicate import statements, merge `from X import a, b` lists\n"
      "- Preserve PEP 8 import ordering (stdlib, third-party, local)\n"
      "6. Do NOT include conflict markers (<<<<<<< ======= >>>>>>>)\n"
      "\n"
      "IMPORTANT: You MUST respond with a JSON object in this exact format (no markdown fences "
      "around it):\n"
      "{\"merged\": \"<the merged code here>\", \"confidence\": \"high|medium|low\", "
      "\"reasoning\": \"<brief one-sentence explanation of your merge strategy>\"}\n"
      "\n"
      "Confidence guide:\n"
      "- \"high\" \u2014 straightforward merge: changes are additive, non-overlapping, or one "
      "side is clearly a superset\n"
      "- \"medium\" \u2014 some ambiguity: both sides changed the same area in different ways, "
      "but intent is reasonably clear\n"
      "- \"low\" \u2014 significant semantic conflict: both sides rewrote the same logic "
      "differently, high risk of incorrect merge";
  const std::string user =
      "Resolve this merge conflict in `src/app.py`:\n"
      "\n## BASE (common ancestor):\n```python\nx = 0\n```\n"
      "\n## OURS (current branch):\n```python\nx = 1\n```\n"
      "\n## THEIRS (incoming branch):\n```python\nx = 2\n```";
  EXPECT_EQ(requests[0].body,
            R"({"max_tokens":4096,"messages":[{"content":)" + json(user).dump() +
                R"(,"role":"user"}],"model":"claude-haiku-4-5","system":[{"cache_control":)"
                R"({"type":"ephemeral"},"text":)" +
                json(system).dump() + R"(,"type":"text"}]})");
}

TEST_F(AiMergeCommands, RepeatedRequestsAreAnsweredFromTheCacheWithoutUsage) {
  answer_text(R"({"merged": "x = 2"})");
  const Answer first = call("ai_resolve_conflict", kOneConflict);
  ASSERT_TRUE(first.ok) << first;
  answer_text(R"({"merged": "something else"})");
  EXPECT_EQ(call("ai_resolve_conflict", kOneConflict), first);
  EXPECT_EQ(stub_.requests().size(), 1u);

  json file_args = {{"file", "src/app.py"},
                    {"conflicts", {{{"id", 4}, {"ours", "a"}, {"theirs", "b"}}}}};
  answer_text("--- RESOLUTION id=4 ---\n{\"merged\": \"ab\"}\n--- END ---");
  const Answer whole = call("ai_resolve_file", file_args);
  EXPECT_EQ(whole, ok({{"4", {{"confidence", "medium"}, {"merged", "ab"}, {"reasoning", ""}}}}));
  EXPECT_EQ(call("ai_resolve_file", file_args), whole);
  EXPECT_EQ(stub_.requests().size(), 2u);

  // Any change of the prompt is another request.
  file_args["priorResolutions"] = {{{"ours", "p"}, {"theirs", "q"}, {"resolved", "pq"}}};
  EXPECT_TRUE(call("ai_resolve_file", file_args).ok);
  EXPECT_EQ(stub_.requests().size(), 3u);
  EXPECT_NE(last_user_prompt().find("Resolved to:\n```python\npq\n```"), std::string::npos);

  const json usage = call("get_token_usage", json::object()).value["claude-haiku-4-5"];
  EXPECT_EQ(usage["merge-conflict"]["requests"], 1);
  EXPECT_EQ(usage["merge-file"]["requests"], 2);
  EXPECT_EQ(usage["merge-file"]["inputTokens"], 1000);
}

TEST_F(AiMergeCommands, SizeLimitAtItsBoundaryAndBudgetBySize) {
  answer_text(R"({"merged": "ok"})");
  // An unknown extension: no language, so the prompt sizes are easy to hold exact.
  ai_merge::ConflictRequest shape;
  shape.context.file = "big.dat";
  const std::size_t fixed = ai_merge::conflict_system_prompt("").size() +
                            ai_merge::conflict_user_prompt(shape, "", "").size();
  const auto args_of = [](std::size_t ours) {
    return json{{"file", "big.dat"}, {"ours", std::string(ours, 'a')}, {"theirs", ""},
                {"base", ""}};
  };

  const Answer sent = call("ai_resolve_conflict", args_of(596930 - fixed));
  EXPECT_TRUE(sent.ok) << sent.value.dump().substr(0, 200);
  ASSERT_EQ(stub_.requests().size(), 1u);
  EXPECT_EQ(last_body()["max_tokens"], 8192);

  const Answer refused = call("ai_resolve_conflict", args_of(596931 - fixed));
  EXPECT_EQ(refused, (Answer{false, {{"code", "INTERNAL"},
                                     {"message",
                                      "This conflict is too large for AI resolution (~198977 "
                                      "tokens, model limit ~200000). Please resolve manually or "
                                      "use a model with a larger context window."}}}));
  EXPECT_EQ(stub_.requests().size(), 1u);

  // The budget follows the estimate, bounded by the model's family.
  struct Row {
    const char* model;
    std::size_t bytes;
    int max_tokens;
  };
  for (const Row& row : {Row{"claude-haiku-4-5", 9000, 4096},
                         Row{"claude-sonnet-4-5", 30000, 10000},
                         Row{"claude-sonnet-4-5", 150000, 16384},
                         Row{"claude-opus-4-1", 150000, 32000}}) {
    SCOPED_TRACE(row.model);
    repo_.write(".korvanerc", json{{"anthropicMergeModel", row.model}}.dump());
    ASSERT_TRUE(call("ai_resolve_conflict", args_of(row.bytes - fixed)).ok);
    EXPECT_EQ(last_body()["model"], row.model);
    EXPECT_EQ(last_body()["max_tokens"], row.max_tokens);
  }
}

TEST_F(AiMergeCommands, FileAnswersKeepEveryReadableBlockOfTheAskedIds) {
  const json args = {{"file", "web/a.ts"},
                     {"ourBranch", "main"},
                     {"conflicts",
                      {{{"id", 0}, {"ours", "a"}, {"theirs", "b"}, {"contextBefore", "before"}},
                       {{"id", 1}, {"ours", "c"}, {"theirs", "d"}, {"context_after", "after"}},
                       {{"id", 2}, {"ours", "e"}, {"theirs", "f"}}}}};
  answer_text(
      "--- RESOLUTION id=0 ---\n{\"merged\": \"ab\", \"confidence\": \"high\"}\n--- END ---\n"
      "--- RESOLUTION id=2 ---\nef();\n--- END ---\n");
  EXPECT_EQ(call("ai_resolve_file", args),
            ok({{"0", {{"confidence", "high"}, {"merged", "ab"}, {"reasoning", ""}}}}));
  const std::string user = last_user_prompt();
  EXPECT_EQ(user.rfind("Resolve ALL 3 conflicts in `web/a.ts`:\n\n### CONFLICT 1 (id=0):\n"
                       "Context before:\n```typescript\nbefore\n```\n",
                       0),
            0u)
      << user;
  EXPECT_NE(user.find("OURS (main):\n```typescript\nc\n```\nTHEIRS (incoming branch):\n"
                      "```typescript\nd\n```\nContext after:\n```typescript\nafter\n```\n"),
            std::string::npos);
  EXPECT_EQ(last_body()["system"][0]["text"], ai_merge::file_system_prompt("typescript"));

  // A last block without its end marker and a block for a conflict nobody asked about no
  // longer cost the other blocks.
  answer_text(
      "--- RESOLUTION id=9 ---\n{\"merged\": \"zz\"}\n--- END ---\n"
      "--- RESOLUTION id=0 ---\n{\"merged\": \"ab\"}\n--- END ---\n"
      "--- RESOLUTION id=1 ---\n{\"merged\": \"cd\"}\n");
  json other = args;
  other["theirBranch"] = "topic";  // a new prompt, so the first answer is not reused
  EXPECT_EQ(call("ai_resolve_file", other),
            ok({{"0", {{"confidence", "medium"}, {"merged", "ab"}, {"reasoning", ""}}},
                {"1", {{"confidence", "medium"}, {"merged", "cd"}, {"reasoning", ""}}}}));
}

// An empty answer taken as raw code would be an empty merged text, and applying it would
// drop both sides of the conflict without a word.
TEST_F(AiMergeCommands, EmptyAnswersAreRefusedNotTakenAsAnEmptyMerge) {
  const json one_in_file = {{"file", "src/app.py"},
                            {"conflicts", {{{"id", 3}, {"ours", "a"}, {"theirs", "b"}}}}};
  const Answer refused{
      false,
      {{"code", "INTERNAL"}, {"message", "The AI answer could not be used: the answer is empty."}}};
  for (const char* blank : {"", "  \n\t\n"}) {
    SCOPED_TRACE(::testing::PrintToString(blank));
    answer_text(blank);
    EXPECT_EQ(call("ai_resolve_conflict", kOneConflict), refused);
    EXPECT_EQ(call("ai_resolve_file", one_in_file), refused);
  }
  // An empty block is no proposal for its conflict, not an empty merge.
  answer_text("--- RESOLUTION id=3 ---\n\n--- END ---\n");
  EXPECT_EQ(call("ai_resolve_file", one_in_file), ok(json::object()));
  // Prose for one conflict is no proposal either: refused with the reason, and not cached.
  answer_text("Both sides look fine to me; keep the newer one.");
  const json prose_conflict = {{"file", "src/app.py"}, {"ours", "p"}, {"theirs", "q"},
                               {"base", ""}};
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(call("ai_resolve_conflict", prose_conflict),
              (Answer{false,
                      {{"code", "INTERNAL"},
                       {"message", "The AI answer could not be used: it is not the requested "
                                   "JSON object with a merged text."}}}));
  }
  // Nothing refused was cached: the next real answer is asked for and used.
  answer_text(R"({"merged": "x = 2"})");
  EXPECT_EQ(call("ai_resolve_conflict", kOneConflict),
            ok(R"({"confidence":"medium","merged":"x = 2","reasoning":""})"));
  EXPECT_EQ(stub_.requests().size(), 8u);
}

TEST_F(AiMergeCommands, NoKeyAndServiceFailuresNeverShowTheKey) {
  {
    ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
    const Answer expected{false,
                          {{"code", "INTERNAL"},
                           {"message", "No Anthropic API key configured. Set it in Settings."}}};
    EXPECT_EQ(call("ai_resolve_conflict", kOneConflict), expected);
    EXPECT_EQ(call("ai_resolve_file", {{"file", "a.py"}, {"conflicts", json::array()}}),
              expected);
  }
  EXPECT_TRUE(stub_.requests().empty());

  stub_.on("POST", "/v1/messages",
           StubResponse{401, {}, R"({"error":{"message":"invalid x-api-key"}})"});
  const Answer refused = call("ai_resolve_conflict", kOneConflict);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message(), "Anthropic API error (401): invalid x-api-key");
  EXPECT_EQ(refused.value.dump().find(kKey), std::string::npos);
  const Answer file_refused =
      call("ai_resolve_file", {{"file", "a.py"}, {"conflicts", {{{"id", 1}}}}});
  EXPECT_EQ(file_refused.message(), "Anthropic API error (401): invalid x-api-key");
  EXPECT_EQ(file_refused.value.dump().find(kKey), std::string::npos);
  EXPECT_EQ(call("get_token_usage", json::object()), ok(json::object()));

  // Arguments of the wrong shape are refused before anything runs.
  EXPECT_EQ(call("ai_resolve_file", {{"file", "a.py"}, {"conflicts", "x"}}),
            (Answer{false, korvane::testing::arg_refusal("invalid args `conflicts` for command `ai_resolve_file`: invalid "
                           "type: string \"x\", expected a sequence")}));
  json bad_prior = kOneConflict;
  bad_prior["priorResolutions"] = json::object();
  EXPECT_EQ(call("ai_resolve_conflict", bad_prior),
            (Answer{false, korvane::testing::arg_refusal("invalid args `priorResolutions` for command `ai_resolve_conflict`: "
                           "invalid type: map, expected a sequence")}));
}

TEST_F(AiMergeCommands, RecentCommitsOfBothSidesAreShownAndBranchNamesNeverBecomeOptions) {
  repo_.commit("a.py", "x = 0\n", "base");
  repo_.branch("topic").checkout("topic").commit("a.py", "x = 2\n", "theirs: two");
  repo_.commit("other.py", "y\n", "theirs: other file");
  repo_.checkout("main").commit("a.py", "x = 1\n", "ours: one");
  const std::string ours_id = repo_.git({"rev-parse", "--short", "main"});
  const std::string theirs_id = repo_.git({"rev-parse", "--short", "topic~1"});
  answer_text(R"({"merged": "x = 3"})");

  json args = {{"file", "a.py"}, {"ours", "x = 1"}, {"theirs", "x = 2"}, {"base", "x = 0"},
               {"theirBranch", "topic"}};
  ASSERT_TRUE(call("ai_resolve_conflict", args).ok);
  EXPECT_EQ(last_user_prompt().rfind(
                "Resolve this merge conflict in `a.py`:\n"
                "\n## RECENT COMMITS on `current branch` touching this file:\n```\n" +
                    ours_id + " ours: one\n```\n"
                    "\n## RECENT COMMITS on `topic` touching this file:\n```\n" +
                    theirs_id + " theirs: two\n```\n"
                    "\n## BASE (common ancestor):\n",
                0),
            0u)
      << last_user_prompt();

  const std::string bare = "Resolve this merge conflict in `a.py`:\n\n## BASE (common ancestor):\n";
  repo_.git({"checkout", "-q", "--orphan", "island"});
  repo_.commit("island.txt", "i\n", "island");
  repo_.checkout("main");
  for (const auto& [ours, theirs] : std::vector<std::pair<json, std::string>>{
           {nullptr, "island"},  // no common ancestor
           {nullptr, "--output=pwned"},
           {"--output=pwned", "topic"},
           {nullptr, "no-such-branch"}}) {
    SCOPED_TRACE(theirs);
    args["theirBranch"] = theirs;
    if (ours.is_null()) {
      args.erase("ourBranch");
    } else {
      args["ourBranch"] = ours;
    }
    ASSERT_TRUE(call("ai_resolve_conflict", args).ok);
    EXPECT_EQ(last_user_prompt().rfind(bare, 0), 0u) << last_user_prompt();
  }
  EXPECT_FALSE(fs::exists(repo_.path() / "pwned"));
}

// The page asks with the sides its header shows (in a rebase: the branch being rebased as
// theirs, the branch it goes onto as ours); the command reads the operation from the repository
// and tells the model which side is the user's own work, in both kinds of request.
TEST_F(AiMergeCommands, ARebaseStopTellsTheModelThatTheirsIsTheUsersOwnCommit) {
  repo_.commit("a.py", "x = 0\n", "base");
  repo_.branch("feature").checkout("feature").commit("a.py", "x = 2\n", "My change");
  repo_.checkout("main").commit("a.py", "x = 1\n", "Upstream change");
  repo_.checkout("feature");
  ASSERT_FALSE(repo_.try_git({"rebase", "main"}).ok);
  answer_text(R"({"merged": "x = 2"})");

  const json sides = {{"ourBranch", "main"}, {"theirBranch", "feature"}};
  json one = {{"file", "a.py"}, {"ours", "x = 1"}, {"theirs", "x = 2"}, {"base", "x = 0"}};
  one.update(sides);
  ASSERT_TRUE(call("ai_resolve_conflict", one).ok);
  std::string prompt = last_user_prompt();
  EXPECT_EQ(prompt.rfind("Resolve this merge conflict in `a.py`:\n"
                         "This conflict stopped a rebase: the user's own commits from `feature` "
                         "are being replayed onto `main`. OURS is upstream; THEIRS is the user's "
                         "own work.\n",
                         0),
            0u)
      << prompt;
  EXPECT_NE(prompt.find("## OURS (main \u2014 upstream, the branch being rebased onto):\n"
                        "```python\nx = 1\n```"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("## THEIRS (feature \u2014 the user's own commit being replayed):\n"
                        "```python\nx = 2\n```"),
            std::string::npos)
      << prompt;

  answer_text("--- RESOLUTION id=0 ---\n{\"merged\": \"x = 2\"}\n--- END ---");
  json file = {{"file", "a.py"},
               {"conflicts", json::array({{{"id", 0}, {"ours", "x = 1"}, {"theirs", "x = 2"}}})}};
  file.update(sides);
  ASSERT_TRUE(call("ai_resolve_file", file).ok);
  prompt = last_user_prompt();
  EXPECT_NE(prompt.find("THEIRS is the user's own work.\n"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("THEIRS (feature \u2014 the user's own commit being replayed):\n"),
            std::string::npos)
      << prompt;
}

}  // namespace ai_merge_commands_test
}  // namespace
}  // namespace korvane::app
