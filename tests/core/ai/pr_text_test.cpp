#include "core/ai/pr_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ai/ai_client.hpp"
#include "core/ai/token_usage.hpp"
#include "core/base/home.hpp"
#include "core/branches/branch_safety.hpp"
#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::operations {
namespace {
namespace pr_text_test {

namespace fs = std::filesystem;
using namespace std::string_literals;
using korvane::testing::HttpStub;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::read_text;
using nlohmann::json;

TEST(PrAnswer, ReadsOnlyTheTitleAndBodyForm) {
  struct Row {
    const char* answer;
    const char* title;
    const char* body;
  };
  const Row rows[] = {
      {"TITLE:  Add login form \n\nBODY:\n## Summary\n- adds a form\n\n## Test plan\n- [ ] log in\n",
       "Add login form", "## Summary\n- adds a form\n\n## Test plan\n- [ ] log in"},
      // Fences around the whole answer go before anything is read.
      {"```markdown\nTITLE: Fix crash\nBODY: ## Summary\n- fixed\n```", "Fix crash",
       "## Summary\n- fixed"},
      {"```md\r\nTITLE: Crlf answer\r\nBODY:\r\ntext\r\n```", "Crlf answer", "text"},
      // Only the first TITLE: line counts; "BODY:" is found anywhere, also inside a line.
      {"TITLE: One\nTITLE: Two\nsee the BODY: here", "One", "here"},
      // The body may be empty; the form is there.
      {"TITLE: Bump the version\nBODY:", "Bump the version", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    const auto text = split_pr_answer(row.answer);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, (PrText{row.title, row.body}));
  }
}

// An answer in another form is a failure, never a title: the page would put it over the
// title and body the user typed.
TEST(PrAnswer, AnAnswerOutOfFormIsAFailureNotATitle) {
  struct Row {
    const char* answer;
    std::string_view message;
  };
  const Row rows[] = {
      {"I am not sure what you mean.", kPrAnswerNotInForm},
      {"## Tidy the build scripts", kPrAnswerNotInForm},
      {"Rework caching\n\n- faster\n- smaller", kPrAnswerNotInForm},
      // One of the two sections is not the form.
      {"TITLE: Only a title\nsome words", kPrAnswerNotInForm},
      {"TITLE: Only a title", kPrAnswerNotInForm},
      {"Rework caching\nBODY:\n- faster", kPrAnswerNotInForm},
      // Lines shorter than six bytes are never the title line.
      {"TITLE\nBODY: b", kPrAnswerNotInForm},
      // The form with nothing in the title, or nothing at all.
      {"TITLE:\nBODY:\nx", kNoPrTitle},
      {"TITLE:   \nBODY:\nx", kNoPrTitle},
      {"   ", kNoPrTitle},
      {"```\n```", kNoPrTitle},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    const auto text = split_pr_answer(row.answer);
    ASSERT_FALSE(text) << text->title;
    EXPECT_EQ(text.error().message, row.message);
    EXPECT_EQ(text.error().kind, ServiceErrorKind::Parse);
  }
}

// Paths come from a -z listing as git stores them: a tab, a line break, quotes or
// non-ASCII bytes stay in the path instead of turning into git's quoted form.
TEST(PrNumstat, ReadsRawPathsRenamesAndBinaryRows) {
  const std::string listing = "3\t1\tsrc/caf\xc3\xa9 \"x\".txt\0"s + "-\t-\tlogo.png\0"s +
                              "0\t2\t\0old\tname.md\0new\nname.md\0"s + "+4\tz\tplus.txt\0"s +
                              "7\t0\n"s;  // a short record at the end is skipped
  EXPECT_EQ(parse_pr_numstat(listing),
            (std::vector<DiffFileStat>{{"src/caf\xc3\xa9 \"x\".txt", 3, 1, false},
                                       {"logo.png", 0, 0, true},
                                       {"old\tname.md \u2192 new\nname.md", 0, 2, false},
                                       {"plus.txt", 4, 0, false}}));
}

TEST(PrPrompt, JoinsTheSectionsAndOneLinePerFile) {
  const std::vector<DiffFileStat> files = {{"a.txt", 3, 1, false}, {"img.png", 0, 0, true}};
  EXPECT_EQ(build_pr_user_prompt("feature", "main", "abc1234 Add a", " a.txt | 4 +++-", files),
            "Source branch (what the PR is from): feature\n"
            "Base branch (what the PR is being merged into): main\n\n"
            "The commit log below contains commits that exist on feature but not on main "
            "\u2014 i.e. the changes this PR will introduce into main. Some of those commits "
            "may themselves be earlier merge commits; do NOT simply repeat their subjects. "
            "Describe the substantive change this PR brings to main.\n\n"
            "Commits being introduced:\nabc1234 Add a\n\n"
            "Diff stats:\n a.txt | 4 +++-\n\n"
            "Changed files:\n  a.txt (+3 -1)\n  img.png (binary)");
  const std::string none = build_pr_user_prompt("f", "b", "", "", {});
  EXPECT_TRUE(none.ends_with("Diff stats:\n\n\nChanged files:\n")) << none;
}

TEST(PrPrompt, BuiltInSystemPromptHasItsTwentyFourLines) {
  const std::string& p = default_pr_system_prompt();
  EXPECT_EQ(p.size(), 763u);
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 23);
  EXPECT_TRUE(p.starts_with("You are generating a GitHub pull request title and body.\n\n"));
  EXPECT_TRUE(p.ends_with("\n- Output ONLY the TITLE: and BODY: sections as specified above"));
}

// A feature branch two commits ahead of main.
TempRepo feature_repo() {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "init");
  repo.branch("feature").checkout("feature");
  repo.commit("a.txt", "one\ntwo\n", "Add two");
  repo.commit("caf\xc3\xa9 \"q\".txt", "x\ny\n", "Add a | piped file");
  return repo;
}

// git's own trace of the commands it ran while `run` ran.
template <class F>
std::vector<std::string> traced_git_runs(F run) {
  const fs::path trace = *home_dir() / "pr-trace.txt";
  fs::remove(trace);
  {
    ScopedEnv on("GIT_TRACE", trace.string());
    run();
  }
  std::vector<std::string> runs;
  const std::string text = read_text(trace);
  for (std::size_t at = 0; (at = text.find("trace: built-in: git ", at)) != std::string::npos;) {
    const std::size_t end = text.find('\n', at);
    runs.push_back(text.substr(at + 21, end - at - 21));
    at = end;
  }
  return runs;
}

TEST(PrContext, GathersCommitsFilesTotalsAndRawPaths) {
  TempRepo repo = feature_repo();
  const auto ctx = collect_pr_context(repo.dir(), "main");
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_EQ(ctx->head_branch, "feature");
  EXPECT_EQ(ctx->base_branch, "main");
  EXPECT_EQ(ctx->commits, (std::vector<std::string>{repo.head(), repo.rev("HEAD~1")}));
  EXPECT_EQ(ctx->commit_log, repo.rev("HEAD").substr(0, 7) + " Add a | piped file\n" +
                                 repo.rev("HEAD~1").substr(0, 7) + " Add two");
  EXPECT_EQ(ctx->files, (std::vector<DiffFileStat>{{"a.txt", 1, 0, false},
                                                   {"caf\xc3\xa9 \"q\".txt", 2, 0, false}}));
  EXPECT_EQ(ctx->total_added, 3u);
  EXPECT_EQ(ctx->total_removed, 0u);
  EXPECT_NE(ctx->diff_stat.find("2 files changed, 3 insertions(+)"), std::string::npos)
      << ctx->diff_stat;
  // No remote at all: nothing is on it and both commits are still to push.
  EXPECT_FALSE(ctx->on_remote);
  EXPECT_FALSE(ctx->up_to_date);
  EXPECT_EQ(ctx->ahead_count, 2u);
}

TEST(PrContext, RefusesInTheOrderTheFormShowsThem) {
  TempRepo repo = feature_repo();
  const fs::path plain = *home_dir() / "plain-dir";
  fs::create_directories(plain);

  const auto outside = collect_pr_context(plain.string(), "main");
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().message.starts_with("git failed: ")) << outside.error().message;
  EXPECT_NE(outside.error().message.find("not a git repository"), std::string::npos) << outside.error().message;

  // Base first, then the head branch; a base that does not resolve reads the same way.
  EXPECT_EQ(collect_pr_context(repo.dir(), "feature").error().message,
            "No commits found between feature and feature.");
  EXPECT_EQ(collect_pr_context(repo.dir(), "no-such-base").error().message,
            "No commits found between no-such-base and feature.");

  repo.git({"checkout", "-q", "--detach", "HEAD"});
  std::string error;
  const auto runs = traced_git_runs([&] { error = collect_pr_context(repo.dir(), "main").error().message; });
  EXPECT_EQ(error, "Cannot create a PR from a detached HEAD.");
  ASSERT_EQ(runs.size(), 1u) << ::testing::PrintToString(runs);
  EXPECT_TRUE(runs[0].ends_with("branch --show-current")) << runs[0];
}

// A base that reads as an option never reaches git as one: "--output=x" would have log and
// diff write the file "x..HEAD".
TEST(PrContext, OptionLikeBaseIsRefusedAndWritesNothing) {
  TempRepo repo = feature_repo();
  // The first git run of a process asks for git's version once; that run is not the
  // subject here.
  ASSERT_TRUE(collect_pr_context(repo.dir(), "main").has_value());
  for (const std::string base : {"--output=x", "-p", "--stat"}) {
    SCOPED_TRACE(base);
    const auto runs = traced_git_runs([&] {
      EXPECT_EQ(collect_pr_context(repo.dir(), base).error().message, "Invalid revision: " + base);
    });
    EXPECT_EQ(runs.size(), 1u) << ::testing::PrintToString(runs);
  }
  EXPECT_FALSE(fs::exists(repo.path() / "x..HEAD"));
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(PrContext, WhereTheBranchStandsOnTheRemote) {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "init");
  repo.bare_remote();
  // On the remote under its name but without upstream, and moved on locally since.
  repo.branch("loose").checkout("loose").commit("b.txt", "b\n", "b1");
  repo.git({"push", "-q", "origin", "loose"});
  repo.commit("b.txt", "b\nb\n", "b2");
  // Tracking its remote branch, one commit ahead of it.
  repo.checkout("main").branch("tracked").checkout("tracked").commit("c.txt", "c\n", "c1");
  repo.git({"push", "-q", "-u", "origin", "tracked"});
  repo.commit("c.txt", "c\nc\n", "c2");
  repo.commit("c.txt", "c\nc\nc\n", "c3");

  repo.checkout("loose");
  auto loose = collect_pr_context(repo.dir(), "main");
  ASSERT_TRUE(loose) << loose.error().message;
  EXPECT_FALSE(loose->on_remote);
  EXPECT_FALSE(loose->up_to_date);
  EXPECT_EQ(loose->ahead_count, 1u);  // the commit the remote lacks

  repo.checkout("tracked");
  auto tracked = collect_pr_context(repo.dir(), "main");
  ASSERT_TRUE(tracked) << tracked.error().message;
  EXPECT_TRUE(tracked->on_remote);
  EXPECT_FALSE(tracked->up_to_date);
  EXPECT_EQ(tracked->ahead_count, 2u);

  repo.git({"push", "-q"});
  branch_safety::invalidate_ls_remote_cache(repo.dir());
  tracked = collect_pr_context(repo.dir(), "main");
  ASSERT_TRUE(tracked) << tracked.error().message;
  EXPECT_TRUE(tracked->on_remote);
  EXPECT_TRUE(tracked->up_to_date);
  EXPECT_EQ(tracked->ahead_count, 0u);
}

class PrGeneration : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(*home_dir() / ".korvane"); }

  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
  ScopedEnv key_{"ANTHROPIC_API_KEY", "sk-ant-pr-0123456789"};
};

TEST_F(PrGeneration, SendsOneRequestBuiltFromTheBranchAndSplitsTheAnswer) {
  TempRepo repo = feature_repo();
  stub_.on("POST", "/v1/messages",
           korvane::testing::Response{200, {}, json{{"content", {{{"type", "text"},
                                                         {"text", "```markdown\nTITLE: Add two\n"
                                                                  "BODY:\n## Summary\n- two\n```"}}}},
                                           {"usage", {{"input_tokens", 40}, {"output_tokens", 9}}}}
                                          .dump()});

  const auto text = generate_pr(repo.dir(), "main");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, (PrText{"Add two", "## Summary\n- two"}));

  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0].body);
  const std::string h1 = repo.rev("HEAD").substr(0, 7);
  const std::string h2 = repo.rev("HEAD~1").substr(0, 7);
  // Trimmed at both ends, like every text of the gathering.
  std::string stat = repo.git({"-c", "core.quotePath=false", "diff", "--stat", "main..HEAD"});
  stat.erase(0, stat.find_first_not_of(' '));
  EXPECT_EQ(body["messages"][0]["content"],
            "Source branch (what the PR is from): feature\n"
            "Base branch (what the PR is being merged into): main\n\n"
            "The commit log below contains commits that exist on feature but not on main "
            "\u2014 i.e. the changes this PR will introduce into main. Some of those commits "
            "may themselves be earlier merge commits; do NOT simply repeat their subjects. "
            "Describe the substantive change this PR brings to main.\n\n"
            "Commits being introduced:\n" + h1 + " Add a | piped file\n" + h2 + " Add two\n\n"
            "Diff stats:\n" + stat + "\n\n"
            "Changed files:\n  a.txt (+1 -0)\n  caf\u00e9 \"q\".txt (+2 -0)");
  EXPECT_EQ(body["system"][0]["text"], default_pr_system_prompt());
  EXPECT_EQ(body["model"], "claude-haiku-4-5");
  EXPECT_EQ(body["max_tokens"], 2048);
  const json usage = json::parse(get_token_usage());
  EXPECT_EQ(usage["claude-haiku-4-5"]["pr"]["requests"], 1) << usage.dump();
}

TEST_F(PrGeneration, KeyFirstThenTheContextThenTheTitle) {
  TempRepo repo = feature_repo();
  stub_.on("POST", "/v1/messages",
           korvane::testing::Response{200, {}, R"({"content":[{"type":"text","text":"```\n```"}]})"});
  repo.write(".korvanerc", R"({"prSystemPrompt": "Be brief.", "anthropicModel": "m-1"})");
  EXPECT_EQ(generate_pr(repo.dir(), "main").error().message, "Failed to generate PR title.");
  const json body = json::parse(stub_.requests().back().body);
  EXPECT_EQ(body["system"][0]["text"], "Be brief.");
  EXPECT_EQ(body["model"], "m-1");

  repo.git({"checkout", "-q", "--detach", "HEAD"});
  EXPECT_EQ(generate_pr(repo.dir(), "main").error().message, "Cannot create a PR from a detached HEAD.");
  {
    ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
    EXPECT_EQ(generate_pr(repo.dir(), "main").error().message,
              "No Anthropic API key configured. Run `korvane config anthropicApiKey <key>`.");
  }
  EXPECT_EQ(stub_.requests().size(), 1u);
}

// A reply out of form is a failure, not a title; a body the client cannot read says so in
// the client's words, not the JSON parser's.
TEST_F(PrGeneration, AReplyOutOfFormFailsWithItsOwnMessage) {
  TempRepo repo = feature_repo();
  stub_.on("POST", "/v1/messages",
           korvane::testing::Response{
               200, {}, json{{"content", {{{"type", "text"}, {"text", "I am not sure what you mean."}}}},
                             {"usage", {{"input_tokens", 40}, {"output_tokens", 9}}}}
                            .dump()});
  const auto text = generate_pr(repo.dir(), "main");
  ASSERT_FALSE(text) << text->title;
  EXPECT_EQ(text.error().message, kPrAnswerNotInForm);
  EXPECT_EQ(text.error().kind, ServiceErrorKind::Parse);

  stub_.on("POST", "/v1/messages", korvane::testing::Response{200, {}, R"({"content":[{"type":"te)"});
  const auto cut = generate_pr(repo.dir(), "main");
  ASSERT_FALSE(cut) << cut->title;
  EXPECT_EQ(cut.error().message, kUnreadableAnswer);
}

}  // namespace pr_text_test
}  // namespace
}  // namespace korvane::operations
