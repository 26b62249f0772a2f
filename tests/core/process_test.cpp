/*
 * Runs small programs, for the most part shell scripts, through process::run and checks what comes
 * back. A value means the child was started, even when it exits with an error or dies by a signal;
 * in these tests an error means it could not be started, and its stage says Spawn. A Spec is
 * filled with a program, arguments, environment changes, a directory or input before the run.
 */
#include "core/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace korvane::process {
namespace {

Spec sh(std::string script) {
  Spec s;
  s.program = "/bin/sh";
  s.args = {"-c", std::move(script)};
  return s;
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto r = run(sh("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->success());
}

TEST(Process, ReportsAChildEndedBySignalAsFailure) {
  auto r = run(sh("kill -TERM $$"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->term_signal, SIGTERM);
  EXPECT_FALSE(r->success());
}

TEST(Process, MissingProgramIsASpawnFailureWithTheOsText) {
  Spec s;
  s.program = "/nonexistent/prog";
  auto r = run(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::Spawn);
  EXPECT_EQ(r.error().os_text, "No such file or directory (os error 2)");
}

TEST(Process, MissingWorkingDirectoryIsASpawnFailure) {
  Spec s = sh("true");
  s.cwd = "/nonexistent/dir";
  auto r = run(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, Stage::Spawn);
}

TEST(Process, AppliesEnvironmentChangesAndRunsInTheGivenDirectory) {
  setenv("KORVANE_TEST_REMOVE", "x", 1);
  // "${NAME-unset}" prints "unset" only for a variable that is absent, not for an empty one, so
  // this shows a real removal.
  Spec s = sh("printf '%s|%s|%s|' \"$KV\" \"${KORVANE_TEST_REMOVE-unset}\" \"$HOME\"; pwd");
  // Of two entries for one name the later wins, and an entry without a value removes the variable.
  s.env = {{"KV", "first"}, {"KV", "second"}, {"KORVANE_TEST_REMOVE", std::nullopt}};
  s.cwd = "/";
  auto r = run(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::string("second|unset|") + getenv("HOME") + "|/\n");
}

TEST(Process, StdinIsEmptyWithoutInput) {
  auto r = run(sh("wc -c"));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::stoi(r->out), 0);
}

TEST(Process, LargeInputAndLargeOutputFlowAtTheSameTimeWithoutDeadlock) {
  std::string input;
  // 8 MiB is far more than a pipe holds, so writing all input before reading output would leave
  // parent and cat waiting for each other.
  for (int i = 0; input.size() < 8 * 1024 * 1024; ++i) input += "line " + std::to_string(i) + "\n";
  Spec s = sh("cat; cat /dev/null >&2");
  s.input = input;
  auto r = run(s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->out.size(), input.size());
  EXPECT_TRUE(r->out == input);
}

TEST(Process, ChildThatIgnoresItsInputStillSucceeds) {
  // The child closes its input at once, so the parent's write can meet a broken pipe, which must
  // not count as a failure.
  Spec s = sh("exec 0<&-; echo done");
  std::string input(4 * 1024 * 1024, 'x');
  s.input = input;
  auto r = run(s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->out, "done\n");
}

TEST(Process, BareProgramNameIsLookedUpThroughTheChildPath) {
  const auto dir = std::filesystem::temp_directory_path() / ("korvane-proc-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto tool = dir / "korvane-fake-tool";
  {
    FILE* f = fopen(tool.c_str(), "w");
    fputs("#!/bin/sh\necho found\n", f);
    // The file is closed before the run because Linux refuses to execute one that is still open
    // for writing.
    fclose(f);
  }
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  Spec s;
  s.program = "korvane-fake-tool";
  s.env = {{"PATH", "/nonexistent:" + dir.string()}};
  auto r = run(s);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(r) << r.error().os_text;
  EXPECT_EQ(r->out, "found\n");
}

}  // namespace
}  // namespace korvane::process
