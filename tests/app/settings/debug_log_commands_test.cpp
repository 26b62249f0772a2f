/*
 * Drives the debug-log commands through a registry and checks both the answer and what ends up on
 * disk. The enabled and dev switches are global to the process, so the fixture turns them off
 * before and after a test, and it removes the log directory first. The commands take an isDev
 * argument that picks one of two log files, which is why several tests also look at the file that
 * was not named. The last two tests cover arguments that are refused and a write that the file
 * system rejects.
 */
#include "app/commands/settings/debug_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/debug.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"

namespace korvane::app {
namespace {
namespace debug_log_commands_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::Unregistered;
using korvane::testing::dispatch_and_wait;

class DebugLogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    commands::register_debug_log_commands(registry_);
    std::error_code ec;
    // Starting without the directory matters: some tests assert that a command did not create it,
    // and a leftover from an earlier test would spoil that.
    fs::remove_all(debug::log_dir(), ec);
    debug::set_dev(false);
    debug::set_enabled(false);
  }
  void TearDown() override {
    debug::set_dev(false);
    debug::set_enabled(false);
  }
  // Reduces an answer to a pair so that one assertion can compare success and payload together. A
  // command with nothing to return is expected to give {true, null}.
  std::pair<bool, json> call(const std::string& command, const json& args) {
    const auto a = dispatch_and_wait(registry_, command, args,
                                     {.timeout = 10s, .unregistered = Unregistered::Fail});
    return {a.ok, a.value};
  }
  Registry registry_;
};

TEST_F(DebugLogCommands, AppendsTheLineToTheFileItNamesWhateverTheSwitchSays) {
  // The global dev switch is set opposite to the isDev argument, and detail logging is off from
  // SetUp. The text must still land in the ordinary log, so the argument alone picks the file.
  debug::set_dev(true);
  EXPECT_EQ(call("append_debug_log", {{"line", "first"}, {"isDev", false}}),
            (std::pair<bool, json>{true, nullptr}));
  EXPECT_EQ(call("append_debug_log", {{"line", "[ui] second"}, {"isDev", false}}).first, true);
  EXPECT_EQ(read_text(debug::log_file_path(false)), "first\n[ui] second\n");
  EXPECT_FALSE(fs::exists(debug::log_file_path(true)));
}

TEST_F(DebugLogCommands, OneCallWritesOneLineWhateverLineEndsItCarries) {
  struct Row {
    const char* line;
    const char* written;
  };
  // A line break inside the text is stored as a backslash and a letter, and one real line feed
  // ends the entry. The last row sends two line feeds and gets five bytes back: two escaped pairs
  // and the terminator.
  const Row rows[] = {
      {"a\n[2024-01-01T00:00:00.000Z] [lifecycle] app exit",
       "a\\n[2024-01-01T00:00:00.000Z] [lifecycle] app exit\n"},
      {"b\r\n[crash] forged", "b\\r\\n[crash] forged\n"},
      {"\n\n", "\\n\\n\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // The rows share one log file, so it is emptied each time; otherwise the comparison would see
    // the entries of earlier rows too.
    ASSERT_TRUE(debug::clear_log(false));
    EXPECT_EQ(call("append_debug_log", {{"line", row.line}, {"isDev", false}}).first, true);
    EXPECT_EQ(read_text(debug::log_file_path(false)), row.written);
  }
}

TEST_F(DebugLogCommands, SwitchesDetailLoggingAndTheDeveloperFile) {
  EXPECT_EQ(call("set_debug_logging", {{"enabled", false}, {"isDev", true}}),
            (std::pair<bool, json>{true, nullptr}));
  EXPECT_FALSE(debug::enabled());
  EXPECT_TRUE(debug::dev());
  // A breadcrumb is written even with detail logging off, and it goes to the file chosen by the
  // dev switch that the command has just set.
  debug::breadcrumb("lifecycle", "still written");
  EXPECT_NE(read_text(debug::log_file_path(true)).find("[lifecycle] still written"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(debug::log_file_path(false)));

  call("set_debug_logging", {{"enabled", true}, {"isDev", false}});
  EXPECT_TRUE(debug::enabled());
  EXPECT_FALSE(debug::dev());
}

TEST_F(DebugLogCommands, GivesThePathOfEitherFileWithoutCreatingIt) {
  const auto [ok, path] = call("get_debug_log_path", {{"isDev", true}});
  EXPECT_TRUE(ok);
  EXPECT_EQ(path, (debug::log_dir() / "korvane-dev.log").string());
  EXPECT_EQ(call("get_debug_log_path", {{"isDev", false}}).second,
            (debug::log_dir() / "korvane.log").string());
  EXPECT_FALSE(fs::exists(debug::log_dir()));
}

TEST_F(DebugLogCommands, EmptiesAnExistingFileAndLeavesAMissingOneMissing) {
  EXPECT_EQ(call("clear_debug_log", {{"isDev", true}}), (std::pair<bool, json>{true, nullptr}));
  EXPECT_FALSE(fs::exists(debug::log_file_path(true)));

  // Both files get content first, so that clearing one can be told apart from clearing both.
  ASSERT_TRUE(debug::append_line_to("old line", false));
  ASSERT_TRUE(debug::append_line_to("kept", true));
  EXPECT_EQ(call("clear_debug_log", {{"isDev", false}}).first, true);
  EXPECT_EQ(read_text(debug::log_file_path(false)), "");
  EXPECT_EQ(read_text(debug::log_file_path(true)), "kept\n");
}

TEST_F(DebugLogCommands, RefusesMissingOrMistypedArgumentsWithoutWriting) {
  struct Row {
    const char* command;
    json args;
    const char* answer;
  };
  // The rows cover an absent key, a null, a number where a boolean belongs (1 is not taken as
  // true) and an empty object.
  const Row rows[] = {
      {"append_debug_log", {{"line", "x"}},
       "invalid args `isDev` for command `append_debug_log`: command append_debug_log missing "
       "required key isDev"},
      {"append_debug_log", {{"line", nullptr}, {"isDev", false}},
       "invalid args `line` for command `append_debug_log`: invalid type: null, expected a "
       "string"},
      {"set_debug_logging", {{"enabled", 1}, {"isDev", false}},
       "invalid args `enabled` for command `set_debug_logging`: invalid type: integer `1`, "
       "expected a boolean"},
      {"clear_debug_log", json::object(),
       "invalid args `isDev` for command `clear_debug_log`: command clear_debug_log missing "
       "required key isDev"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(call(row.command, row.args),
              (std::pair<bool, json>{false, korvane::testing::arg_refusal(row.answer)}));
  }
  EXPECT_FALSE(fs::exists(debug::log_dir()));
  EXPECT_FALSE(debug::enabled());
}

TEST_F(DebugLogCommands, ReportsAFailedWriteAsACommandError) {
  // A plain file where the log directory belongs makes every append fail.
  fs::create_directories(debug::log_dir().parent_path());
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the command runs.
  std::ofstream(debug::log_dir()) << "in the way";
  const auto [ok, error] = call("append_debug_log", {{"line", "x"}, {"isDev", false}});
  EXPECT_FALSE(ok);
  ASSERT_TRUE(error.is_object()) << error;
  EXPECT_TRUE(error.contains("code"));
  EXPECT_NE(error["message"].get<std::string>().find("(os error"), std::string::npos) << error;
  fs::remove(debug::log_dir());
}

}  // namespace debug_log_commands_test
}  // namespace
}  // namespace korvane::app
