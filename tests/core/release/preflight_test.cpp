/*
 * Exercises the checks and commands that run before a release, each against a temporary
 * repository. The clean and branch checks turn git's answers into a status and a value.
 * run_shell_command reduces one line to its output or an error, run_command_list runs several and
 * reports on them, and run_preflight_command first makes sure the line belongs to the project. A
 * cancel token can end a list midway, together with the processes its current command started.
 */
#include "core/release/preflight.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace preflight_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::ChildPids;
using korvane::testing::TempRepo;

// "ok: {value}" or "error: {message}".
std::string outcome(const Expected<std::string, ServiceError>& result) {
  // Folds both results into one string so that a table row can state either. A failure with no
  // text still shows as "error: ".
  return result ? "ok: " + *result : "error: " + result.error().message;
}

TEST(PreflightClean, CountsEveryChangedOrUntrackedLineAndFailsWithGitsMessage) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "init");
  repo.commit("b.txt", "1\n", "second");
  EXPECT_EQ(preflight_check_clean(repo.dir()), (CheckReport{"pass", "0 dirty files"}));
  // One unstaged change, one change staged below and one untracked file make three lines of git
  // status, so three dirty files.
  repo.write("a.txt", "2\n").write("b.txt", "2\n").write("new file.txt", "x\n");
  repo.git({"add", "b.txt"});
  EXPECT_EQ(preflight_check_clean(repo.dir()), (CheckReport{"fail", "3 dirty files"}));

  // Not a repository: a failed check, never a clean one.
  TempRepo plain;
  fs::remove_all(plain.path() / ".git");
  const CheckReport broken = preflight_check_clean(plain.dir());
  EXPECT_EQ(broken.status, "fail");
  EXPECT_NE(text::lower_for_match(broken.value).find("not a git repository"), std::string::npos)
      << broken.value;
}

TEST(PreflightBranch, PassesOnlyOnTheDevelopBranchReleasesStartFrom) {
  TempRepo repo;
  repo.commit("a.txt", "1\n", "init");
  repo.branch("develop").branch("develop2").branch("dev");
  struct Row {
    std::string checkout;
    CheckReport want;
  };
  // The name must match exactly, so develop2 fails. A detached HEAD has no branch name and fails
  // with an empty value.
  const Row plain[] = {
      {"develop", {"pass", "develop"}},
      {"develop2", {"fail", "develop2"}},
      {"main", {"fail", "main"}},
      {"--detach", {"fail", ""}},
  };
  for (const auto& row : plain) {
    repo.git({"checkout", "-q", row.checkout});
    EXPECT_EQ(preflight_check_branch(repo.dir()), row.want) << row.checkout;
  }
  // git-flow names another develop branch.
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.branch.develop", "dev"});
  const Row flow[] = {
      {"dev", {"pass", "dev"}},
      {"develop", {"fail", "develop"}},
  };
  for (const auto& row : flow) {
    repo.git({"checkout", "-q", row.checkout});
    EXPECT_EQ(preflight_check_branch(repo.dir()), row.want) << row.checkout;
  }
}

TEST(ShellRunner, StandardOutputOnSuccessAndTheBestFailureTextOtherwise) {
  TempRepo repo;
  struct Row {
    const char* line;
    std::string want;
  };
  // The lines go through sh, so variables, pipes and && work. On failure the trimmed standard
  // error comes first, then standard output, then nothing, as for "exit 7" and a killed shell. The
  // byte 0xff is not UTF-8 and comes back as the replacement character, EF BF BD.
  const Row rows[] = {
      {"echo '  hi  '; echo warning >&2", "ok: hi"},
      {"X=a; echo $X$X | tr a b && pwd | grep -q . && echo chained", "ok: bb\nchained"},
      {"echo ' out '; echo ' err ' >&2; exit 2", "error: err"},
      {"echo only-out; exit 1", "error: only-out"},
      {"exit 7", "error: "},
      {"kill -9 $$", "error: "},
      {"printf '\\377x\\n' >&2; exit 1", "error: \xEF\xBF\xBDx"},
      {"no-such-program-anywhere", "error: sh: 1: no-such-program-anywhere: not found"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(run_shell_command(repo.dir(), row.line)), row.want) << row.line;
  // Standard input is closed: a command that reads it ends at once.
  EXPECT_EQ(outcome(run_shell_command(repo.dir(), "cat; echo done")), "ok: done");
  EXPECT_EQ(outcome(run_shell_command((repo.path() / "gone").string(), "true")).rfind(
                "error: Failed to run command: ", 0),
            0u);
}

TEST(ShellRunner, KeepsOnlyTheLastPartOfALargeOutput) {
  TempRepo repo;
  // Three-byte characters after an odd prefix: the cut lands inside one at some point.
  const std::string big = "printf x; i=0; while [ $i -lt 12 ]; do head -c 30000 /dev/zero | "
                          "tr '\\000' a | sed 's/a/\xE2\x82\xAC/g'; i=$((i+1)); done";
  const auto check = [](const std::string& text, const char* end) {
    EXPECT_TRUE(text.starts_with(kOutputCutNote)) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with(end));
    EXPECT_LE(text.size(), kOutputTail + kOutputCutNote.size());
    // The lower bound lies three bytes under the tail, because a character cut at the front is
    // dropped instead of being kept in part.
    EXPECT_GE(text.size(), kOutputTail - 3);
    EXPECT_TRUE(text::is_valid_utf8(text));
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);  // no character cut in two
  };
  auto out = run_shell_command(repo.dir(), big + "; echo END");
  ASSERT_TRUE(out) << out.error().message.substr(0, 200);
  check(*out, "END");
  // The braces put the whole output under one redirection to standard error.
  auto err = run_shell_command(repo.dir(), "{ " + big + "; echo LAST; } >&2; exit 1");
  ASSERT_FALSE(err);
  check(err.error().message, "LAST");
}

TEST(CommandList, EveryLineRunsAndTheFirstFailureWithTextIsTheOutput) {
  TempRepo repo;
  // The first command fails silently, so the report's output comes from the second; the third
  // fails with text too but comes later. The list goes on after failures, and the file "ran"
  // proves that the last line was reached.
  const CommandListReport report = run_command_list(
      repo.dir(), {"exit 3", "echo first-text; exit 1", "echo later >&2; exit 1", "touch ran"},
      "npm", "test");
  EXPECT_EQ(report, (CommandListReport{
                        "npm",
                        "fail",
                        std::nullopt,
                        "exit 3 && echo first-text; exit 1 && echo later >&2; exit 1 && touch ran",
                        "first-text",
                        {{"exit 3", false, ""},
                         {"echo first-text; exit 1", false, "first-text"},
                         {"echo later >&2; exit 1", false, "later"},
                         {"touch ran", true, ""}}}));
  EXPECT_TRUE(repo.exists("ran"));

  EXPECT_EQ(run_command_list(repo.dir(), {"true", "true"}, "rust", "build").status, "pass");
  // An empty list is skipped, not failed, with a reason that names the step and the kind of
  // project.
  EXPECT_EQ(run_command_list(repo.dir(), {}, "make", "build"),
            (CommandListReport{"make", "skip", "No build command for make project", "", "", {}}));
}

TEST(CommandList, AStoppedCommandEndsWithItsChildrenAndTheListStops) {
  TempRepo repo;
  ChildPids pids;
  git::CancelToken cancel;
  // The shell records its own id and that of the background sleep before it creates "started", so
  // once that file exists both ids can be checked.
  const std::string hang =
      "sleep 60 & echo $$ $! > '" + pids.file() + "'; touch started; wait";
  // The list blocks until its command ends, so it runs on another thread while this one cancels
  // it.
  auto running = std::async(std::launch::async, [&] {
    return run_command_list(repo.dir(), {hang, "touch second"}, "npm", "test", cancel);
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!repo.exists("started") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(repo.exists("started"));
  cancel.cancel();
  // Ten seconds is far less than "sleep 60", so finishing in time means the cancel ended it.
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(running.get(), (CommandListReport{"npm", "fail", std::nullopt,
                                              hang + " && touch second", "Command cancelled",
                                              {{hang, false, "Command cancelled"}}}));
  EXPECT_TRUE(pids.all_gone()) << pids.describe();
  EXPECT_FALSE(repo.exists("second"));
}

TEST(PreflightCommand, RunsOnlyTheProjectsOwnCommands) {
  TempRepo repo;
  // Two lines are allowed here, and because testCommand is set, "make test" is refused below even
  // though the Makefile has that target.
  repo.write(".korvanerc", R"({"testCommand": ["echo tests ran", "exit 4"]})");
  repo.write("Makefile", "test:\n");
  // The lines come from the repository's own settings file: approved here.
  EXPECT_EQ(run_preflight_command(repo.dir(), "echo tests ran", true),
            (CommandReport{true, "tests ran"}));
  EXPECT_EQ(run_preflight_command(repo.dir(), "exit 4", true), (CommandReport{false, ""}));
  // The comparison is exact: an allowed line with more appended, or with a leading space, is
  // another command.
  for (const char* other : {"touch pwned", "echo tests ran; touch pwned", " echo tests ran",
                            "make test"}) {
    const CommandReport refused = run_preflight_command(repo.dir(), other, true);
    EXPECT_FALSE(refused.passed) << other;
    EXPECT_EQ(refused.output,
              "Refused: only the project's own install, build and test commands can run here");
  }
  EXPECT_FALSE(repo.exists("pwned"));
}

}  // namespace preflight_test
}  // namespace
}  // namespace korvane::release
