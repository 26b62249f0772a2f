#include "core/release/release_notes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace release_notes_test {

using korvane::testing::HttpStub;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using StubResponse = korvane::testing::Response;

constexpr const char* kKey = "sk-ant-release-0123456789";

// "ok: {value}" or "error: {message}", so one comparison shows either side.
std::string outcome(const Expected<std::string, ServiceError>& result) {
  return result ? "ok: " + *result : "error: " + result.error().message;
}

std::string short_id(TempRepo& repo, const std::string& rev) {
  return repo.git({"rev-parse", "--short", rev});
}

// main: init (tagged v1.10.0), "feat: after ten" (tagged v1.9.0, a newer commit tagged
// later), a release commit, a whitespace-only subject, a merged topic branch, and
// "fix: newest" on top.
struct History {
  TempRepo repo;
  History() {
    repo.commit("a.txt", "1\n", "init");
    repo.tag("v1.10.0");
    repo.commit("b.txt", "2\n", "feat: after ten");
    repo.tag("v1.9.0");
    repo.commit("c.txt", "3\n", "chore: bump\n\nrelease: v1.2.3");
    repo.write("d.txt", "4\n");
    repo.git({"add", "d.txt"});
    repo.git({"commit", "--allow-empty-message", "--cleanup=verbatim", "-m", "   "});
    repo.branch("topic").checkout("topic");
    repo.commit("e.txt", "5\n", "feat: topic work");
    repo.checkout("main").merge("topic");
    repo.commit("src/app.ts", "export const x = 1;\n", "fix: newest");
    repo.commit("README.md", "docs\n", "docs: readme");
  }
};

TEST(ReleaseNotes, ListsTheCommitsSinceTheHighestTagWithoutMergesAndReleaseCommits) {
  History h;
  TempRepo& repo = h.repo;
  EXPECT_EQ(last_release_tag(repo.dir()), "v1.10.0");
  const ReleaseNotes notes = generate_changelog(repo.dir(), "2.0.0", false);
  EXPECT_EQ(notes.source, "commits");
  EXPECT_EQ(notes.notes, "- docs: readme (" + short_id(repo, "HEAD") + ")\n" +
                             "- fix: newest (" + short_id(repo, "HEAD~1") + ")\n" +
                             "- feat: topic work (" + short_id(repo, "topic") + ")\n" +
                             "-  (" + short_id(repo, "HEAD~2^1") + ")\n" +
                             "- feat: after ten (" + short_id(repo, "v1.9.0") + ")");
  EXPECT_EQ(notes.commit_count, 4u);  // the whitespace subject is listed, not counted
}

TEST(ReleaseNotes, WithoutTagsTheWholeHistoryCounts) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "first");
  repo.commit("b.txt", "2\n", "second");
  EXPECT_EQ(last_release_tag(repo.dir()), "");
  EXPECT_EQ(generate_changelog(repo.dir(), "0.1.0", true),
            (ReleaseNotes{2, "- second (" + short_id(repo, "HEAD") + ")\n- first (" +
                                 short_id(repo, "HEAD~1") + ")",
                          "commits"}));  // no key: the plain notes
  TempRepo empty;
  EXPECT_EQ(generate_changelog(empty.dir(), "0.1.0", false), (ReleaseNotes{0, "", "commits"}));
}

TEST(ReleaseNotesPrompt, NamesTheUsersProjectNotOurs) {
  EXPECT_EQ(build_changelog_user_prompt("acme-web", "1.2.0", "v1.1.0", "feat: a\nfix: b",
                                        " a.ts | 2 +-", "diff --git a/a.ts b/a.ts"),
            "Generating release notes for acme-web v1.2.0.\n\nThe previous version was v1.1.0."
            "\n\nHere are the commits in this release:\n\nfeat: a\nfix: b\n\nHere is the diff "
            "stat:\n\n a.ts | 2 +-\n\nHere is the full diff of source changes:\n\ndiff --git "
            "a/a.ts b/a.ts");
  EXPECT_EQ(build_changelog_user_prompt("x", "1.0.0", "unknown", "", "", ""),
            "Generating release notes for x v1.0.0.\n\nThe previous version was unknown.\n\n"
            "Here are the commits in this release:\n\n\n\nHere is the diff stat:\n\n\n\n");
  EXPECT_EQ(default_release_system_prompt().size(), 709u);

  struct Row {
    std::vector<std::pair<std::string, std::string>> files;
    std::string name;
  };
  const Row rows[] = {
      {{{"package.json", R"({"name": "@acme/web"})"}, {"composer.json", R"({"name": "acme/php"})"}},
       "@acme/web"},
      {{{"package.json", R"({"name": ""})"}, {"composer.json", R"({"name": "acme/php"})"}},
       "acme/php"},
      {{{"package.json", "{ broken"}}, ""},
  };
  for (const auto& row : rows) {
    TempRepo repo;
    for (const auto& [rel, text] : row.files) repo.write(rel, text);
    const std::string want = row.name.empty() ? repo.path().filename().string() : row.name;
    EXPECT_EQ(project_display_name(repo.dir()), want);
    EXPECT_EQ(project_display_name(repo.dir() + "/"), want);
  }
}

class ReleaseNotesAi : public ::testing::Test {
 protected:
  void answer(int status, const std::string& text) {
    json body = status == 200 ? json{{"content", {{{"type", "text"}, {"text", text}}}},
                                     {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}}}
                              : json{{"error", {{"type", "api_error"}, {"message", text}}}};
    stub_.on("POST", "/v1/messages", StubResponse{status, {}, body.dump()});
  }
  json last_request() {
    const auto requests = stub_.requests();
    return requests.empty() ? json() : json::parse(requests.back().body);
  }

  HttpStub stub_;
  ScopedEnv base_{"KORVANE_ANTHROPIC_BASE_URL", stub_.base_url().c_str()};
  ScopedEnv key_{"ANTHROPIC_API_KEY", kKey};
};

TEST_F(ReleaseNotesAi, TheServicesTextIsTheNotesAndAFailureGivesThePlainOnes) {
  History h;
  h.repo.write("package.json", R"({"name": "acme-web"})");
  const ReleaseNotes plain = generate_changelog(h.repo.dir(), "2.0.0", false);
  EXPECT_TRUE(stub_.requests().empty());

  answer(200, "### Fixes\n- Fix the newest thing\n");
  EXPECT_EQ(generate_changelog(h.repo.dir(), "2.0.0", true),
            (ReleaseNotes{plain.commit_count, "### Fixes\n- Fix the newest thing\n", "ai"}));
  const json request = last_request();
  EXPECT_EQ(request["model"], "claude-haiku-4-5");
  EXPECT_EQ(request["max_tokens"], 2048);
  EXPECT_EQ(request["system"][0]["text"], default_release_system_prompt());
  const std::string prompt = request["messages"][0]["content"];
  EXPECT_EQ(prompt.rfind("Generating release notes for acme-web v2.0.0.\n\nThe previous version "
                         "was v1.10.0.\n\nHere are the commits in this release:\n\ndocs: readme\n",
                         0),
            0u)
      << prompt;
  EXPECT_EQ(prompt.find("Korvane"), std::string::npos);
  // The source diff holds the matching files only: the patterns are globs, not literal names.
  EXPECT_NE(prompt.find("Here is the full diff of source changes:\n\ndiff --git a/src/app.ts"),
            std::string::npos)
      << prompt;
  EXPECT_EQ(prompt.find("diff --git a/README.md"), std::string::npos);
  EXPECT_NE(prompt.find("README.md"), std::string::npos);  // the stat lists every file

  for (int status : {500, 401}) {
    answer(status, "overloaded");
    EXPECT_EQ(generate_changelog(h.repo.dir(), "2.0.0", true), plain) << status;
  }
}

TEST_F(ReleaseNotesAi, EmptySettingsFallBackToTheBuiltInModelAndPrompt) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "first");
  repo.write(".korvanerc", R"({"anthropicModel": "", "releaseSystemPrompt": ""})");
  answer(200, "notes");
  ASSERT_EQ(generate_changelog(repo.dir(), "1.0.0", true).source, "ai");
  EXPECT_EQ(last_request()["model"], "claude-haiku-4-5");
  EXPECT_EQ(last_request()["system"][0]["text"], default_release_system_prompt());

  repo.write(".korvanerc", R"({"anthropicModel": "m-2", "releaseSystemPrompt": "Be brief."})");
  ASSERT_EQ(generate_changelog(repo.dir(), "1.0.0", true).source, "ai");
  EXPECT_EQ(last_request()["model"], "m-2");
  EXPECT_EQ(last_request()["system"][0]["text"], "Be brief.");
}

TEST_F(ReleaseNotesAi, PromptTrialNeedsCommitsAndPassesTheServicesAnswerOn) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "first");
  repo.tag("v1.0.0");
  EXPECT_EQ(outcome(test_release_prompt_with(repo.dir(), kKey, "m", "Try me.")),
            "error: No commits found to generate release notes from.");
  EXPECT_TRUE(stub_.requests().empty());

  repo.commit("b.txt", "2\n", "feat: b");
  answer(200, "tried");
  EXPECT_EQ(outcome(test_release_prompt_with(repo.dir(), kKey, "m", "Try me.")), "ok: tried");
  EXPECT_EQ(last_request()["system"][0]["text"], "Try me.");
  const std::string prompt = last_request()["messages"][0]["content"];
  EXPECT_NE(prompt.find(" vX.Y.Z.\n\nThe previous version was v1.0.0."), std::string::npos);

  answer(500, "down");
  EXPECT_EQ(outcome(test_release_prompt_with(repo.dir(), kKey, "m", "Try me.")),
            "error: Anthropic API error (500): down");
}

}  // namespace release_notes_test
}  // namespace
}  // namespace korvane::release
