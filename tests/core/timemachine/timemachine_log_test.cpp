/*
 * Checks the event log, a file with one JSON object per line, kept in the repository's data
 * directory. Most tests write the file's raw bytes themselves, then read it back through the log
 * functions or append to it, so damaged lines and odd endings can be set up exactly. Reading and
 * appending both first take over a log left in the work tree, which is why several tests prepare
 * that file and then make either call. The rest cover links, concurrent writers and a data
 * directory that can't be made.
 */
#include "core/timemachine/timemachine_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::timemachine {
namespace {
namespace timemachine_log_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using korvane::testing::write_text;
using nlohmann::json;

// Asks the same configuration function for the directory on each call, so the result follows the
// current environment.
fs::path log_path(const TempRepo& repo) {
  return config::repo_data_dir(repo.dir()) / "timemachine.jsonl";
}
// The place inside the work tree from which a log is taken over.
fs::path legacy_path(const TempRepo& repo) {
  return repo.path() / ".korvane" / "timemachine.jsonl";
}

// Reduces events to their "op" so that order and count can be compared in one line. An event
// without one shows up as "?" instead of vanishing.
std::vector<std::string> ops_of(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.value("op", std::string("?")));
  return out;
}

TEST(EventLog, ReadsNothingFromAFreshRepositoryAndCreatesTheFileOnTheFirstAppend) {
  TempRepo repo;
  EXPECT_TRUE(read_log_events(repo.dir()).empty());
  // Reading must not create even the directory.
  EXPECT_FALSE(fs::exists(config::repo_data_dir(repo.dir())));

  // Keys land sorted and compact whatever order the writer built them in.
  json event = json::object();
  event["ts"] = "2025-01-31T09:15:02Z";
  event["summary"] = "Deleted stack 'a b'";
  event["stack"] = "a b";
  event["op"] = "stack_delete";
  // The bytes are compared exactly: no spaces between tokens, and one line feed that ends the
  // line.
  ASSERT_TRUE(record_event(repo.dir(), event));
  EXPECT_EQ(read_text(log_path(repo)),
            "{\"op\":\"stack_delete\",\"stack\":\"a b\",\"summary\":\"Deleted stack 'a b'\","
            "\"ts\":\"2025-01-31T09:15:02Z\"}\n");
}

TEST(EventLog, SkipsBlankGarbageAndNonObjectLinesAndAcceptsCrlf) {
  TempRepo repo;
  // Nested far deeper than any event: it would overflow the stack once written out again.
  std::string deep;
  // Builds 100000 nested objects around a single number, which is valid JSON and so can't be
  // dropped as a syntax error.
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1";
  deep += std::string(100000, '}');
  const std::string text =
      deep + "\n" +
      "{\"op\":\"stack_create\",\"ts\":\"t1\"}\n"
      "\n"
      "   \t \n"
      "plain words here\n"
      "{\"op\":\"stack_sync\",\"ts\":\"t2\"}\r\n"
      "{\"op\":\"torn\",\"ts\n"
      "\"a string\"\n"
      "[1,2]\n"
      "42\n"
      "{\"op\":\"bad\xff\xfe utf8\"}\n"
      "\r\n"
      "{\"op\":\"time_machine_restore\",\"ts\":\"t3\"}";  // no final line feed
  write_text(log_path(repo), text);
  const auto events = read_log_events(repo.dir());
  // Of all these lines three give events: a plain one, one ending in CRLF, and the last one
  // without a line feed. Strings, arrays, numbers, cut-off objects and invalid UTF-8 are passed
  // over without stopping the read.
  EXPECT_EQ(ops_of(events),
            (std::vector<std::string>{"stack_create", "stack_sync", "time_machine_restore"}));
  EXPECT_EQ(read_text(log_path(repo)), text) << "reading never rewrites the file";
}

// A missing id is built as korvane-op-ts, with "unknown" for a part that is absent or not a
// string, so {"op":7,"ts":"T"} gets korvane-unknown-T. Keys that are present stay as they are,
// even a null id. A line holding just null counts as an empty object, unlike other values that
// aren't objects.
TEST(EventLog, GivesEventsWithoutIdOrSourceTheirDefaults) {
  struct Case {
    std::string line;
    json expected;
  };
  const std::vector<Case> cases = {
      {R"({"op":"stack_sync","ts":"2025-01-31T09:15:02Z"})",
       {{"op", "stack_sync"},
        {"ts", "2025-01-31T09:15:02Z"},
        {"id", "korvane-stack_sync-2025-01-31T09:15:02Z"},
        {"source", "korvane"}}},
      {R"({"op":"stack_sync"})",
       {{"op", "stack_sync"}, {"id", "korvane-stack_sync-unknown"}, {"source", "korvane"}}},
      {R"({"op":7,"ts":"T"})", {{"op", 7}, {"ts", "T"}, {"id", "korvane-unknown-T"}, {"source", "korvane"}}},
      {R"({"op":"x","id":null,"source":"elsewhere"})",
       {{"op", "x"}, {"id", nullptr}, {"source", "elsewhere"}}},
      {R"({"id":"mine","extra":{"k":[1]}})", {{"id", "mine"}, {"extra", {{"k", {1}}}}, {"source", "korvane"}}},
      {"null", {{"id", "korvane-unknown-unknown"}, {"source", "korvane"}}},
      {"  {\"op\":\"padded\"}  ", {{"op", "padded"}, {"id", "korvane-padded-unknown"}, {"source", "korvane"}}},
  };
  for (const auto& c : cases) {
    // A new repository for each row keeps its log to that one line.
    TempRepo repo;
    write_text(log_path(repo), c.line + "\n");
    const auto events = read_log_events(repo.dir());
    ASSERT_EQ(events.size(), 1u) << c.line;
    EXPECT_EQ(events[0], c.expected) << c.line;
  }
}

// Times are UTC in seconds since 1970; 1999-12-31T23:59:59Z is one second short of 946684800, the
// start of 2000. A space for the "T", a month 13, an offset in place of "Z", a number or a null
// event all give no time.
TEST(EventLog, ReadsAnEventsTimeOnlyFromTheStoredForm) {
  const std::vector<std::pair<json, std::optional<std::int64_t>>> cases = {
      {{{"ts", "2025-01-31T09:15:02Z"}}, 1738314902},
      {{{"ts", "1999-12-31T23:59:59Z"}}, 946684799},
      {{{"ts", "unknown"}}, std::nullopt},
      {{{"ts", ""}}, std::nullopt},
      {{{"ts", 1738314902}}, std::nullopt},
      {{{"op", "stack_sync"}}, std::nullopt},
      {{{"ts", "2025-01-31 09:15:02Z"}}, std::nullopt},
      {{{"ts", "2025-13-31T09:15:02Z"}}, std::nullopt},
      {{{"ts", "2025-01-31T09:15:02+01:00"}}, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [event, time] : cases) EXPECT_EQ(event_time(event), time) << event;
}

TEST(EventLog, ReadsOnlyTheNewestEventsFromTheEnd) {
  TempRepo repo;
  // Lines longer than the reader's block, and damaged lines among them, so the scan from the
  // end has to join blocks and pass over lines without events.
  std::string text;
  const std::string filler(70 * 1024, 'x');
  // Events 0, 3, 6 and 9 carry the 70 KiB filler, and a garbage line and a blank one follow events
  // 1, 5 and 9.
  for (int i = 0; i < 12; ++i) {
    text += json{{"op", "e" + std::to_string(i)}, {"pad", i % 3 == 0 ? filler : "s"}}.dump() + "\n";
    if (i % 4 == 1) text += "garbage\r\n\n";
  }
  write_text(log_path(repo), text);
  // Counting lines would go wrong here: the last three lines are the blank one, e10 and e11. The
  // scan has to go on past the garbage and join the long e9 to reach three events, and then return
  // them oldest first.
  EXPECT_EQ(ops_of(read_recent_log_events(repo.dir(), 3)),
            (std::vector<std::string>{"e9", "e10", "e11"}));
  EXPECT_TRUE(read_recent_log_events(repo.dir(), 0).empty());
  // Asking for more than there are gives the whole log, the same as a full read.
  const auto all = read_recent_log_events(repo.dir(), 100);
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all, read_log_events(repo.dir()));
  EXPECT_EQ(all.front().value("op", ""), "e0");
}

TEST(EventLog, StartsANewLineAfterATornTail) {
  TempRepo repo;
  write_text(log_path(repo), "{\"op\":\"a\"}\n{\"op\":\"half");
  // The append has to notice that the file doesn't end in a line feed and add one first. Otherwise
  // "b" would be glued to the half line and both would be skipped as one damaged line.
  ASSERT_TRUE(record_event(repo.dir(), json{{"op", "b"}}));
  EXPECT_EQ(ops_of(read_log_events(repo.dir())), (std::vector<std::string>{"a", "b"}));
}

// Two processes with two threads each append long lines at once; every event arrives, once,
// and every line of the file is one whole event.
TEST(EventLog, ConcurrentWritersInTwoProcessesNeitherTearNorLoseLines) {
  TempRepo repo;
  constexpr int kPerThread = 60;
  const std::string payload(9000, 'p');  // well past a page, so a torn write would show
  // The result is ignored here because the counts at the end reveal an append that failed. Each
  // thread has its own "who", so the pair of who and n names one event.
  const auto write_some = [&](const std::string& who) {
    for (int i = 0; i < kPerThread; ++i) {
      (void)record_event(repo.dir(), json{{"op", "w"}, {"who", who}, {"n", i}, {"pad", payload}});
    }
  };
  const auto two_threads = [&](const std::string& proc) {
    std::thread a(write_some, proc + "a");
    std::thread b(write_some, proc + "b");
    a.join();
    b.join();
  };

  // The fork comes before the test starts its threads, since a child process gets only the thread
  // that called fork.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors or exit handlers, so its copy of the
  // repository object doesn't clean up while the parent is still writing.
  if (child == 0) {
    two_threads("child-");
    ::_exit(0);
  }
  two_threads("parent-");
  int status = 0;
  // The file is read only after the child has ended, when all its lines are written.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string raw = read_text(log_path(repo));
  std::size_t lines = 0;
  for (std::size_t start = 0; start < raw.size();) {
    const auto lf = raw.find('\n', start);
    // Every line needs its line feed, the last one too, and must parse by itself, so a line mixed
    // into another fails here even though the reader would skip it.
    ASSERT_NE(lf, std::string::npos) << "the file ends inside a line";
    ASSERT_TRUE(json::accept(raw.substr(start, lf - start))) << "torn line " << lines;
    ++lines;
    start = lf + 1;
  }
  const auto events = read_log_events(repo.dir());
  // The set folds duplicates together. One lost and one doubled event would still leave 240 lines,
  // but only 239 different pairs.
  std::set<std::pair<std::string, int>> seen;
  for (const auto& e : events) seen.emplace(e.at("who").get<std::string>(), e.at("n").get<int>());
  EXPECT_EQ(lines, 4u * kPerThread);
  EXPECT_EQ(events.size(), 4u * kPerThread);
  EXPECT_EQ(seen.size(), 4u * kPerThread);
}

TEST(EventLog, MovesAWorkTreeLogIntoTheDataDirectory) {
  TempRepo repo;
  const std::string old_text = "{\"op\":\"stack_create\",\"ts\":\"t0\"}\n";
  write_text(legacy_path(repo), old_text);
  // The read itself triggers the move, and the file arrives byte for byte.
  EXPECT_EQ(ops_of(read_log_events(repo.dir())), (std::vector<std::string>{"stack_create"}));
  EXPECT_EQ(read_text(log_path(repo)), old_text);
  EXPECT_FALSE(fs::exists(repo.path() / ".korvane")) << "the emptied folder goes";

  // A folder that holds something else stays; the move also happens on a write.
  TempRepo busy;
  write_text(legacy_path(busy), old_text);
  write_text(busy.path() / ".korvane" / "other.txt", "keep");
  // The old log is moved before the new event is written, so the older event stays first.
  ASSERT_TRUE(record_event(busy.dir(), json{{"op", "stack_sync"}}));
  EXPECT_EQ(ops_of(read_log_events(busy.dir())),
            (std::vector<std::string>{"stack_create", "stack_sync"}));
  EXPECT_FALSE(fs::exists(legacy_path(busy)));
  EXPECT_EQ(read_text(busy.path() / ".korvane" / "other.txt"), "keep");
}

// A log in git's index is the repository's content (someone committed it): appends and
// reads leave it exactly as git has it, and its events stay out of this clone's log.
TEST(EventLog, LeavesAWorkTreeLogGitTracksWhereItIs) {
  TempRepo repo;
  repo.commit("f.txt", "1\n");
  const std::string old_text = "{\"op\":\"stack_create\",\"ts\":\"t0\"}\n";
  write_text(legacy_path(repo), old_text);
  // Being in git's index is what makes the log stay where it is; the same file untracked is moved
  // in the test above.
  repo.git({"add", "--", ".korvane/timemachine.jsonl"});
  repo.git({"commit", "-q", "-m", "share the log"});

  EXPECT_TRUE(read_log_events(repo.dir()).empty());
  ASSERT_TRUE(record_event(repo.dir(), json{{"op", "stack_sync"}}));
  EXPECT_EQ(ops_of(read_log_events(repo.dir())), (std::vector<std::string>{"stack_sync"}));
  EXPECT_EQ(read_text(legacy_path(repo)), old_text);
  // An empty status shows that the tracked file is unchanged and that the append left no new file
  // in the work tree.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(EventLog, KeepsTheWorkTreeEventsWhenTheDataDirectoryAlreadyHasALog) {
  TempRepo repo;
  write_text(log_path(repo), "{\"op\":\"new\"}\n");
  write_text(legacy_path(repo), "{\"op\":\"old1\"}\n{\"op\":\"old2\"}");  // no final line feed
  // With a log on both sides, the work tree's events go after those already there. The missing
  // final line feed must not join "old2" to the event appended next.
  EXPECT_EQ(ops_of(read_log_events(repo.dir())), (std::vector<std::string>{"new", "old1", "old2"}));
  EXPECT_FALSE(fs::exists(legacy_path(repo)));
  ASSERT_TRUE(record_event(repo.dir(), json{{"op", "after"}}));
  EXPECT_EQ(ops_of(read_log_events(repo.dir())),
            (std::vector<std::string>{"new", "old1", "old2", "after"}));

  // The same file under both names (a move whose clean-up failed) is not doubled.
  TempRepo twice;
  write_text(log_path(twice), "{\"op\":\"one\"}\n");
  fs::create_directories(legacy_path(twice).parent_path());
  // Both names lead to the same file, so adding its content to itself would double the event. Just
  // the work tree name is removed.
  fs::create_hard_link(log_path(twice), legacy_path(twice));
  EXPECT_EQ(ops_of(read_log_events(twice.dir())), (std::vector<std::string>{"one"}));
  EXPECT_FALSE(fs::exists(legacy_path(twice)));
}

TEST(EventLog, NeverMovesReadsOrAppendsThroughASymbolicLink) {
  TempRepo repo;
  const fs::path victim = repo.path().parent_path() / "victim-log.txt";
  const std::string victim_text = "{\"op\":\"victim\"}\n";
  write_text(victim, victim_text);

  // A cloned work tree whose .korvane/timemachine.jsonl points at a file of the user.
  fs::create_directories(legacy_path(repo).parent_path());
  // Following this link would import or move a file that isn't part of the repository.
  fs::create_symlink(victim, legacy_path(repo));
  EXPECT_TRUE(read_log_events(repo.dir()).empty());
  ASSERT_TRUE(record_event(repo.dir(), json{{"op", "mine"}}));
  EXPECT_TRUE(fs::is_symlink(legacy_path(repo)));
  // The append makes a regular file in the data directory; renaming the link into place would have
  // sent later appends to its target.
  EXPECT_FALSE(fs::is_symlink(log_path(repo)));
  EXPECT_EQ(ops_of(read_log_events(repo.dir())), (std::vector<std::string>{"mine"}));

  // The whole .korvane folder a link.
  TempRepo linked;
  const fs::path elsewhere = repo.path().parent_path() / "elsewhere-log";
  write_text(elsewhere / "timemachine.jsonl", victim_text);
  // Here the file itself is a regular one and the link is a folder above it, so checking the last
  // part of the path alone would miss it.
  fs::create_directory_symlink(elsewhere, linked.path() / ".korvane");
  EXPECT_TRUE(read_log_events(linked.dir()).empty());
  ASSERT_TRUE(record_event(linked.dir(), json{{"op", "mine"}}));
  EXPECT_EQ(read_text(elsewhere / "timemachine.jsonl"), victim_text);

  // A link in the data directory is neither read nor appended through.
  TempRepo data_link;
  fs::create_directories(log_path(data_link).parent_path());
  fs::create_symlink(victim, log_path(data_link));
  EXPECT_TRUE(read_log_events(data_link.dir()).empty());
  // With the log's own name being a link, the append reports an error and doesn't write to the
  // target.
  const auto appended = record_event(data_link.dir(), json{{"op", "mine"}});
  ASSERT_FALSE(appended);
  EXPECT_TRUE(appended.error().message.starts_with("Failed to open event log: "))
      << appended.error().message;

  // Covers the first and third setups at once, as both links point at this file.
  EXPECT_EQ(read_text(victim), victim_text);
  // These two lie beside the repository, not in it, so they are removed by hand.
  fs::remove(victim);
  fs::remove_all(elsewhere);
}

TEST(EventLog, ReportsAnUnusableDataDirectory) {
  TempRepo repo;
  // A file where the per-user .korvane directory should be.
  const fs::path home = repo.path() / "home";
  write_text(home / ".korvane", "not a directory");
  // The variable must be set before the calls below, which look for the data directory under HOME.
  // A regular file has its name, so no directory can be made there.
  const korvane::testing::ScopedEnv env("HOME", home.c_str());
  const auto appended = record_event(repo.dir(), json{{"op", "x"}});
  ASSERT_FALSE(appended);
  EXPECT_TRUE(appended.error().message.starts_with("Failed to create data dir: "))
      << appended.error().message;
  // Reading has no way to report an error, so the same condition gives an empty list.
  EXPECT_TRUE(read_log_events(repo.dir()).empty());
}

}  // namespace timemachine_log_test
}  // namespace
}  // namespace korvane::timemachine
