// JSON from outside nested far too deeply (a committed settings file, a damaged state file,
// an IPC argument that is stored) answers a clear error instead of exhausting the stack,
// and a state file a load could not use is kept aside by the next save.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/ai/ai.hpp"
#include "app/commands/branches/branch.hpp"
#include "app/commands/branches/branch_safety.hpp"
#include "app/commands/history/log.hpp"
#include "app/commands/merge/conflict.hpp"
#include "app/commands/settings/config.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/registry.hpp"
#include "core/settings/config.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace deep_json_test {

namespace fs = std::filesystem;
using korvane::testing::arg_refusal;
using korvane::testing::dispatch_and_wait;
using korvane::testing::dispatch_and_wait_raw;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using korvane::testing::write_text;
using nlohmann::json;
using namespace std::chrono_literals;

// Returns well-formed JSON, so depth alone can be what a reader objects to: nested(3) is [[[]]],
// three levels around an empty innermost array.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Gives each test a fresh registry holding just the command families it calls, so the commands run
// through real dispatch and argument reading.
class DeepJson : public ::testing::Test {
 protected:
  DeepJson() {
    commands::register_status_commands(registry_);
    commands::register_branch_commands(registry_);
    commands::register_log_commands(registry_);
    commands::register_branch_safety_commands(registry_);
    commands::register_config_commands(registry_);
    commands::register_conflict_commands(registry_);
    commands::register_ai_commands(registry_);
  }
  // Removes the whole .korvane directory under HOME after each test, so that damaged files do not
  // reach the next one. HOME must be set, and must name a place where that directory may be lost.
  void TearDown() override { fs::remove_all(fs::path(std::getenv("HOME")) / ".korvane"); }

  korvane::testing::CommandAnswer call(const std::string& command, const json& args) {
    return dispatch_and_wait(registry_, command, args, {.timeout = 30s});
  }
  // Takes the body as text, so a test can send nesting that it never has to build or dump as a
  // json value itself.
  korvane::testing::CommandAnswer call_raw(const std::string& command, const std::string& body) {
    return korvane::testing::parse_answer(
        dispatch_and_wait_raw(registry_, command, body, {.timeout = 30s}), command);
  }

  Registry registry_;
};

TEST_F(DeepJson, ACommittedSettingsFileNestedTooDeeplyIsAnEmptyLayer) {
  TempRepo repo;
  repo.commit("README", "hello\n", "first");
  // About 200 KB: 100,000 nested arrays under a known key.
  const std::string settings = "{\"protectedBranches\": " + nested(100000) + "}";
  repo.commit(".korvanerc", settings, "settings");
  const json at_repo = {{"repoPath", repo.dir()}};
  // These commands must still succeed: an unusable settings layer counts as empty and does not
  // fail the command that consults it.
  for (const char* command : {"get_repo_status", "get_branches", "get_commit_log",
                              "get_config_detailed"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(call(command, at_repo).ok);
  }
  EXPECT_TRUE(call("check_branch_safety", {{"repoPath", repo.dir()}, {"branch", "main"}}).ok);
  // The deep value sits under protectedBranches itself, so getting the three defaults shows that
  // nothing of it was taken over.
  EXPECT_EQ(config::protected_branches(repo.dir()),
            (std::vector<std::string>{"main", "master", "develop"}));

  // Writing to it is refused with the reason, and the file is left as it is.
  const auto written = config::write_config_value(repo.dir(), "defaultRemote", "up", false);
  // Stops here if the write succeeded, because error() below is meaningful only for a failure.
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("JSON nested deeper than 512 levels"), std::string::npos)
      << written.error().message;
  EXPECT_EQ(read_text(repo.path() / ".korvanerc"), settings);
}

TEST_F(DeepJson, TheUsersOwnStateFilesNestedTooDeeplyDoNotCrashAStart) {
  const fs::path data = fs::path(std::getenv("HOME")) / ".korvane";
  fs::create_directories(data);
  // The defaultRemote entry is sound and comes before the deep one. The file is still dropped as a
  // whole, which is why "origin" and not "x" is expected below.
  write_text(data / "korvanerc", "{\"defaultRemote\": \"x\", \"a\": " + nested(100000) + "}");
  write_text(data / "pricing.json", "{\"m\": " + nested(100000) + "}");
  EXPECT_TRUE(call("get_config_detailed", {{"repoPath", "/nonexistent"}}).ok);
  EXPECT_EQ(config::default_remote("/nonexistent"), "origin");
  // A damaged pricing file reads as no overrides, an empty object, and not as a failure.
  EXPECT_EQ(call("get_pricing_overrides", json::object()).value, json::object());

  // A pricing change keeps the damaged file aside and starts afresh.
  ASSERT_TRUE(call("set_pricing_override", {{"model", "m"}, {"input", 1.0}, {"output", 2.0},
                                             {"cacheWrite", 3.0}, {"cacheRead", 4.0}})
                  .ok);
  EXPECT_EQ(call("get_pricing_overrides", json::object()).value["m"]["input"], 1.0);
}

TEST_F(DeepJson, MergeStateRefusesDeepValuesAndKeepsAsideAFileTheLoadCouldNotUse) {
  TempRepo repo;
  repo.commit("README", "hello\n", "first");
  const fs::path dir = config::repo_data_dir(repo.dir());
  const fs::path file = dir / "merge-state.json";

  // An argument that deep is refused before anything is stored.
  const auto refused = call_raw(
      "save_merge_state", "{\"repoPath\":" + json(repo.dir()).dump() + ",\"state\":" +
                              nested(60000) + "}");
  EXPECT_FALSE(refused.ok);
  // The refusal names repoPath although state holds the deep value: depth condemns the whole
  // payload, so the first key the command reads reports it.
  EXPECT_EQ(refused.value, arg_refusal("invalid args `repoPath` for command `save_merge_state`: "
                                       "JSON nested deeper than 512 levels"));
  EXPECT_FALSE(fs::exists(file));

  // Three ways to be unusable: nested too deeply, cut off in the middle of an object, and bytes
  // that are not UTF-8.
  const std::string unusable[] = {nested(100000), "{\"resolutions\": ", "\xff\xfe"};
  for (const auto& content : unusable) {
    SCOPED_TRACE(content.substr(0, 20));
    // Starts each round with an empty directory. A file kept aside by the round before would
    // otherwise make the count below two.
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_text(file, content);
    const auto loaded = call("load_merge_state", {{"repoPath", repo.dir()}});
    // Unlike settings, a damaged merge state is reported to the caller with a code, not passed off
    // as empty.
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.value.is_object() && loaded.value.contains("code")) << loaded.value;

    // The save must work although the load failed, and the next load must return the new state.
    ASSERT_TRUE(call("save_merge_state", {{"repoPath", repo.dir()}, {"state", {{"a", 1}}}}).ok);
    EXPECT_EQ(call("load_merge_state", {{"repoPath", repo.dir()}}).value, json({{"a", 1}}));
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename() != "merge-state.json") aside.push_back(e.path().filename());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("merge-state.json.corrupt-")) << aside[0];
    // The file kept aside holds the same bytes as before, so nothing the user had is lost by the
    // save.
    EXPECT_EQ(read_text(dir / aside[0]), content);
  }
}

}  // namespace deep_json_test
}  // namespace
}  // namespace korvane::app
