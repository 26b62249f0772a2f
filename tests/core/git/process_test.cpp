#include "core/git/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/process_probe.hpp"

namespace korvane::process {
namespace {
namespace process_test {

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
  Spec s = sh("printf '%s|%s|%s|' \"$KV\" \"${KORVANE_TEST_REMOVE-unset}\" \"$HOME\"; pwd");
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

// --- limits: timeout, stall, cancel ---

using namespace std::chrono_literals;
using korvane::testing::ChildPids;

struct LimitCase {
  const char* name;
  std::string script;  // writes the pids to watch into $PIDS
  void (*limit)(Spec&, const std::shared_ptr<std::atomic<bool>>&);
  Stage stage;
};

TEST(ProcessLimits, EndTheRunInTimeAndKillTheWholeProcessGroup) {
  const LimitCase cases[] = {
      {"a child that never ends", "sleep 30 & echo $$ $! > \"$PIDS\"; wait",
       [](Spec& s, const auto&) { s.timeout = 400ms; }, Stage::TimedOut},
      // The child is gone but its helper holds our pipes open: only the group kill ends it.
      {"a helper left behind holding the pipes", "sleep 30 & echo $! > \"$PIDS\"; exit 0",
       [](Spec& s, const auto&) { s.timeout = 400ms; }, Stage::TimedOut},
      {"a child that falls silent", "echo started; sleep 30 & echo $$ $! > \"$PIDS\"; wait",
       [](Spec& s, const auto&) { s.stall = 400ms; }, Stage::Stalled},
      {"a cancelled child", "sleep 30 & echo $$ $! > \"$PIDS\"; wait",
       [](Spec& s, const auto& flag) { s.cancel = flag; }, Stage::Cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildPids pids;
    Spec s = sh(c.script);
    s.env = {{"PIDS", pids.file()}};
    auto flag = std::make_shared<std::atomic<bool>>(false);
    c.limit(s, flag);
    // Only the cancel case reads the flag; it is raised once the children are running.
    std::thread canceller([flag, &pids] {
      pids.wait_written();
      flag->store(true);
    });
    auto r = run(s);
    canceller.join();
    ASSERT_FALSE(r) << "exit " << r->exit_code << ": " << r->out;
    EXPECT_EQ(r.error().stage, c.stage);
    EXPECT_TRUE(pids.all_gone()) << pids.describe();
  }
}

TEST(ProcessLimits, OutputOnEitherStreamKeepsARunAlivePastItsStallLimit) {
  // Three seconds of output on standard error only, then three on standard output only,
  // against a stall limit of two: a run that watched one stream alone would be ended in the
  // middle. The gaps are a twentieth of the limit, so a loaded machine cannot stretch one
  // past it.
  Spec s = sh("i=0; while [ $i -lt 30 ]; do echo e$i >&2; sleep 0.1; i=$((i+1)); done; "
              "i=0; while [ $i -lt 30 ]; do echo $i; sleep 0.1; i=$((i+1)); done");
  s.stall = 2s;
  auto r = run(s);
  ASSERT_TRUE(r) << static_cast<int>(r.error().stage);
  EXPECT_TRUE(r->success());
  EXPECT_TRUE(r->out.ends_with("28\n29\n")) << r->out;
}

TEST(ProcessReader, StopsTheRunOnceTheReaderHasEnoughAndKillsTheGroup) {
  // An endless writer with a helper of its own: the run ends only because the reader says
  // so, long before any limit, and neither process is left behind.
  ChildPids pids;
  Spec s = sh("sleep 30 & echo $$ $! > \"$PIDS\"; while :; do echo line; done");
  s.env = {{"PIDS", pids.file()}};
  std::string seen;
  s.on_output = [&seen](std::string_view piece) {
    seen += piece;
    return seen.size() < 100'000;
  };
  auto r = run(s);
  ASSERT_TRUE(r) << r.error().os_text;
  EXPECT_TRUE(r->stopped);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->out, "");  // the reader had it all
  EXPECT_GE(seen.size(), 100'000u);
  EXPECT_TRUE(pids.all_gone()) << pids.describe();

  // A reader that never says stop sees everything, the run ends as the child does, and
  // standard error is still collected.
  Spec whole = sh("printf 'a\\nb\\n'; printf err >&2; exit 1");
  std::string all;
  whole.on_output = [&all](std::string_view piece) {
    all += piece;
    return true;
  };
  auto w = run(whole);
  ASSERT_TRUE(w) << w.error().os_text;
  EXPECT_FALSE(w->stopped);
  EXPECT_EQ(w->exit_code, 1);
  EXPECT_EQ(all, "a\nb\n");
  EXPECT_EQ(w->err, "err");
}

TEST(ProcessReader, ShowsStandardErrorWhileTheChildRunsAndStillCollectsIt) {
  // Progress lines are only useful while the child is still working.
  using Clock = std::chrono::steady_clock;
  Spec s = sh("printf 'one\\r' >&2; sleep 0.4; printf two >&2; printf out");
  std::string seen;
  std::optional<Clock::time_point> first_piece;
  s.on_error = [&](std::string_view piece) {
    if (!first_piece) first_piece = Clock::now();
    seen.append(piece);
  };
  auto r = run(s);
  const auto ended = Clock::now();
  ASSERT_TRUE(r);
  EXPECT_EQ(seen, "one\rtwo");
  EXPECT_EQ(r->err, "one\rtwo");
  EXPECT_EQ(r->out, "out");
  ASSERT_TRUE(first_piece);
  EXPECT_GE(ended - *first_piece, std::chrono::milliseconds(300));
}

}  // namespace process_test
}  // namespace
}  // namespace korvane::process
