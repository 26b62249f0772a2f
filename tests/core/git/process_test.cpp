#include "core/git/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
      // Started without a guard, it is still stopped with its whole group.
      {"a cancelled local reader", "sleep 30 & echo $$ $! > \"$PIDS\"; wait",
       [](Spec& s, const auto& flag) {
         s.cancel = flag;
         s.local_only = true;
       },
       Stage::Cancelled},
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

TEST(ProcessLimits, OnlyARunThatCanHangOnARemoteIsStartedThroughAGuard) {
  // The guard stands between us and the child; a local reader is our own child, started
  // without copying this process.
  struct Case {
    const char* name;
    bool local_only;
    bool guarded;
  };
  const Case cases[] = {{"a run that can be cancelled", false, true},
                        {"a local reader that can be cancelled", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s = sh("echo $PPID");
    s.cancel = std::make_shared<std::atomic<bool>>(false);
    s.local_only = c.local_only;
    auto r = run(s);
    ASSERT_TRUE(r) << r.error().os_text;
    EXPECT_EQ(r->out == std::to_string(::getpid()) + "\n", !c.guarded) << r->out;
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

// --- children forked by hand ---

struct Forked {
  int reported = -1;  // the errno the child reported, 0 for none
  int status = 0;     // its wait status
  std::string out;    // what it wrote on standard output
};

// Forks a child that runs `argv` through the shared set-up, and waits for it.
Forked fork_and_run(std::vector<std::string> words, const char* cwd,
                    std::span<const int> default_signals) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int report[2], out[2];
  EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = child::fork_blocked([&] {
    child::set_up({.default_signals = default_signals, .out = out[1], .cwd = cwd}, report[1]);
    child::exec(argv[0], argv.data(), environ, report[1]);
  });
  EXPECT_GT(pid, 0);
  ::close(report[1]);
  ::close(out[1]);
  Forked forked;
  forked.reported = child::read_report(report[0]);
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) forked.out.append(buf, n);
  ::close(out[0]);
  while (::waitpid(pid, &forked.status, 0) < 0 && errno == EINTR) {
  }
  return forked;
}

TEST(ForkedChild, ReportsTheErrnoOfTheStepThatFailedAndNothingWhenTheExecSucceeds) {
  struct Case {
    const char* program;
    const char* cwd;
    int reported;
    int exit_code;
  };
  const Case cases[] = {
      {"/bin/true", nullptr, 0, 0},
      {"/bin/true", "/", 0, 0},
      {"/nonexistent/prog", nullptr, ENOENT, 127},
      {"/dev/null", nullptr, EACCES, 127},          // not executable
      {"/bin/true", "/nonexistent/dir", ENOENT, 127},  // before the exec
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " in " + (c.cwd ? c.cwd : "(ours)"));
    const Forked forked = fork_and_run({c.program}, c.cwd, {});
    EXPECT_EQ(forked.reported, c.reported);
    ASSERT_TRUE(WIFEXITED(forked.status));
    EXPECT_EQ(WEXITSTATUS(forked.status), c.exit_code);
  }
}

TEST(ForkedChild, StartsWithOnlyItsStandardStreamsDefaultSignalsAndAnEmptyMask) {
  // What this process holds must not reach the program: an open descriptor without
  // close-on-exec, an ignored SIGPIPE and SIGHUP (only SIGPIPE is asked back), a blocked
  // signal of the forking thread.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  struct sigaction ignore {}, old_pipe {}, old_hup {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGHUP, &ignore, &old_hup);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  static constexpr int kDefault[] = {SIGPIPE};
  const Forked forked = fork_and_run(
      // No pipeline: while one runs, the shell itself holds the pipe's ends for a moment and
      // the listing would see them.
      {"/bin/sh", "-c", "ls /proc/$$/fd; echo; pwd; grep -E '^Sig(Blk|Ign)' /proc/$$/status"},
      "/", kDefault);

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ::close(stray);

  EXPECT_EQ(forked.reported, 0);
  std::istringstream lines(forked.out);
  std::string fds, fd, cwd, blocked, ignored;
  while (std::getline(lines, fd) && !fd.empty()) fds += fd + " ";
  std::getline(lines, cwd);
  std::getline(lines, blocked);
  std::getline(lines, ignored);
  EXPECT_EQ(fds, "0 1 2 ") << "stray descriptor " << stray;
  EXPECT_EQ(cwd, "/");
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000") << blocked;
  const auto mask = std::stoull(ignored.substr(ignored.find('\t') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << ignored;
  EXPECT_NE(mask & (1ULL << (SIGHUP - 1)), 0u) << ignored;  // left as this process had it
}

}  // namespace process_test
}  // namespace
}  // namespace korvane::process
