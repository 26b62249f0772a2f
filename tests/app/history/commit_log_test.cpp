#include "app/commands/history/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/wire/graph_layout.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/app/history/compact_graph_row.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace commit_log_test {

using nlohmann::json;
using korvane::testing::TempRepo;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait_raw;
using korvane::testing::parse_answer;

struct Answer {
  bool ok = false;
  json value;
  std::string text;
};

// The answer read back as the page reads it (the form is described at the top of
// app/commands/history/log.cpp): commit objects with every parent as a hash, and the full graph rows
// rebuilt from the compact ones.
json decoded(const json& answer) {
  json commits = json::array();
  const json& rows = answer.at("commits");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json& r = rows[i];
    json parents = json::array();
    for (const json& p : r.at(5)) {
      parents.push_back(p.is_number() ? rows.at(i + p.get<std::size_t>()).at(0) : p);
    }
    commits.push_back({{"hash", r.at(0)},
                       {"shortHash", r.at(1)},
                       {"message", r.at(2)},
                       {"author", r.at(3)},
                       {"date", r.at(4)},
                       {"parents", parents},
                       {"refs", r.size() > 6 ? r.at(6) : json::array()},
                       {"isStash", r.size() > 7 && r.at(7) == 1}});
  }
  std::vector<CompactGraphRow> compact;
  for (const json& g : answer.at("graph")) compact.push_back(korvane::testing::compact_graph_row(g));
  json out = {{"commits", commits},
              {"graphRows", json(expand_compact_rows(compact))},
              {"hasMore", answer.at("hasMore")}};
  if (answer.contains("cursor")) out["cursor"] = answer["cursor"];
  return out;
}

// get_commit_log through a registry of its own, as the page calls it.
class CommitLog : public ::testing::Test {
 protected:
  CommitLog() { commands::register_log_commands(registry_, pool_); }

  Answer call(json payload) {
    const auto raw = dispatch_and_wait_raw(registry_, "get_commit_log", payload.dump(),
                                           {.timeout = 20s});
    return {raw.ok, parse_answer(raw, "get_commit_log").value, raw.text};
  }

  // The answer, decoded.
  json log(const TempRepo& repo, json extra = json::object()) {
    extra["repoPath"] = repo.dir();
    Answer a = call(extra);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? decoded(a.value) : a.value;
  }

  static std::vector<std::string> messages(const json& answer) {
    std::vector<std::string> out;
    for (const auto& c : answer["commits"]) out.push_back(c["message"]);
    return out;
  }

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

  json last = log(repo, {{"count", 2}, {"skip", 4}});
  EXPECT_EQ(messages(last), (std::vector<std::string>{"c1"}));
  EXPECT_FALSE(last["hasMore"]);

  json exact = log(repo, {{"count", 5}});
  EXPECT_EQ(exact["commits"].size(), 5u);
  EXPECT_FALSE(exact["hasMore"]);

  json none = log(repo, {{"count", 0}});
  EXPECT_EQ(none["commits"], json::array());
  EXPECT_EQ(none["graphRows"], json::array());
  EXPECT_TRUE(none["hasMore"]);

  json all = log(repo, {{"count", 1}, {"skip", 3}, {"all", true}});
  EXPECT_EQ(messages(all), (std::vector<std::string>{"c5", "c4", "c3", "c2", "c1"}));
  EXPECT_FALSE(all["hasMore"]);
  EXPECT_EQ(all["graphRows"].size(), 5u);

  // Defaults: 300 rows, no skip; null counts as absent.
  json defaults = log(repo, {{"count", nullptr}, {"skip", nullptr}, {"all", nullptr}});
  EXPECT_EQ(defaults["commits"].size(), 5u);
  EXPECT_FALSE(defaults["hasMore"]);
}

TEST_F(CommitLog, AnswersRowsInTheCompactForm) {
  TempRepo repo;
  repo.write("a.txt", "a").git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "early", "--date=@10 +0000"});
  const std::string root = repo.head();
  repo.write("b.txt", "b").git({"add", "b.txt"});
  repo.git({"commit", "-q", "-m", "second", "--date=@20 +0000"});
  const std::string hash = repo.head();
  const std::string author = repo.git({"log", "-1", "--format=%aN"});

  // A parent in the same answer is named by its distance; refs only where there are some.
  Answer a = call({{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"({"commits":[[")" + hash + R"(",")" + hash.substr(0, 7) +
                        R"(","second",)" + json(author).dump() +
                        R"(,20000,[1],["HEAD -> main"]],[")" + root + R"(",")" +
                        root.substr(0, 7) + R"(","early",)" + json(author).dump() +
                        R"(,10000,[]]],"graph":[[0,0,2],[0,0,1]],"hasMore":false})");

  // A parent outside the answer is named by its hash.
  const json page = call({{"repoPath", repo.dir()}, {"count", 1}}).value;
  EXPECT_EQ(page["commits"][0][5], json({root}));
  EXPECT_TRUE(page["hasMore"]);
}

// The page is written as text; it must be exactly what the JSON library would write for the
// same value (key order, escapes), whatever a subject or ref name holds.
TEST_F(CommitLog, WritesTheSameTextAsTheJsonLibraryForAwkwardSubjectsAndRefs) {
  TempRepo repo;
  repo.commit("a.txt", "1", "tab\there \"quoted\" back\\slash \x01 caf\xC3\xA9");
  repo.branch("feature/\xC3\xA9t\xC3\xA9").branch("odd\xFF" "name").commit("a.txt", "2", "second");
  Answer a = call({{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, a.value.dump());
  EXPECT_EQ(decoded(a.value)["commits"][1]["message"],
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
  EXPECT_EQ(merge["parents"], json({main_tip, topic}));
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
  CommitLogStashes() {
    repo_.commit("f.txt", "0", "first");
    repo_.commit("f.txt", "1", "second");
    for (const char* name : {"one", "two", "three"}) {
      repo_.write("f.txt", name);
      repo_.git({"stash", "push", "-q", "-m", std::string("stash ") + name});
    }
    const std::string listed = repo_.git({"stash", "list", "--format=%H"});
    for (std::size_t at = 0; at < listed.size(); at += 41) stash_ids_.push_back(listed.substr(at, 40));
  }

  void hide_stashes() {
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
  std::swap(registry_, cli_registry);
  EXPECT_EQ(log(repo_), answer);
  std::swap(registry_, cli_registry);

  // A later page does not repeat the stashes.
  json later = log(repo_, {{"skip", 1}});
  for (const auto& c : later["commits"]) EXPECT_FALSE(c["isStash"]) << c.dump();
}

// The page asks the next page with skip = the log rows it shows (stash rows do not count):
// every commit and every stash must then appear exactly once, in the order of one answer.
TEST_F(CommitLogStashes, PagesShowEveryRowOnceWhenSkipCountsOnlyLogRows) {
  // An untracked-files stash (a third parent) and more history after the stashes.
  repo_.write("new.txt", "untracked");
  repo_.git({"stash", "push", "-q", "-u", "-m", "stash four"});
  for (int i = 0; i < 4; ++i) repo_.commit("g.txt", std::to_string(i), "later " + std::to_string(i));
  const json whole = log(repo_, {{"all", true}});
  std::vector<std::string> want;
  for (const auto& c : whole["commits"]) want.push_back(c["hash"]);
  ASSERT_EQ(want.size(), 10u);  // 6 commits and 4 stashes, no index or untracked commits

  for (const std::uint32_t count : {1u, 2u, 3u, 4u, 7u}) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<std::string> seen;
    std::uint32_t skip = 0;
    bool more = true;
    for (int guard = 0; more && guard < 20; ++guard) {
      const json page = log(repo_, {{"count", count}, {"skip", skip}});
      // The first page holds every stash and one log row at least.
      ASSERT_LE(page["commits"].size(), std::max<std::size_t>(count, 5u));
      for (const auto& c : page["commits"]) {
        seen.push_back(c["hash"]);
        if (!c["isStash"].get<bool>()) ++skip;
      }
      more = page["hasMore"];
    }
    std::vector<std::string> sorted_seen = seen, sorted_want = want;
    std::sort(sorted_seen.begin(), sorted_seen.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(sorted_seen, sorted_want);
    // Log rows keep the order of one answer.
    std::vector<std::string> log_seen, log_want;
    for (const auto& c : whole["commits"]) {
      if (!c["isStash"].get<bool>()) log_want.push_back(c["hash"]);
    }
    for (const auto& h : seen) {
      if (std::find(log_want.begin(), log_want.end(), h) != log_want.end()) log_seen.push_back(h);
    }
    EXPECT_EQ(log_seen, log_want);
  }
}

// Stash rows join the log without moving it: a commit authored before its parent (as a
// rebase leaves it) stays below its child, so the graph needs no lane that never closes.
TEST_F(CommitLog, StashRowsKeepEveryCommitBelowItsChildren) {
  TempRepo repo;
  repo.write("a.txt", "a").git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "parent, authored late", "--date=@2000000000 +0000"});
  repo.write("b.txt", "b").git({"add", "b.txt"});
  repo.git({"commit", "-q", "-m", "child, authored early", "--date=@1000000000 +0000"});
  repo.write("a.txt", "changed");
  repo.git({"stash", "push", "-q", "-m", "parked"});

  const json answer = log(repo);
  ASSERT_EQ(answer["commits"].size(), 3u);
  EXPECT_EQ(answer["commits"][0]["message"], "On main: parked");
  EXPECT_EQ(answer["commits"][1]["message"], "child, authored early");
  EXPECT_EQ(answer["commits"][2]["message"], "parent, authored late");
  for (const auto& row : answer["graphRows"]) EXPECT_EQ(row["maxLane"], 0) << row.dump();
  EXPECT_FALSE(answer["graphRows"][2]["hasLineBelow"]);
}

// The whole history arrives in chunks read by cursor; put together they are the one answer.
TEST_F(CommitLog, WholeHistoryChunksReassembleToOneAnswer) {
  TempRepo repo;
  repo.commit("base.txt", "base", "base");
  repo.branch("topic").checkout("topic");
  for (int i = 0; i < 3; ++i) repo.commit("t.txt", std::to_string(i), "topic " + std::to_string(i));
  repo.checkout("main");
  for (int i = 0; i < 3; ++i) repo.commit("m.txt", std::to_string(i), "main " + std::to_string(i));
  repo.git({"merge", "-q", "--no-ff", "-m", "merge topic", "topic"});
  repo.commit("m.txt", "after", "after the merge");
  repo.write("m.txt", "parked").git({"stash", "push", "-q", "-m", "parked"});

  const json one = log(repo, {{"all", true}});
  ASSERT_EQ(one["commits"].size(), 10u);
  EXPECT_FALSE(one.contains("cursor"));

  RepoPool pool;
  auto backend = pool.get(repo.dir());
  ASSERT_TRUE(backend);
  commands::CommitLogRequest request;
  request.all = true;
  request.chunk_rows = 4;
  auto first = commands::get_commit_log(*backend, repo.dir(), request);
  ASSERT_TRUE(first) << first.error().message();
  // The command answers pre-written text, held as the one member of its value.
  const auto text_of = [](const json& raw) { return json::parse(raw.begin()->get<std::string>()); };
  std::vector<json> chunks{text_of(*first)};
  while (chunks.back().contains("cursor") && chunks.size() < 10) {
    Answer next = call({{"repoPath", repo.dir()}, {"cursor", chunks.back()["cursor"]}});
    ASSERT_TRUE(next.ok) << next.text;
    chunks.push_back(next.value);
  }
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0]["cursor"], chunks[1]["cursor"]);
  json commits = json::array(), graph = json::array();
  for (const json& chunk : chunks) {
    EXPECT_EQ(chunk["hasMore"], false);
    // A parent in a later chunk is named by its hash.
    const json rows = decoded(chunk);
    for (const auto& c : rows["commits"]) commits.push_back(c);
    for (const auto& g : chunk["graph"]) graph.push_back(g);
  }
  EXPECT_EQ(commits, one["commits"]);
  EXPECT_EQ(decoded({{"commits", json::array()}, {"graph", graph}, {"hasMore", false}})["graphRows"],
            one["graphRows"]);

  // A cursor read to its end is gone; so is one that never was, and one of another repository.
  const json cursor = chunks[0]["cursor"];
  Answer gone = call({{"repoPath", repo.dir()}, {"cursor", cursor}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value["code"], "INTERNAL") << gone.text;
  auto again = commands::get_commit_log(*backend, repo.dir(), request);
  ASSERT_TRUE(again);
  TempRepo other;
  const json again_cursor = text_of(*again)["cursor"];
  EXPECT_FALSE(call({{"repoPath", other.dir()}, {"cursor", again_cursor}}).ok);
  EXPECT_TRUE(call({{"repoPath", repo.dir()}, {"cursor", again_cursor}}).ok);
}

// A stash that a branch reaches comes with the log: it is one row, an ordinary log row of
// that branch (stash rows are the rows skip does not count), wherever the page that holds it is.
TEST_F(CommitLogStashes, AStashThatABranchReachesIsOneRow) {
  repo_.branch("kept", stash_ids_[1]);
  const auto check = [&](const std::vector<json>& pages) {
    int seen = 0;
    for (const json& page : pages) {
      for (const auto& c : page["commits"]) {
        if (c["hash"] != stash_ids_[1]) continue;
        ++seen;
        EXPECT_FALSE(c["isStash"]);
        EXPECT_EQ(c["message"], "On main: stash two");
        EXPECT_EQ(c["refs"], json({"kept"}));
      }
    }
    EXPECT_EQ(seen, 1);
  };
  check({log(repo_, {{"all", true}})});
  check({log(repo_)});
  // Page by page, the row stands on whichever page holds it.
  std::vector<json> pages;
  std::uint32_t skip = 0;
  for (bool more = true; more && pages.size() < 20;) {
    pages.push_back(log(repo_, {{"count", 1}, {"skip", skip}}));
    for (const auto& c : pages.back()["commits"]) skip += c["isStash"].get<bool>() ? 0 : 1;
    more = pages.back()["hasMore"];
  }
  check(pages);
}

TEST_F(CommitLogStashes, LeavesStashesAndTheirIndexCommitsOutWhenTheSettingIsOff) {
  hide_stashes();
  const json answer = log(repo_);
  EXPECT_EQ(messages(answer), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(answer["graphRows"].size(), 2u);
}

TEST_F(CommitLog, AnswersAnEmptyLogForARepositoryWithoutCommits) {
  TempRepo repo;
  const Answer a = call({{"repoPath", repo.dir()}});
  EXPECT_EQ(a.text, R"({"commits":[],"graph":[],"hasMore":false})");
}

TEST_F(CommitLog, RefusesBadArgumentsAndReportsAPathThatIsNoRepository) {
  TempRepo repo;
  Answer negative = call({{"repoPath", repo.dir()}, {"count", -1}});
  EXPECT_FALSE(negative.ok);
  EXPECT_EQ(negative.value,
            korvane::testing::arg_refusal("invalid args `count` for command `get_commit_log`: invalid value: integer `-1`, "
            "expected u32"));
  Answer missing = call(json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value.value("code", ""), "INTERNAL");

  char dir_template[] = "/tmp/korvane-no-repo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  Answer failed = call({{"repoPath", std::string(dir_template)}});
  std::filesystem::remove(dir_template);
  EXPECT_FALSE(failed.ok);
  ASSERT_TRUE(failed.value.is_object()) << failed.value.dump();
  EXPECT_EQ(failed.value, (json{{"code", "REPO_NOT_FOUND"},
                                {"details", {{"path", std::string(dir_template)}}},
                                {"message", "Not a git repository: " + std::string(dir_template)}}));
}

}  // namespace commit_log_test
}  // namespace
}  // namespace korvane::app
