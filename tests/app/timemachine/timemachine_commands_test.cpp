/*
 * Runs the time machine commands by name against temporary git repositories and compares their
 * JSON answers with what the repository holds. Each test builds history through TempRepo, then
 * calls through a CommandClient that has the time machine commands registered. The timeline test
 * also writes events to the log, because that command merges them with git's reflog. Expected
 * hashes and times are read back from the repository, so nothing depends on fixed commit ids. Most
 * answers are compared as whole objects, so a key added to or dropped from an answer fails the
 * test.
 */
#include "app/commands/timemachine/timemachine.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/settings/config.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace timemachine_commands_test {

namespace fs = std::filesystem;
using korvane::testing::CommandClient;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

// Registers just this command group and ignores the repo pool, so a test can call no command from
// another group.
CommandClient client() {
  return CommandClient([](Registry& r, RepoPool&) { register_timemachine_commands(r); });
}

// Reduces a mixed timeline to one label per event so that order can be compared as a plain list.
// Reflog steps carry a summary; log events such as stack_sync have none and fall back to their op.
// A "?" in a failure message means the event had neither.
std::vector<std::string> summaries(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.value("summary", e.value("op", std::string("?"))));
  return out;
}

TEST(TimeMachineCommands, TimelineListsReflogStepsAndLogEventsNewestFirstUpToTheLimit) {
  TempRepo repo;
  repo.commit("a.txt", "1", "one");
  // %ct is the committer time in whole seconds, and stoll stops at the newline that ends git's
  // output.
  const std::int64_t one = std::stoll(repo.git({"show", "-s", "--format=%ct", "HEAD"}));
  repo.commit("a.txt", "2", "Fix login");
  const std::int64_t fix = std::stoll(repo.git({"show", "-s", "--format=%ct", "HEAD"}));
  // The stack_sync event is stamped one + 1 and must fall strictly between the two commits. With
  // commits less than two seconds apart it would tie with the second one or come after it, and the
  // expected order below would not hold.
  ASSERT_LT(one + 1, fix);
  // In the order they were written; the restore at the same second as the commit was
  // written after it.
  const std::vector<std::pair<const char*, std::string>> written = {
      {"stack_create", korvane::testing::iso_utc(one - 3600)},
      {"stack_update", "unknown"},
      {"stack_sync", korvane::testing::iso_utc(one + 1)},
      {"time_machine_restore", korvane::testing::iso_utc(fix)},
  };
  for (const auto& [op, ts] : written) {
    // Call order matters here: it decides where the event with the time "unknown" is placed, since
    // newest first puts it between stack_sync, written after it, and stack_create, written before
    // it.
    ASSERT_TRUE(timemachine::record_event(repo.dir(), json{{"op", op}, {"ts", ts}}));
  }
  const auto c = client();

  Answer a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 100}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["currentBranch"], "main");
  // An event without a time keeps its place among the log's events, after the steps.
  EXPECT_EQ(summaries(a.value["events"]),
            (std::vector<std::string>{"time_machine_restore", "Commit: Fix login", "stack_sync",
                                      "Initial commit: one", "stack_update", "stack_create"}));
  // A reference into a.value, so it must not be used once a is assigned the next answer.
  const json& fix_step = a.value["events"][1];
  // The short hashes and the timestamp are copied from the answer itself, so this comparison fixes
  // the set of keys and all the other values but not those three. The short after-hash is checked
  // separately as a prefix of HEAD.
  EXPECT_EQ(fix_step, (json{{"afterHash", repo.head()},
                          {"beforeHash", repo.rev("HEAD~1")},
                          {"branch", ""},
                          {"fromBranch", ""},
                          {"id", "reflog-HEAD--0-"},
                          {"rawAction", "commit: Fix login"},
                          {"reflogEntries", 1},
                          {"selector", "HEAD@{0}"},
                          {"shortAfterHash", fix_step["shortAfterHash"]},
                          {"shortBeforeHash", fix_step["shortBeforeHash"]},
                          {"source", "reflog"},
                          {"summary", "Commit: Fix login"},
                          {"time", fix},
                          {"timestamp", fix_step["timestamp"]},
                          {"type", "commit"}}));
  EXPECT_TRUE(repo.head().starts_with(fix_step["shortAfterHash"].get<std::string>()));
  // Index 5 is the oldest of the six events. A log event keeps its op and ts and gains a source
  // and an id joined from "korvane", the op and the ts.
  EXPECT_EQ(a.value["events"][5],
            (json{{"id", "korvane-stack_create-" + korvane::testing::iso_utc(one - 3600)},
                  {"op", "stack_create"},
                  {"source", "korvane"},
                  {"ts", korvane::testing::iso_utc(one - 3600)}}));

  // The newest of both, whatever their source.
  a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 3}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(summaries(a.value["events"]),
            (std::vector<std::string>{"time_machine_restore", "Commit: Fix login",
                                      "stack_sync"}));
  a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 1}});
  EXPECT_EQ(summaries(a.value["events"]), (std::vector<std::string>{"time_machine_restore"}));
  // A limit of zero is a valid request: the list is empty, and the branch is still reported.
  a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 0}});
  EXPECT_EQ(a.value, (json{{"currentBranch", "main"}, {"events", json::array()}}));
}

TEST(TimeMachineCommands, TimelineOfAFolderThatIsNoRepositoryIsAnError) {
  TempRepo repo;
  // The folder sits beside the repository, not inside it, because git searches parent folders and
  // would find the repository from a subfolder.
  const fs::path plain = repo.path().parent_path() / "plain-folder-for-timeline";
  fs::create_directories(plain);
  const Answer a = client().call("tm_get_timeline", {{"repoPath", plain.string()}, {"limit", 10}});
  // Removed before the assertions, since a failing ASSERT returns from the test at once and would
  // leave the folder behind.
  fs::remove_all(plain);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "REPO_NOT_FOUND") << a;
  // Named by the folder, so the page can say which one.
  EXPECT_EQ(a.value.value("details", json::object()), (json{{"path", plain.string()}})) << a;
}

TEST(TimeMachineCommands, EventDetailAnswersTheChangeAndEchoesTheEventId) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "one");
  const std::string before = repo.head();
  // The newline after "1" keeps that line unchanged, so the diff is one addition and no deletion.
  // Without it, git would count the first line as deleted and added again.
  repo.commit("a.txt", "1\n2\n", "two");
  const auto c = client();
  const Answer a = c.call("tm_get_event_detail", {{"repoPath", repo.dir()},
                                                  {"eventId", "reflog-HEAD--0-"},
                                                  {"beforeHash", before},
                                                  {"afterHash", repo.head()}});
  ASSERT_TRUE(a.ok) << a;
  // Only "two" lies between the hashes, so one commit and one file are expected. The extra pair of
  // braces around each of them makes a JSON array with a single object in it.
  EXPECT_EQ(a.value, (json{{"commitsInvolved",
                            {{{"author", "Ada Tester"},
                              {"date", a.value["commitsInvolved"][0]["date"]},
                              {"hash", repo.head()},
                              {"message", "two"},
                              {"shortHash", a.value["commitsInvolved"][0]["shortHash"]}}}},
                           {"diffStats", {{"additions", 1}, {"deletions", 0}}},
                           {"eventId", "reflog-HEAD--0-"},
                           {"fileCount", 1},
                           {"filesChanged", {{{"path", "a.txt"}, {"status", "modified"}}}}}));

  // An option-like or unknown revision is an empty answer, never an error.
  const json empty = {{"commitsInvolved", json::array()},
                      {"diffStats", {{"additions", 0}, {"deletions", 0}}},
                      {"eventId", ""},
                      {"fileCount", 0},
                      {"filesChanged", json::array()}};
  // The first value has the form of a git diff option that writes its output to a file; the second
  // is a well-formed name that resolves to nothing. Both must give the same empty answer.
  for (const std::string bad : {"--output=x", "nope"}) {
    const Answer b = c.call("tm_get_event_detail", {{"repoPath", repo.dir()},
                                                    {"eventId", ""},
                                                    {"beforeHash", bad},
                                                    {"afterHash", repo.head()}});
    ASSERT_TRUE(b.ok) << b;
    EXPECT_EQ(b.value, empty) << bad;
  }
  // A file named x in the repository would mean that git had read the revision as its --output
  // option.
  EXPECT_FALSE(fs::exists(repo.path() / "x"));
}

// Covers three states in turn: a clean tree after a commit, the same repository with an
// uncommitted edit, and a repository without commits. The call succeeds in all of them, so callers
// must look at "available", not at ok.
TEST(TimeMachineCommands, QuickUndoAnswersEitherTheProposalOrOnlyUnavailable) {
  TempRepo repo;
  repo.commit("a.txt", "1", "one");
  const std::string before = repo.head();
  repo.commit("a.txt", "2", "Two");
  const auto c = client();
  Answer a = c.call("tm_get_quick_undo", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"available", true},
                           {"currentHash", repo.head()},
                           {"description", "Undo commit: Two"},
                           {"targetHash", before},
                           {"type", "commit"}}));

  // Overwrites the tracked file without committing. HEAD has not moved, so the uncommitted edit
  // alone turns the proposal above into an unavailable one.
  repo.write("a.txt", "dirty");
  a = c.call("tm_get_quick_undo", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a;
  // Whole-object equality also requires that no targetHash or description is left in an
  // unavailable answer.
  EXPECT_EQ(a.value, (json{{"available", false}}));

  // Nothing committed yet: nothing to undo, not git's "does not have any commits yet".
  TempRepo unborn;
  a = c.call("tm_get_quick_undo", {{"repoPath", unborn.dir()}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"available", false}}));
}

}  // namespace timemachine_commands_test
}  // namespace
}  // namespace korvane::app::commands
