#include "app/commands/timemachine/timemachine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/settings/config.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace timemachine_commands_test {

namespace fs = std::filesystem;
using korvane::testing::CommandClient;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

CommandClient client() {
  return CommandClient([](Registry& r, RepoPool&) { register_timemachine_commands(r); });
}

std::vector<std::string> summaries(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.value("summary", e.value("op", std::string("?"))));
  return out;
}

TEST(TimeMachineCommands, TimelineListsReflogStepsThenTheNewestLogEventsUpToTheLimit) {
  TempRepo repo;
  repo.commit("a.txt", "1", "one").commit("a.txt", "2", "Fix login");
  for (const char* op : {"stack_create", "stack_sync", "time_machine_restore"}) {
    ASSERT_TRUE(timemachine::record_event(repo.dir(), json{{"op", op}, {"ts", "2025-01-31T09:15:02Z"}}));
  }
  const auto c = client();

  Answer a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 100}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["currentBranch"], "main");
  EXPECT_EQ(summaries(a.value["events"]),
            (std::vector<std::string>{"Commit: Fix login", "Initial commit: one", "stack_create",
                                      "stack_sync", "time_machine_restore"}));
  const json& newest = a.value["events"][0];
  EXPECT_EQ(newest, (json{{"afterHash", repo.head()},
                          {"beforeHash", repo.rev("HEAD~1")},
                          {"branch", ""},
                          {"id", "reflog-HEAD--0-"},
                          {"rawAction", "commit: Fix login"},
                          {"reflogEntries", 1},
                          {"selector", "HEAD@{0}"},
                          {"shortAfterHash", newest["shortAfterHash"]},
                          {"shortBeforeHash", newest["shortBeforeHash"]},
                          {"source", "reflog"},
                          {"summary", "Commit: Fix login"},
                          {"timestamp", newest["timestamp"]},
                          {"type", "commit"}}));
  EXPECT_TRUE(repo.head().starts_with(newest["shortAfterHash"].get<std::string>()));
  EXPECT_EQ(a.value["events"][2],
            (json{{"id", "korvane-stack_create-2025-01-31T09:15:02Z"},
                  {"op", "stack_create"},
                  {"source", "korvane"},
                  {"ts", "2025-01-31T09:15:02Z"}}));

  // The log fills only the room the reflog leaves, with its newest events.
  a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 3}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(summaries(a.value["events"]),
            (std::vector<std::string>{"Commit: Fix login", "Initial commit: one",
                                      "time_machine_restore"}));
  a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 1}});
  EXPECT_EQ(summaries(a.value["events"]), (std::vector<std::string>{"Commit: Fix login"}));
  a = c.call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 0}});
  EXPECT_EQ(a.value, (json{{"currentBranch", "main"}, {"events", json::array()}}));
}

TEST(TimeMachineCommands, TimelineOfAFolderThatIsNoRepositoryIsAnError) {
  TempRepo repo;
  const fs::path plain = repo.path().parent_path() / "plain-folder-for-timeline";
  fs::create_directories(plain);
  const Answer a = client().call("tm_get_timeline", {{"repoPath", plain.string()}, {"limit", 10}});
  fs::remove_all(plain);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "REPO_NOT_FOUND") << a;
  EXPECT_TRUE(a.message().starts_with("git failed: ")) << a;
}

TEST(TimeMachineCommands, EventDetailAnswersTheChangeAndEchoesTheEventId) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "one");
  const std::string before = repo.head();
  repo.commit("a.txt", "1\n2\n", "two");
  const auto c = client();
  const Answer a = c.call("tm_get_event_detail", {{"repoPath", repo.dir()},
                                                  {"eventId", "reflog-HEAD--0-"},
                                                  {"beforeHash", before},
                                                  {"afterHash", repo.head()}});
  ASSERT_TRUE(a.ok) << a;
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
  for (const std::string bad : {"--output=x", "nope"}) {
    const Answer b = c.call("tm_get_event_detail", {{"repoPath", repo.dir()},
                                                    {"eventId", ""},
                                                    {"beforeHash", bad},
                                                    {"afterHash", repo.head()}});
    ASSERT_TRUE(b.ok) << b;
    EXPECT_EQ(b.value, empty) << bad;
  }
  EXPECT_FALSE(fs::exists(repo.path() / "x"));
}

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
                           {"description", "Undo commit: two"},
                           {"targetHash", before},
                           {"type", "commit"}}));

  repo.write("a.txt", "dirty");
  a = c.call("tm_get_quick_undo", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"available", false}}));

  TempRepo unborn;
  a = c.call("tm_get_quick_undo", {{"repoPath", unborn.dir()}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "GIT_FAILURE") << a;
}

}  // namespace timemachine_commands_test
}  // namespace
}  // namespace korvane::app::commands
