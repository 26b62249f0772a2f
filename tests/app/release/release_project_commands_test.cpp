/*
 * Runs the project side of the release wizard: detecting install, build and test commands, running
 * and cancelling them, and the preflight, notes and changelog steps. The fixture puts fake package
 * tools first on PATH, so a test can read from files in its repository which arguments a tool
 * received. A command that fails or is refused still gives a successful answer whose status is
 * "fail"; error answers appear where the changelog cannot be read or written. Commands taken from
 * a repository's own configuration need approval, while detected ones and those from the user's
 * settings do not.
 */
#include "app/commands/release/release_project.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace release_project_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::Unregistered;
using nlohmann::json;

// Builds the successful answer to compare with, so that the checks cover both the ok flag and the
// whole value.
CommandAnswer ok(json value) { return {true, std::move(value)}; }

// Package tools that record their arguments, one per line, in "{name}-args" of the
// directory they run in, placed first on PATH.
class FakeTools {
 public:
  // npm fails just when its first argument is "test", with the text on standard error. "npm run
  // build" and "npm install" succeed, so one project can show a passing build and failing tests.
  FakeTools() {
    add("npm",
        "if [ \"$1\" = test ]; then echo '3 tests failed' >&2; exit 1; fi\necho \"npm did $*\"");
    add("cargo", "echo \"cargo did $*\"");
    add("pnpm", "echo \"pnpm did $*\"");
  }
  void add(const std::string& name, const std::string& body) {
    const fs::path file = dir_.path() / name;
    // The record's name is relative, so it lands in the directory the command runs in, which is
    // the repository under test. It is appended to: several runs add up in one file, in the order
    // they ran.
    korvane::testing::write_text(
        file, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + name + "-args\"\n" + body + "\n");
    // The shell finds the script through PATH and can run it only if it is executable.
    fs::permissions(file, fs::perms::owner_all);
  }

 private:
  // Must stay above path_: members are initialized in the order they are declared, and path_ reads
  // this directory.
  TempRepo dir_;
  // The former PATH stays behind the fake directory because the tests still need real programs
  // such as touch and sleep.
  ScopedEnv path_{"PATH", (dir_.dir() + ":" + std::getenv("PATH")).c_str()};
};

class ReleaseProjectCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_release_project_commands(registry_); }

  CommandAnswer call(const std::string& command, const json& args) {
    // The timeout matches the longest sleep used below, so a call that hangs ends as a test
    // failure instead of blocking the run.
    return dispatch_and_wait(registry_, command, args, {.timeout = 60s, .unregistered = Unregistered::Fail});
  }
  CommandAnswer call(const std::string& command, const TempRepo& repo) {
    return call(command, json{{"repoPath", repo.dir()}});
  }

  Registry registry_;
  FakeTools tools_;
};

TEST_F(ReleaseProjectCommands, DetectCommandsAnswersTheProjectsCommands) {
  TempRepo repo;
  // The workspace file is what makes this pnpm rather than npm. The root has only a build script
  // and the member only a test script, so each list ends up with one command.
  repo.write("package.json", R"({"scripts": {"build": "b"}})")
      .write("pnpm-workspace.yaml", "packages:\n  - web\n")
      .write("web/package.json", R"({"name": "web ui", "scripts": {"test": "t"}})");
  // The root's script runs directly, the member's through --filter. Its name contains a space and
  // is quoted, because the command is a line for the shell.
  EXPECT_EQ(call("release_detect_commands", repo),
            ok({{"buildCmds", {"pnpm run build"}},
                {"buildSource", "detected"},
                {"installCmd", "pnpm install"},
                {"projectType", "pnpm"},
                {"testCmds", {"pnpm --filter 'web ui' test"}},
                {"testSource", "detected"}}));
  // With nothing recognized, the lists are empty and installCmd is null, yet the sources still
  // read "detected".
  TempRepo empty;
  EXPECT_EQ(call("release_detect_commands", empty),
            ok({{"buildCmds", json::array()},
                {"buildSource", "detected"},
                {"installCmd", nullptr},
                {"projectType", "unknown"},
                {"testCmds", json::array()},
                {"testSource", "detected"}}));
}

TEST_F(ReleaseProjectCommands, BuildAndTestChecksRunEveryCommandAndReportEachStep) {
  TempRepo repo;
  // Two kinds of project in one directory: commands of both are run, while projectType names npm
  // alone.
  repo.write("package.json", R"({"scripts": {"build": "b", "test": "t"}})")
      .write("Cargo.toml", "[package]\n");
  // "command" joins the steps with " && " for display. A passing run reports an empty output
  // although both tools print something.
  EXPECT_EQ(call("release_preflight_build", repo),
            ok({{"command", "npm run build && cargo build --release"},
                {"output", ""},
                {"projectType", "npm"},
                {"status", "pass"},
                {"steps",
                 {{{"command", "npm run build"}, {"status", "pass"}},
                  {{"command", "cargo build --release"}, {"status", "pass"}}}}}));
  // Despite the " && " in the joined text, cargo test still runs after npm test has failed. One
  // failed step makes the whole check fail, and its output becomes the check's output.
  EXPECT_EQ(call("release_preflight_tests", repo),
            ok({{"command", "npm test && cargo test"},
                {"output", "3 tests failed"},
                {"projectType", "npm"},
                {"status", "fail"},
                {"steps",
                 {{{"command", "npm test"}, {"output", "3 tests failed"}, {"status", "fail"}},
                  {{"command", "cargo test"}, {"status", "pass"}}}}}));
  // Holds the arguments of both checks, "build --release" and then "test", which proves that the
  // step after the failure really ran.
  EXPECT_EQ(repo.read("cargo-args"), "build\n--release\ntest\n");

  TempRepo make;
  // A known project type without a build command is skipped, not failed. The answer then carries a
  // reason and no "command" key.
  make.write("Makefile", "all:\n");
  EXPECT_EQ(call("release_preflight_build", make),
            ok({{"output", ""},
                {"projectType", "make"},
                {"reason", "No build command for make project"},
                {"status", "skip"},
                {"steps", json::array()}}));
}

TEST_F(ReleaseProjectCommands, AMemberNameReachesThePackageToolAsOneWord) {
  TempRepo repo;
  // Contains both kinds of quotes, a semicolon and a command substitution, so simply wrapping it
  // in quotes would split it or run parts of it.
  const std::string name = "x\"; touch pwned; echo '$(touch pwned2)";
  repo.write("package.json", "{}")
      .write("pnpm-workspace.yaml", "packages:\n  - 'packages/*'\n")
      .write("packages/evil/package.json",
             json{{"name", name}, {"scripts", {{"build", "b"}}}}.dump());
  const CommandAnswer a = call("release_preflight_build", repo);
  EXPECT_EQ(a.value.value("status", ""), "pass") << a;
  // The fake tool writes one argument per line: the name arrives whole, as the second of three
  // arguments.
  EXPECT_EQ(repo.read("pnpm-args"), "--filter\n" + name + "\nbuild\n");
  EXPECT_FALSE(repo.exists("pwned"));
  EXPECT_FALSE(repo.exists("pwned2"));
}

TEST_F(ReleaseProjectCommands, RunCommandRunsTheProjectsOwnCommandsOnly) {
  TempRepo repo;
  repo.write("package.json", "{}");
  EXPECT_EQ(call("release_run_command", {{"repoPath", repo.dir()}, {"command", "npm install"}}),
            ok({{"output", "npm did install"}, {"status", "pass"}}));
  // The text has to equal one of the project's commands as a whole; beginning with one is not
  // enough. The refusal is an ordinary answer with status "fail", not an error.
  EXPECT_EQ(call("release_run_command",
                 {{"repoPath", repo.dir()}, {"command", "npm install; touch pwned"}}),
            ok({{"output",
                 "Refused: only the project's own install, build and test commands can run here"},
                {"status", "fail"}}));
  EXPECT_FALSE(repo.exists("pwned"));
  // Text on standard error of a command that succeeds is not its output.
  repo.write(".korvanerc", R"({"testCommand": "echo fine; echo noise >&2"})");
  EXPECT_EQ(call("release_run_command", {{"repoPath", repo.dir()},
                                         {"command", "echo fine; echo noise >&2"},
                                         {"approved", true}}),
            ok({{"output", "fine"}, {"status", "pass"}}));
}

TEST_F(ReleaseProjectCommands, ARepositorysOwnCommandsRunOnlyOnceApproved) {
  // Both files are read as JSON and follow the same approval rule, whatever their extension
  // suggests.
  for (const char* file : {".korvanerc", ".korvane.env"}) {
    SCOPED_TRACE(file);
    TempRepo repo;
    repo.write("package.json", R"({"scripts": {"test": "t"}})")
        .write(file, R"({"buildCommand": "touch built"})");
    // The source is tracked separately for build and test: the file sets the build command alone,
    // so the tests keep the npm command that was detected. sourceFile names the file that needs
    // approval.
    EXPECT_EQ(call("release_detect_commands", repo),
              ok({{"buildCmds", {"touch built"}},
                  {"buildSource", "repository"},
                  {"installCmd", "npm install"},
                  {"projectType", "npm"},
                  {"sourceFile", file},
                  {"testCmds", {"npm test"}},
                  {"testSource", "detected"}}));

    const std::string not_run = std::string("Not run: this command comes from the repository's ") +
                                file + " and has not been approved";
    // null stands for leaving the key out, as the condition below shows. A missing approval and an
    // explicit false must both be refused.
    for (const json& approval : {json(nullptr), json(false)}) {
      json args{{"repoPath", repo.dir()}, {"command", "touch built"}};
      if (!approval.is_null()) args["approved"] = approval;
      EXPECT_EQ(call("release_run_command", args), ok({{"output", not_run}, {"status", "fail"}}));
      // The build check takes no command of its own, so the same arguments are reused without it.
      args.erase("command");
      EXPECT_EQ(call("release_preflight_build", args),
                ok({{"command", "touch built"},
                    {"output", not_run},
                    {"projectType", "npm"},
                    {"status", "fail"},
                    {"steps",
                     {{{"command", "touch built"}, {"output", not_run}, {"status", "fail"}}}}}));
    }
    EXPECT_FALSE(repo.exists("built"));
    // The detected test command is the project's own and runs unasked.
    EXPECT_EQ(call("release_preflight_tests", repo).value.value("status", ""), "fail");
    // A refused run would answer "fail" as well. This record shows that npm was really started,
    // and that the failure is the fake tool's own.
    EXPECT_EQ(repo.read("npm-args"), "test\n");

    EXPECT_EQ(call("release_run_command",
                   {{"repoPath", repo.dir()}, {"command", "touch built"}, {"approved", true}}),
              ok({{"output", ""}, {"status", "pass"}}));
    EXPECT_TRUE(repo.exists("built"));
    // Removed so that the file's return can be credited to the build check and not to the run
    // before it.
    repo.remove("built");
    EXPECT_EQ(call("release_preflight_build", {{"repoPath", repo.dir()}, {"approved", true}})
                  .value.value("status", ""),
              "pass");
    EXPECT_TRUE(repo.exists("built"));
  }

  // The same line from the user's own settings runs without asking.
  TempRepo home;
  // Stays in force to the end of the test, so the detection and the run below both read this home
  // directory's settings.
  ScopedEnv home_env("HOME", home.dir().c_str());
  korvane::testing::write_text(home.path() / ".korvane" / "korvanerc",
                               R"({"buildCommand": "touch built"})");
  TempRepo repo;
  const CommandAnswer detected = call("release_detect_commands", repo);
  EXPECT_EQ(detected.value.value("buildSource", ""), "settings") << detected;
  // sourceFile goes with commands from the repository; a command from the settings has no file to
  // approve.
  EXPECT_FALSE(detected.value.contains("sourceFile")) << detected;
  EXPECT_EQ(call("release_run_command", {{"repoPath", repo.dir()}, {"command", "touch built"}}),
            ok({{"output", ""}, {"status", "pass"}}));
  EXPECT_TRUE(repo.exists("built"));
}

TEST_F(ReleaseProjectCommands, AHungTestRunCanBeStopped) {
  TempRepo repo;
  // An array gives two separate steps. The first creates its file before sleeping, which tells the
  // test that the command is under way.
  repo.write(".korvanerc", R"({"testCommand": ["touch started; sleep 60", "touch second"]})");
  // With nothing running there is nothing to stop, and the answer is a successful false rather
  // than an error.
  EXPECT_EQ(call("release_cancel_commands", repo), ok(false));
  // The call blocks until the tests end, so it needs a thread of its own while this one sends the
  // cancellation.
  auto running = std::async(std::launch::async, [&] {
    return call("release_preflight_tests", {{"repoPath", repo.dir()}, {"approved", true}});
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Cancelling before the command has started would find nothing to stop, so the test waits for
  // the file, for 20 seconds at most.
  while (!repo.exists("started") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(repo.exists("started"));
  EXPECT_EQ(call("release_cancel_commands", repo), ok(true));
  // Ten seconds is far less than the 60-second sleep, so an answer in this time means that the
  // command was stopped and did not run out.
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  // Unlike an ordinary failure, a cancellation ends the whole run: "command" still lists both
  // steps, but only the first one is reported.
  EXPECT_EQ(running.get(),
            ok({{"command", "touch started; sleep 60 && touch second"},
                {"output", "Command cancelled"},
                {"projectType", "unknown"},
                {"status", "fail"},
                {"steps",
                 {{{"command", "touch started; sleep 60"},
                   {"output", "Command cancelled"},
                   {"status", "fail"}}}}}));
  EXPECT_FALSE(repo.exists("second"));
  // The finished run is no longer registered as running, so a second cancellation answers false
  // again.
  EXPECT_EQ(call("release_cancel_commands", repo), ok(false));
}

TEST_F(ReleaseProjectCommands, ChecksNotesAndChangelogAnswerTheirReports) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "feat: one");
  repo.branch("develop").checkout("develop");
  // These checks come before the changelog is written, because the new file would make the working
  // tree dirty.
  EXPECT_EQ(call("release_preflight_clean", repo), ok({{"status", "pass"}, {"value", "0 dirty files"}}));
  EXPECT_EQ(call("release_preflight_branch", repo), ok({{"status", "pass"}, {"value", "develop"}}));
  const CommandAnswer notes =
      call("release_generate_changelog", {{"repoPath", repo.dir()}, {"version", "1.0.0"}, {"useAi", false}});
  ASSERT_TRUE(notes.ok) << notes;
  EXPECT_EQ(notes.value["commitCount"], 1);
  EXPECT_EQ(notes.value["source"], "commits");
  // Only the start is compared, as the text after the bracket is not fixed by the test.
  EXPECT_TRUE(notes.value["notes"].get<std::string>().starts_with("- feat: one ("));

  const json write{{"repoPath", repo.dir()}, {"version", "1.0.0"}, {"notes", "- one\n"}};
  EXPECT_EQ(call("release_write_changelog", write), ok("CHANGELOG.md updated"));
  // A missing changelog is created with its title and introduction before the version's section.
  // The check stops at the dash because what follows it is not pinned down.
  EXPECT_TRUE(repo.read("CHANGELOG.md").starts_with(
      "# Changelog\n\nAll notable changes to this project are documented here.\n\n## [1.0.0] - "));
  repo.remove("CHANGELOG.md");
  // A directory in the changelog's place cannot be read as a file. That is an error answer, not a
  // report with status "fail".
  fs::create_directory(repo.path() / "CHANGELOG.md");
  const CommandAnswer refused = call("release_write_changelog", write);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.message().starts_with("Failed to read CHANGELOG.md: ")) << refused;
}

TEST_F(ReleaseProjectCommands, AChangelogFailureKeepsItsOwnCodeWhateverItsPathSays) {
  // The refusal names the link's target; a folder called "git-notes" once made it a git
  // failure.
  TempRepo repo;
  TempRepo elsewhere;
  fs::create_directory(elsewhere.path() / "git-notes");
  // The link's target does not exist but its folder does, so writing through the link would be
  // able to create the file.
  fs::create_symlink(elsewhere.path() / "git-notes" / "notes.md", repo.path() / "CHANGELOG.md");
  const CommandAnswer refused = call(
      "release_write_changelog", {{"repoPath", repo.dir()}, {"version", "1.0.0"}, {"notes", "- x\n"}});
  ASSERT_FALSE(refused.ok);
  // The code must not be derived from words in the message: the path in it contains "git", yet the
  // failure has nothing to do with git.
  EXPECT_EQ(refused.code(), "INTERNAL") << refused;
  EXPECT_NE(refused.message().find("git-notes"), std::string::npos) << refused;
  // Shows that the refusal came before anything was written outside the repository.
  EXPECT_FALSE(fs::exists(elsewhere.path() / "git-notes" / "notes.md"));
}

}  // namespace release_project_commands_test
}  // namespace
}  // namespace korvane::app
