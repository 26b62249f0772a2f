#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/debug.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::git {
namespace {
namespace git_runner_test {

using korvane::testing::TempRepo;

std::string read_log() {
  std::ifstream f(debug::log_file_path(false));
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs `printenv NAME` inside git (through a shell alias), so the child's environment
// can be observed exactly as git received it.
std::string child_env(const std::string& repo, const std::string& name,
                      const EnvPairs* env = nullptr) {
  RunOptions options;
  if (env) options.env = *env;
  auto r = output(repo,
                  Command{"showenv"}.config("alias.showenv",
                                            "!printenv " + name + " || echo '<unset>'"),
                  options);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? std::string(text::trim(*r)) : "";
}

TEST(StripAnsi, DropsEscapeSequencesUpToTheirFinalLetter) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"\x1b[31merror\x1b[0m: bad", "error: bad"},
      {"plain", "plain"},
      {"cut \x1b[", "cut "},
      {"a\x1b[1;32;40mb", "ab"},
      {"\x1b" "Kx", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out);
}

TEST(GitRunner, OutputIsUntrimmedAndSoIsAFailureMessage) {
  TempRepo repo;
  auto out = output(repo.dir(), Command{"rev-parse"}.flag("--show-prefix"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "\n");
  auto failed = output(repo.dir(), Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD"));
  ASSERT_FALSE(failed);  // no commits yet
  EXPECT_TRUE(failed.error().message().starts_with("git failed: fatal: "));
  EXPECT_EQ(failed.error().message().back(), '\n');
}

TEST(GitRunner, FailureWithSilentStderrCarriesStandardOutput) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  auto r = run(repo.dir(), Command{"commit"}.option("--message", "nothing"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("nothing to commit"), std::string::npos)
      << r.error().message();
}

TEST(GitRunner, AnUnknownSubcommandIsGitsFailure) {
  TempRepo repo;
  auto r = run(repo.dir(), Command{"no-such-subcommand"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), GitErrorKind::Failed);
  EXPECT_TRUE(r.error().message().starts_with("git failed: git: 'no-such-subcommand'"))
      << r.error().message();
}

// A folder that is not there is the user's mistake, not a missing git.
TEST(GitRunner, MissingRepositoryDirectoryIsNoRepository) {
  for (const std::string dir : {"/nonexistent/korvane/repo", "/etc/hostname"}) {
    SCOPED_TRACE(dir);
    auto r = run(dir, Command{"status"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), GitErrorKind::NotARepository);
    EXPECT_EQ(r.error().message(), "Not a git repository: " + dir);
  }
}

TEST(GitRunner, ChildEnvironmentIsEnglishWithoutOptionalLocksOrPrompts) {
  TempRepo repo;
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(child_env(repo.dir(), "LC_ALL"), "C.UTF-8");
  EXPECT_EQ(child_env(repo.dir(), "LANGUAGE"), "<unset>");
  EXPECT_EQ(child_env(repo.dir(), "GIT_OPTIONAL_LOCKS"), "0");
  EXPECT_EQ(child_env(repo.dir(), "GIT_TERMINAL_PROMPT"), "0");
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
}

TEST(GitRunner, SearchPathPrependsUsrLocalBinWithoutEmptyEntries) {
  const char* saved = getenv("PATH");
  const std::string keep = saved ? saved : "";
  (void)git_binary();  // resolve git while PATH still finds it
  setenv("PATH", "/usr/bin:/bin", 1);
  EXPECT_EQ(enriched_path(), "/usr/local/bin:/usr/bin:/bin");
  setenv("PATH", "", 1);
  EXPECT_EQ(enriched_path(), "/usr/local/bin");
  unsetenv("PATH");
  EXPECT_EQ(enriched_path(), "/usr/local/bin");
  setenv("PATH", keep.c_str(), 1);
}

TEST(GitRunner, EnvPairsOverrideTheRunnerEnvironment) {
  TempRepo repo;
  const EnvPairs env{{"GIT_OPTIONAL_LOCKS", "1"}, {"KORVANE_X", "y"}};
  EXPECT_EQ(child_env(repo.dir(), "GIT_OPTIONAL_LOCKS", &env), "1");
  EXPECT_EQ(child_env(repo.dir(), "KORVANE_X", &env), "y");
}

TEST(GitRunner, LargeStdinWithLargeOutputDoesNotDeadlock) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  // cat-file answers line by line while it reads, so neither side can wait for the other
  // to finish: several MB each way.
  std::string input;
  for (int i = 0; i < 120000; ++i) input += "nonexistent-object-name-" + std::to_string(i) + "\n";
  RunOptions options;
  options.input = input;
  auto r = output(repo.dir(), Command{"cat-file"}.flag("--batch-check"), options);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_GT(r->size(), input.size());
  EXPECT_NE(r->find("nonexistent-object-name-119999 missing\n"), std::string::npos);
}

TEST(GitRunner, NonUtf8OutputComesBackAsTheBytesGitWrote) {
  TempRepo repo;
  auto r = output(repo.dir(), Command{"bytes"}.config("alias.bytes", "!printf 'a\\377b'"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "a\377b");
}

TEST(GitRunnerLog, FailedRunWritesOneLineWithRedactedSecrets) {
  TempRepo repo;
  ASSERT_TRUE(debug::clear_log(false));
  debug::set_enabled(true);
  auto r = run(repo.dir() + "/", Command{"fetch"}.arg("https://user:s3cret-token@127.0.0.1:1/x.git"));
  ASSERT_FALSE(r);
  const std::string log = read_log();
  EXPECT_EQ(log.find("s3cret-token"), std::string::npos) << log;
  EXPECT_NE(log.find("[git-cmd] git fetch \xE2\x80\x94 FAILED {\"repo\":\"work\",\"args\":\"fetch "
                     "https://***@127.0.0.1:1/x.git\",\"ms\":\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"error\":\"git failed: "), std::string::npos);
  // one entry, one line, however many lines git printed
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(GitRunnerLog, QuickSuccessfulRunsWriteNothingAndDisabledLoggingWritesNothing) {
  TempRepo repo;
  ASSERT_TRUE(debug::clear_log(false));
  debug::set_enabled(true);
  ASSERT_TRUE(run(repo.dir(), Command{"rev-parse"}.flag("--git-dir")));
  // On a loaded machine even this run can pass the 50 ms mark; then, and only then, its
  // line is there, and says so.
  const std::string quick = read_log();
  if (!quick.empty()) {
    const std::size_t at = quick.find("\"ms\":\"");
    ASSERT_NE(at, std::string::npos) << quick;
    EXPECT_GT(std::stol(quick.substr(at + 6)), 50) << quick;
    EXPECT_EQ(quick.find("FAILED"), std::string::npos) << quick;
    ASSERT_TRUE(debug::clear_log(false));
  }
  debug::set_enabled(false);
  ASSERT_FALSE(run(repo.dir(), Command{"no-such-command"}));
  EXPECT_EQ(read_log(), "");
}

TEST(RedactSecrets, HidesUrlUserinfoAndAuthorizationValues) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"push https://x-access-token:ghp_abc@github.com/o/r.git main",
       "push https://***@github.com/o/r.git main"},
      {"clone ssh://git@host:22/r.git", "clone ssh://***@host:22/r.git"},
      {"https://github.com/o/r.git", "https://github.com/o/r.git"},
      {"-c http.extraHeader=Authorization: Bearer ghp_x fetch", "-c http.extraHeader=Authorization: *** fetch"},
      {"AUTHORIZATION: basic dXNlcjpwYXNz", "AUTHORIZATION: ***"},
      {"authorization:opaque rest", "authorization: *** rest"},
      {"https://host/path@v1", "https://host/path@v1"},
      {"no urls here", "no urls here"},
      {"fatal: unable to look up user:s3cret@host:9418 (port 9418)",
       "fatal: unable to look up ***@host:9418 (port 9418)"},
      {"git@github.com:org/repo.git and ada@example.com", "git@github.com:org/repo.git and ada@example.com"},
      {"git://user:tok@host/r.git", "git://***@host/r.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

// The page edits an address it got masked; saving it must store the credentials it stood for,
// and never hand them to a host the user typed instead.
TEST(RedactSecrets, AMaskedAddressGetsTheStoredCredentialsBackOnlyForTheSameHost) {
  struct Case {
    std::string edited, stored;
    std::optional<std::string> out;
  };
  const std::string tok = "https://ada:ghp_tok@github.com/o/r.git";
  const Case cases[] = {
      // The mask as get_remote_url gave it, the path edited.
      {"https://***@github.com/o/renamed.git", tok, "https://ada:ghp_tok@github.com/o/renamed.git"},
      {"HTTPS://***@GitHub.com/o/r", tok, "HTTPS://ada:ghp_tok@GitHub.com/o/r"},
      {"ssh://***@host:22/r.git", "ssh://git@host:22/old.git", "ssh://git@host:22/r.git"},
      {"***@host:o/r.git", "ada:pw@host:o/old.git", "ada:pw@host:o/r.git"},
      // Another host, port or scheme: the credentials stay where they were.
      {"https://***@evil.example/o/r.git", tok, std::nullopt},
      {"https://***@github.com:8443/o/r.git", tok, std::nullopt},
      {"http://***@github.com/o/r.git", tok, std::nullopt},
      // Nothing stored to stand for.
      {"https://***@github.com/o/r.git", "https://github.com/o/r.git", std::nullopt},
      // No mask: the address as typed.
      {"https://bob:new@github.com/o/r.git", tok, "https://bob:new@github.com/o/r.git"},
      {"https://github.com/o/r.git", tok, "https://github.com/o/r.git"},
      {"/srv/git/r***@x", tok, "/srv/git/r***@x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restore_masked_userinfo(c.edited, c.stored), c.out) << c.edited << " / " << c.stored;
  }
  // What the page gets back is what it sends unchanged.
  EXPECT_EQ(restore_masked_userinfo(redact_secrets(tok), tok), tok);
}

TEST(IsGitRepo, RemembersPositiveAnswersForTheExactPathText) {
  TempRepo repo;
  const auto plain = std::filesystem::temp_directory_path() / ("korvane-not-a-repo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(plain);
  EXPECT_FALSE(is_git_repo(plain.string()));
  EXPECT_TRUE(is_git_repo(repo.dir()));
  EXPECT_TRUE(is_git_repo(repo.dir() + "/.git"));  // inside the git directory: "false", but a repo
  const std::string moved = repo.dir();
  std::filesystem::rename(repo.path() / ".git", repo.path() / "git-moved");
  EXPECT_TRUE(is_git_repo(moved));          // remembered
  EXPECT_FALSE(is_git_repo(moved + "/"));   // a different text is tested afresh
  std::filesystem::remove_all(plain);
}

// --- streaming ---

TEST(GitRunnerStreaming, StreamsAreHandedOnAsTheyComeAndOnlyStandardErrorIsKept) {
  TempRepo repo;
  std::string streamed, err_pieces;
  std::vector<std::string> lines;
  RunOptions options;
  options.on_stdout = [&](std::string_view piece) {
    streamed.append(piece);
    return true;
  };
  options.on_stderr = [&](std::string_view piece) { err_pieces.append(piece); };
  options.on_stderr_line = [&](std::string_view line) { lines.emplace_back(line); };
  // Progress redraws end with "\r", the last line with "\n"; an unended tail is no line.
  const auto r = run(repo.dir(),
                     Command{"emit"}.config("alias.emit",
                                            "!printf 'a\\0b\\n'; printf 'Receiving:  50%% (1/2)\\r"
                                            "Receiving: 100%% (2/2)\\nremote: tail' >&2"),
                     options);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(streamed, std::string("a\0b\n", 4));
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "Receiving:  50% (1/2)\rReceiving: 100% (2/2)\nremote: tail");
  EXPECT_EQ(err_pieces, r->err);
  EXPECT_EQ(lines, (std::vector<std::string>{"Receiving:  50% (1/2)", "Receiving: 100% (2/2)"}));
  EXPECT_FALSE(r->stopped);
}

TEST(GitRunnerStreaming, AReaderThatHasEnoughStopsGitAndItsChildren) {
  TempRepo repo;
  korvane::testing::ChildPids pids;
  std::size_t pieces = 0;
  RunOptions options;
  options.on_stdout = [&](std::string_view) { return ++pieces < 3; };
  // Endless output: only the reader's answer can end it.
  const auto r = run(repo.dir(),
                     Command{"endless"}.config("alias.endless",
                                               "!echo $$ >'" + pids.file() + "'; exec yes"),
                     options);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->stopped);
  EXPECT_EQ(pieces, 3u);
  EXPECT_TRUE(pids.all_gone()) << pids.describe();
}

TEST(GitRunnerStreaming, AStreamedRunStillFailsOnAnExitCodeItDoesNotAccept) {
  TempRepo repo;
  RunOptions options;
  options.on_stdout = [](std::string_view) { return true; };
  const auto r = run(repo.dir(),
                     Command{"fail"}.config("alias.fail", "!echo said >&2; exit 3"), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "git failed: said\n");
  options.accept = every_exit_code();
  const auto answered =
      run(repo.dir(), Command{"fail"}.config("alias.fail", "!echo said >&2; exit 3"), options);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->exit_code, 3);
}

// --- a git that never answers ---

using namespace std::chrono_literals;
using korvane::testing::ChildPids;

struct HungRun {
  const char* name;
  // The command and its options; `pids` is where the hung helper writes its process id.
  void (*setup)(const std::string& pids, Command& cmd, RunOptions& options);
  GitErrorKind kind;
  std::string message;
};

TEST(GitRunLimits, AHungGitEndsWithAClearErrorAndLeavesNoProcessBehind) {
  const HungRun cases[] = {
      // An alias stands in for any child git waits on (a hook, a filter, an editor).
      {"whole-run timeout",
       [](const std::string& pids, Command& cmd, RunOptions& options) {
         cmd = Command{"hang"}.config("alias.hang", "!echo $$ >'" + pids + "'; exec sleep 30");
         options.timeout = 600ms;
       },
       GitErrorKind::Network, "git hang timed out after 1 s"},
      // A transport that connects and then says nothing, as a dead server does. The "#"
      // turns the host and command git appends into a comment.
      {"stalled transport",
       [](const std::string& pids, Command& cmd, RunOptions& options) {
         cmd = Command{"ls-remote"}.end_of_options().arg("ssh://git.invalid/r.git");
         options.env = {{"GIT_SSH_COMMAND", "echo $$ >'" + pids + "'; exec sleep 30 #"},
                        {"GIT_SSH_VARIANT", "simple"}};
         options.stall = 600ms;
         options.name = "fetch";
       },
       GitErrorKind::Network, "git fetch timed out: no answer for 1 s"},
      // A credential helper waiting for an answer nobody will give.
      {"credential helper that never returns, cancelled",
       [](const std::string& pids, Command& cmd, RunOptions& options) {
         cmd = Command{"credential"}
                   .config("credential.helper", "!echo $$ >'" + pids + "'; exec sleep 30 #")
                   .arg("fill");
         options.input = "protocol=https\nhost=example.invalid\n\n";
         CancelToken token;
         options.cancel = token;
         // Cancelled once the helper runs, however slowly a loaded machine starts it.
         std::thread([token, pids] {
           std::this_thread::sleep_for(600ms);
           ChildPids::wait_for(pids);
           token.cancel();
         }).detach();
       },
       GitErrorKind::Failed, "git credential was cancelled"},
  };
  TempRepo repo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildPids pids;
    Command cmd{"status"};
    RunOptions options;
    c.setup(pids.file(), cmd, options);
    const auto start = std::chrono::steady_clock::now();
    auto r = run(repo.dir(), cmd, options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << "exit " << r->exit_code << ": " << r->err;
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_GE(took, 500ms);
    EXPECT_TRUE(pids.all_gone()) << pids.describe();
  }
}

// --- classification ---

TEST(ClassifyMessage, NamesTheKindFromGitsTextMostTellingPhraseFirst) {
  struct Row {
    const char* text;
    GitErrorKind kind;
  };
  const Row rows[] = {
      {"fatal: not a git repository (or any of the parent directories): .git",
       GitErrorKind::NotARepository},
      // Both a lock and a permission problem: the permission is what the user must fix.
      {"fatal: Unable to create '/r/.git/index.lock': Permission denied",
       GitErrorKind::PermissionDenied},
      {"fatal: Unable to create '/r/.git/index.lock': File exists.", GitErrorKind::LockContention},
      // Checkout's refusal also mentions "your local changes": the conflict wins.
      {"error: Your local changes to the following files would be overwritten by checkout:\n\ta.txt",
       GitErrorKind::CheckoutConflict},
      {"error: cannot rebase: Your index contains uncommitted changes.", GitErrorKind::DirtyWorkTree},
      {"error: The following untracked working tree files would be overwritten by merge:",
       GitErrorKind::CheckoutConflict},
      {"CONFLICT (content): Merge conflict in a.txt\nAutomatic merge failed; fix conflicts",
       GitErrorKind::MergeConflict},
      {"fatal: It seems that there is already a rebase-merge directory\nYou are currently rebasing.",
       GitErrorKind::InProgress},
      {"There is no tracking information for the current branch.", GitErrorKind::NoUpstream},
      {"error: pathspec 'nope' did not match any file(s) known to git",
       GitErrorKind::BranchNotFound},
      {"fatal: bad revision 'nope'", GitErrorKind::BranchNotFound},
      {"fatal: unable to access 'https://h/r.git/': Could not resolve host: h",
       GitErrorKind::Network},
      {"git fetch timed out: no answer for 300 s", GitErrorKind::Network},
      {"fatal: Authentication failed for 'https://h/r.git/'", GitErrorKind::Authentication},
      {"FATAL: NOT A GIT REPOSITORY", GitErrorKind::NotARepository},
      {"git failed: error: something new", GitErrorKind::Failed},
      {"the disk is full", GitErrorKind::Other},
      {"", GitErrorKind::Other},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(classify_message(row.text), row.kind) << row.text;
    const GitError e = GitError::from_message(row.text);
    EXPECT_EQ(e.kind(), row.kind) << row.text;
    EXPECT_EQ(e.message(), row.text);
  }
}

TEST(ClassifyMessage, TellsARebaseThatCannotGoOnFromGitsOwnWordsWithoutChangingItsKind) {
  // git's reports as the runner passes them on ("git failed: " and standard error).
  struct Row {
    std::string words;
    GitErrorReason reason;
    GitErrorKind kind;  // what the same words answered before they carried a reason
  };
  const std::vector<Row> cases = {
      // A pick of a merge commit, as git 2.39 fails it: its hints also name --edit-todo.
      {"git failed: error: commit 20bde1c3e6b5493caa08c4dab3792801153fcc07 is a merge but no -m "
       "option was given.\nhint: Could not execute the todo command\nhint: \nhint:     pick "
       "20bde1c3e6b5493caa08c4dab3792801153fcc07\nhint: \nhint: It has been rescheduled; To edit "
       "the command before continuing, please\nhint: edit the todo list first:\nhint: \nhint:     "
       "git rebase --edit-todo\nhint:     git rebase --continue\nCould not apply 20bde1c... ",
       GitErrorReason::MergeCommitNotReplayable, GitErrorKind::Failed},
      // The same, as newer git refuses the todo line.
      {"git failed: error: 'pick' does not accept merge commits\nhint: 'pick' does not take a "
       "merge commit. If you wanted to\nhint: replay the merge, use 'merge -C' on the commit.\n"
       "error: invalid line 1: pick 20bde1c\nYou can fix this with 'git rebase --edit-todo' and "
       "then run 'git rebase --continue'.\nOr you can abort the rebase with 'git rebase --abort'.",
       GitErrorReason::MergeCommitNotReplayable, GitErrorKind::Failed},
      // A todo line git cannot read, on continue and on start.
      {"git failed: error: invalid line 34: frobnicate x\nerror: please fix this using 'git "
       "rebase --edit-todo'.",
       GitErrorReason::RebaseTodoInvalid, GitErrorKind::Failed},
      {"git failed: error: invalid line 3: bogus 123\nYou can fix this with 'git rebase "
       "--edit-todo' and then run 'git rebase --continue'.\nOr you can abort the rebase with "
       "'git rebase --abort'.",
       GitErrorReason::RebaseTodoInvalid, GitErrorKind::Failed},
      // Conflicts and other refusals are not such a stop.
      {"git failed: Auto-merging f.txt\nCONFLICT (content): Merge conflict in f.txt\nerror: could "
       "not apply 1a2b3c4... theirs\nhint: Resolve all conflicts manually, mark them as resolved "
       "with\nhint: \"git add/rm <conflicted_files>\", then run \"git rebase --continue\".",
       GitErrorReason::None, GitErrorKind::MergeConflict},
      {"git failed: f.txt: needs merge\nYou must edit all merge conflicts and then\nmark them as "
       "resolved using git add",
       GitErrorReason::None, GitErrorKind::MergeConflict},
      {"No operation in progress", GitErrorReason::None, GitErrorKind::Other},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.words);
    EXPECT_EQ(classify_reason(row.words), row.reason);
    const GitError e = GitError::from_message(row.words);
    EXPECT_EQ(e.reason(), row.reason);
    EXPECT_EQ(e.kind(), row.kind);
    EXPECT_EQ(e.message(), row.words);
  }
}

}  // namespace git_runner_test
}  // namespace
}  // namespace korvane::git
