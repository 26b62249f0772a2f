/*
 * Drives the get_commit_log command end to end against temporary git repositories and checks the
 * JSON page it answers: commits, graph rows and the flag for more history. A test builds history
 * with real git commands, sends a payload through the fixture's registry, then compares the parsed
 * value or the raw text. The stash tests extend that fixture with a repository prepared in the
 * constructor, so its commits and stashes exist before the test body runs. Expected hashes and
 * author names are read back from git, since they differ from run to run.
 */
#include "app/commands/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {

using nlohmann::json;
using korvane::testing::TempRepo;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait_raw;
using korvane::testing::parse_answer;

// One reply in both forms: the parsed JSON for comparing fields and the raw text for comparing
// bytes. When ok is false, value holds the error, which is a plain string for bad arguments and an
// object with a message for a failed git call.
struct Answer {
  bool ok = false;
  json value;
  std::string text;
};

// get_commit_log through a registry of its own, as the page calls it.
class CommitLog : public ::testing::Test {
 protected:
  CommitLog() { commands::register_log_commands(registry_, pool_); }

  Answer call(json payload) {
    const auto raw = dispatch_and_wait_raw(registry_, "get_commit_log", payload.dump(),
                                           {.timeout = 20s});
    return {raw.ok, parse_answer(raw, "get_commit_log").value, raw.text};
  }

  // Takes the payload by value so that repoPath can be added without touching the caller's object.
  // A failed call is recorded with EXPECT, which does not stop the test, so the caller then gets
  // the error value instead of a page.
  json log(const TempRepo& repo, json extra = json::object()) {
    extra["repoPath"] = repo.dir();
    Answer a = call(extra);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }

  static std::vector<std::string> messages(const json& answer) {
    std::vector<std::string> out;
    for (const auto& c : answer["commits"]) out.push_back(c["message"]);
    return out;
  }

  // Declared before the registry, so it is built first and destroyed last; the commands registered
  // in the registry are set up with this pool.
  RepoPool pool_;
  Registry registry_;
};

TEST_F(CommitLog, PagesThroughTheHistoryWithCountSkipAndAll) {
  TempRepo repo;
  for (int i = 1; i <= 5; ++i) repo.commit("f.txt", std::to_string(i), "c" + std::to_string(i));

  json first = log(repo, {{"count", 2}});
  EXPECT_EQ(messages(first), (std::vector<std::string>{"c5", "c4"}));
  EXPECT_TRUE(first["hasMore"]);
  EXPECT_EQ(first["graphRows"].size(), 2u);

  json middle = log(repo, {{"count", 2}, {"skip", 2}});
  EXPECT_EQ(messages(middle), (std::vector<std::string>{"c3", "c2"}));
  EXPECT_TRUE(middle["hasMore"]);

  // Skipping 4 of 5 commits leaves one, so a page of 2 comes back short and nothing follows it.
  json last = log(repo, {{"count", 2}, {"skip", 4}});
  EXPECT_EQ(messages(last), (std::vector<std::string>{"c1"}));
  EXPECT_FALSE(last["hasMore"]);

  // The boundary case: a full page does not by itself mean more rows, because 5 requested out of 5
  // leaves none.
  json exact = log(repo, {{"count", 5}});
  EXPECT_EQ(exact["commits"].size(), 5u);
  EXPECT_FALSE(exact["hasMore"]);

  // An empty page still reports more, since all five commits remain unread.
  json none = log(repo, {{"count", 0}});
  EXPECT_EQ(none["commits"], json::array());
  EXPECT_EQ(none["graphRows"], json::array());
  EXPECT_TRUE(none["hasMore"]);

  // With all set, both count and skip are ignored: count 1 and skip 3 would otherwise give only
  // c2.
  json all = log(repo, {{"count", 1}, {"skip", 3}, {"all", true}});
  EXPECT_EQ(messages(all), (std::vector<std::string>{"c5", "c4", "c3", "c2", "c1"}));
  EXPECT_FALSE(all["hasMore"]);
  EXPECT_EQ(all["graphRows"].size(), 5u);

  // Defaults: 300 rows, no skip; null counts as absent.
  json defaults = log(repo, {{"count", nullptr}, {"skip", nullptr}, {"all", nullptr}});
  EXPECT_EQ(defaults["commits"].size(), 5u);
  EXPECT_FALSE(defaults["hasMore"]);
}

TEST_F(CommitLog, AnswersRowsWithExactlyTheInterfaceKeys) {
  TempRepo repo;
  repo.write("a.txt", "a").git({"add", "a.txt"});
  // Pins the author date to 10 seconds after the epoch, which the answer must give in milliseconds
  // as 10000.
  repo.git({"commit", "-q", "-m", "early", "--date=@10 +0000"});
  const std::string hash = repo.head();

  const std::string author = repo.git({"log", "-1", "--format=%aN"});

  // Compares whole values, so an extra or missing key fails as surely as a wrong one. The author
  // goes through dump() to be quoted and escaped before it is spliced into the JSON text.
  EXPECT_EQ(log(repo), json::parse(R"({"commits":[{"author":)" + json(author).dump() +
                                   R"(,"date":10000,"hash":")" + hash +
                                   R"(","isStash":false,"message":"early","parents":[],)"
                                   R"("refs":["HEAD -> main"],"shortHash":")" +
                                   hash.substr(0, 7) +
                                   R"("}],"graphRows":[{"color":0,"hasLineAbove":false,)"
                                   R"("hasLineBelow":false,"lane":0,"maxLane":0,)"
                                   R"("segments":[]}],"hasMore":false})"));
}

// The page is written as text; it must be exactly what the JSON library would write for the
// same value (key order, escapes), whatever a subject or ref name holds.
TEST_F(CommitLog, WritesTheSameTextAsTheJsonLibraryForAwkwardSubjectsAndRefs) {
  TempRepo repo;
  repo.commit("a.txt", "1", "tab\there \"quoted\" back\\slash \x01 caf\xC3\xA9");
  // The byte 0xFF can't occur in valid UTF-8, while the accented name is valid but not ASCII.
  repo.branch("feature/\xC3\xA9t\xC3\xA9").branch("odd\xFF" "name").commit("a.txt", "2", "second");
  Answer a = call({{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.text;
  // The library keeps object keys sorted and by default throws when dumping invalid UTF-8, so this
  // holds only if the command writes keys in that order and does not pass the 0xFF byte through.
  EXPECT_EQ(a.text, a.value.dump());
  EXPECT_EQ(a.value["commits"][1]["message"],
            "tab\there \"quoted\" back\\slash \x01 caf\xC3\xA9");
}

TEST_F(CommitLog, KeepsAuthorAndBothParentsOfAMergeWhoseSubjectHoldsBars) {
  TempRepo repo;
  repo.commit("base.txt", "base", "base");
  repo.branch("topic").checkout("topic");
  repo.commit("t.txt", "t", "fix | split | here");
  const std::string topic = repo.head();
  repo.checkout("main");
  repo.commit("m.txt", "m", "main work");
  const std::string main_tip = repo.head();
  repo.git({"merge", "-q", "--no-ff", "-m", "merge | topic", "topic"});
  const std::string author = repo.git({"log", "-1", "--format=%aN"});

  const json answer = log(repo);
  ASSERT_EQ(answer["commits"].size(), 4u);
  const json& merge = answer["commits"][0];
  EXPECT_EQ(merge["message"], "merge | topic");
  EXPECT_EQ(merge["author"], author);
  // Order matters: the first parent is the branch merged into, the second the one merged.
  EXPECT_EQ(merge["parents"], json({main_tip, topic}));
  // The topic and main commits can share a timestamp, so the row is found by hash rather than by
  // position.
  for (const auto& c : answer["commits"]) {
    if (c["hash"] == topic) {
      EXPECT_EQ(c["message"], "fix | split | here");
      EXPECT_EQ(c["author"], author);
      EXPECT_EQ(c["refs"], json({"topic"}));
    }
  }
  // The merge opens a second lane for its topic parent, closed again at the base.
  EXPECT_EQ(answer["graphRows"][0]["segments"],
            json::parse(R"([{"color":2,"fromLane":0,"toLane":1}])"));
  EXPECT_EQ(answer["graphRows"][3]["maxLane"], 0);
  EXPECT_TRUE(answer["graphRows"][3]["hasLineAbove"]);
}

class CommitLogStashes : public CommitLog {
 protected:
  // Each stash push restores f.txt to its committed content, so all three stashes are made on top
  // of "second" and not on each other.
  CommitLogStashes() {
    repo_.commit("f.txt", "0", "first");
    repo_.commit("f.txt", "1", "second");
    for (const char* name : {"one", "two", "three"}) {
      repo_.write("f.txt", name);
      repo_.git({"stash", "push", "-q", "-m", std::string("stash ") + name});
    }
    const std::string listed = repo_.git({"stash", "list", "--format=%H"});
    // Each line is a 40-digit hash plus a newline, hence the step of 41: hashes start at 0, 41 and
    // 82, and the loop ends at 123 whether or not the last newline is present.
    for (std::size_t at = 0; at < listed.size(); at += 41) stash_ids_.push_back(listed.substr(at, 40));
  }

  void hide_stashes() {
    // The temporary stream is flushed and closed at the end of this statement, so the setting is
    // on disk before the next call.
    std::ofstream(repo_.path() / ".korvanerc") << R"({"showStashesInGraph": false})";
  }

  TempRepo repo_;
  std::vector<std::string> stash_ids_;  // newest first
};

TEST_F(CommitLogStashes, ShowsEveryStashAsARowHangingFromItsBaseOnly) {
  ASSERT_EQ(stash_ids_.size(), 3u);
  const json answer = log(repo_);
  EXPECT_EQ(messages(answer), (std::vector<std::string>{"On main: stash three", "On main: stash two",
                                                         "On main: stash one", "second", "first"}));
  const json& rows = answer["commits"];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["hash"], stash_ids_[i]);
    EXPECT_TRUE(rows[i]["isStash"]);
    // A third parent would appear only if untracked files had been stashed as well.
    EXPECT_EQ(rows[i]["parents"].size(), 2u);  // base and index commit
  }
  EXPECT_FALSE(rows[3]["isStash"]);
  // The newest stash comes with the log and keeps git's label; the others are named.
  EXPECT_EQ(rows[0]["refs"], json({"refs/stash"}));
  EXPECT_EQ(rows[1]["refs"], json({"stash@{1}"}));
  EXPECT_EQ(rows[2]["refs"], json({"stash@{2}"}));
  // Index commits are no rows and open no lanes: every lane closes at the base.
  const json& graph = answer["graphRows"];
  ASSERT_EQ(graph.size(), 5u);
  EXPECT_EQ(graph[3]["lane"], 0);
  // Row 3 is "second", the shared base: lanes 1 and 2 both run into lane 0 here, which leaves
  // maxLane at 0.
  EXPECT_EQ(graph[3]["segments"],
            json::parse(R"([{"color":1,"fromLane":1,"toLane":0},)"
                        R"({"color":2,"fromLane":2,"toLane":0}])"));
  EXPECT_EQ(graph[3]["maxLane"], 0);
  EXPECT_FALSE(answer["hasMore"]);

  // The git-executable backend (the pool's fallback) answers the same page.
  RepoPool cli_pool([](const std::string&) -> GitResult<RepoPool::Backend> {
    return unexpected(GitError::other("in-process backend disabled"));
  });
  Registry cli_registry;
  commands::register_log_commands(cli_registry, cli_pool);
  // The helpers always use registry_, so swapping sends log() through the other backend. It must
  // be swapped back before the test ends, as cli_pool is a local that dies before the fixture's
  // registry.
  std::swap(registry_, cli_registry);
  EXPECT_EQ(log(repo_), answer);
  std::swap(registry_, cli_registry);

  // A later page does not repeat the stashes.
  json later = log(repo_, {{"skip", 1}});
  for (const auto& c : later["commits"]) EXPECT_FALSE(c["isStash"]) << c.dump();
}

TEST_F(CommitLogStashes, LeavesStashesAndTheirIndexCommitsOutWhenTheSettingIsOff) {
  hide_stashes();
  const json answer = log(repo_);
  // Following refs/stash would bring in the newest stash and, through its second parent, an index
  // commit, so exactly two rows shows that neither was walked.
  EXPECT_EQ(messages(answer), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(answer["graphRows"].size(), 2u);
}

TEST_F(CommitLog, AnswersAnEmptyLogForARepositoryWithoutCommits) {
  TempRepo repo;
  // A branch with no commits yet counts as success with an empty page, not as an error.
  EXPECT_EQ(log(repo).dump(), R"({"commits":[],"graphRows":[],"hasMore":false})");
}

TEST_F(CommitLog, RefusesBadArgumentsAndReportsAPathThatIsNoRepository) {
  TempRepo repo;
  Answer negative = call({{"repoPath", repo.dir()}, {"count", -1}});
  EXPECT_FALSE(negative.ok);
  EXPECT_EQ(negative.value,
            "invalid args `count` for command `get_commit_log`: invalid value: integer `-1`, "
            "expected u32");
  Answer missing = call(json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());

  // A writable array is needed because mkdtemp replaces the X characters in place.
  char dir_template[] = "/tmp/korvane-no-repo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  Answer failed = call({{"repoPath", std::string(dir_template)}});
  // Removed before the checks, since a failing ASSERT returns early and would leave the directory
  // behind. The call deletes only an empty directory and throws otherwise.
  std::filesystem::remove(dir_template);
  EXPECT_FALSE(failed.ok);
  ASSERT_TRUE(failed.value.is_object()) << failed.value.dump();
  EXPECT_NE(failed.value["message"].get<std::string>().find("not a git repository"),
            std::string::npos)
      << failed.value.dump();
}

}  // namespace
}  // namespace korvane::app
