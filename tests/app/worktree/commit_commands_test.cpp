/*
 * Runs the commit commands against temporary repositories and compares both their JSON answers and
 * the resulting repository with what git reports. A test typically builds its state with git,
 * makes a call through Commands, and then reads history, index or files back. The first tests make
 * and amend commits, including hooks, identity and merges; the later ones cover the lists of
 * staged and unstaged files and the data offered for an amend. Some helpers behind the commands
 * are also called directly, where their edge cases are easier to reach. Many comparisons take
 * whole arrays, so the order of rows is part of what is tested.
 */
#include "app/commands/worktree/commit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/timemachine/timeline.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/no_identity.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace commit_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

// U+2192 in UTF-8 with a blank on either side; the commands join the old and new name of a rename
// or copy with it.
const std::string kArrow = " \xE2\x86\x92 ";

using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_commit_commands>;

// Installs or replaces a hook. The stream is a temporary that closes at the end of its statement,
// so the script is complete before its mode changes, and the execute bit is needed because git
// ignores hooks without it.
void write_hook(TempRepo& repo, const std::string& name, const std::string& script) {
  const fs::path hook = repo.path() / ".git" / "hooks" / name;
  fs::create_directories(hook.parent_path());
  std::ofstream(hook) << "#!/bin/sh\n" << script;
  ::chmod(hook.c_str(), 0755);
}

// Ends every field with a NUL byte, the last one too, as git's -z output does: {"A", "logo.png"}
// becomes 11 bytes. The NUL is appended as a character because a C string literal would end at it.
std::string z(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out += '\0';
  }
  return out;
}

// Two commits go through one Commands object, with git changing the index in between. Checking
// HEAD^ after each shows that the new commit sits directly on the expected parent.
TEST(CommitCommands, CommitsTheIndexAndASecondCommitTakesWhatGitStagedSince) {
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  const std::string base = repo.head();
  // This file is written but not added, so it must appear in neither tree and still be untracked
  // at the end.
  repo.write("a.txt", "a\n").write("unstaged.txt", "left out\n");
  repo.git({"add", "a.txt"});
  const Commands c;

  const Answer first =
      c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "Add a | with pipe"}});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value, "Committed successfully");
  const std::string one = repo.head();
  EXPECT_NE(one, base);
  EXPECT_EQ(repo.rev("HEAD^"), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Add a | with pipe");
  EXPECT_EQ(repo.git({"ls-tree", "--name-only", "HEAD"}), "a.txt\nbase.txt");

  // Staged behind the backend's back: the commit must see the index as git left it.
  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  const Answer second = c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "Add b"}});
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(repo.rev("HEAD^"), one);
  EXPECT_EQ(repo.git({"ls-tree", "--name-only", "HEAD"}), "a.txt\nb.txt\nbase.txt");
  // Nothing but the untracked file is left, so the index agrees with the new HEAD after the
  // commit.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? unstaged.txt");
}

TEST(CommitCommands, RefusesACommitWithNothingStagedAsGitDoes) {
  struct Case {
    const char* name;
    void (*prepare)(TempRepo&);
  };
  // Each preparation runs in a repository of its own and arrives at an index without changes by a
  // different way, so the refusal cannot depend on one particular history.
  const Case cases[] = {
      {"clean work tree", [](TempRepo& r) { r.commit("a.txt", "a\n"); }},
      {"only unstaged and untracked changes",
       [](TempRepo& r) { r.commit("a.txt", "a\n").write("a.txt", "b\n").write("new.txt", "n\n"); }},
      {"staged change undone again",
       [](TempRepo& r) {
         // The second add puts the committed content back: the index was touched twice, yet its
         // tree equals that of HEAD.
         r.commit("a.txt", "a\n").write("a.txt", "b\n");
         r.git({"add", "a.txt"});
         r.write("a.txt", "a\n");
         r.git({"add", "a.txt"});
       }},
      {"no commits and an empty index", [](TempRepo& r) { r.write("new.txt", "n\n"); }},
  };
  const Commands c;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempRepo repo;
    tc.prepare(repo);
    // try_git is used because HEAD does not resolve in the case without commits. Comparing the
    // output before and after covers that case and the others alike.
    const std::string before = repo.try_git({"rev-parse", "HEAD"}).out;
    const Answer a = c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "m"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, json({{"code", "GIT_FAILURE"}, {"message", "nothing to commit"}}));
    EXPECT_EQ(repo.try_git({"rev-parse", "HEAD"}).out, before);
  }
}

// There is no HEAD commit to use as parent here; a count of one shows that the result is a root
// commit.
TEST(CommitCommands, MakesTheFirstCommitOfAnUnbornBranch) {
  TempRepo repo;
  repo.write("first.txt", "1\n");
  repo.git({"add", "first.txt"});
  const Commands c;
  const Answer a = c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "Initial"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "1");
  EXPECT_EQ(repo.git({"ls-tree", "--name-only", "HEAD"}), "first.txt");
}

// Amends twice, once with new staged content and once with a new message alone. Author, parent and
// tree are read back separately, since an amend could keep one and lose another.
TEST(CommitCommands, AmendReplacesHeadKeepsItsAuthorAndAllowsAMessageOnlyChange) {
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  const std::string base = repo.head();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  // An author and a date of their own make it visible whether the amend keeps them or stamps the
  // current identity instead.
  repo.git({"commit", "-m", "Old message", "--author=Bea Other <bea@example.org>",
            "--date=2020-05-06T07:08:09Z"});
  const std::string old_head = repo.head();
  // Matches the format %an|%ae|%at used below; 1588748889 is 2020-05-06T07:08:09Z in seconds since
  // the epoch.
  const std::string author = "Bea Other|bea@example.org|1588748889";
  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  const Commands c;

  const Answer amended =
      c.call("amend_commit", {{"repoPath", repo.dir()}, {"message", "New message"}});
  ASSERT_TRUE(amended.ok) << amended.value;
  EXPECT_EQ(amended.value, "Commit amended");
  EXPECT_NE(repo.head(), old_head);
  // The parent is still the base commit: the old commit was replaced and not built upon.
  EXPECT_EQ(repo.rev("HEAD^"), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an|%ae|%at"}), author);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "New message");
  EXPECT_EQ(repo.git({"show", "HEAD:a.txt"}), "a2");

  // git amends with nothing staged too: only the message changes.
  const std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});
  const Answer reworded =
      c.call("amend_commit", {{"repoPath", repo.dir()}, {"message", "Reworded"}});
  ASSERT_TRUE(reworded.ok) << reworded.value;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Reworded");
  // An equal tree id means that no file content, name or mode changed along with the message.
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), tree);
  EXPECT_EQ(repo.rev("HEAD^"), base);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an|%ae|%at"}), author);
}

// Whichever way the commit is made (in process, or by git when a hook must run), an amend
// is stamped now and logged as git logs it, so the time machine lists it as an amend made
// now; commits are logged as git logs them too.
TEST(CommitCommands, AnAmendIsStampedNowAndTheTimeMachineListsItAsAnAmend) {
  // The same steps run with and without a hook, and both routes must leave the same log entries,
  // dates and timeline.
  struct Case {
    const char* name;
    bool hook;
  };
  for (const Case k : {Case{"in process", false}, Case{"through git, for a hook", true}}) {
    SCOPED_TRACE(k.name);
    TempRepo repo;  // its own commits carry dates in 2024
    // The hook does nothing but succeed; that it exists is enough to have git make the commit.
    if (k.hook) write_hook(repo, "pre-commit", "exit 0\n");
    const Commands c;
    // The test runner fixes git's dates in the environment; the program runs on the clock.
    const korvane::testing::ScopedEnv committer_date("GIT_COMMITTER_DATE", nullptr);
    const korvane::testing::ScopedEnv author_date("GIT_AUTHOR_DATE", nullptr);
    // Reads the subject of the newest reflog entry, the text git uses to tell a first commit, a
    // later commit and an amend apart.
    const auto newest_log = [&] { return repo.git({"reflog", "-1", "--format=%gs"}); };
    const auto commit = [&](const char* command, const std::string& message) {
      const Answer a = c.call(command, {{"repoPath", repo.dir()}, {"message", message}});
      EXPECT_TRUE(a.ok) << a.value;
    };

    repo.write("a.txt", "1\n").git({"add", "a.txt"});
    commit("create_commit", "First");
    // The repository is new in every round, so this commit has no parent and git's log marks it as
    // initial.
    EXPECT_EQ(newest_log(), "commit (initial): First");
    repo.write("a.txt", "2\n").git({"add", "a.txt"});
    // With a body in the message, the log entry must still carry just the subject line.
    commit("create_commit", "Second\n\nbody");
    EXPECT_EQ(newest_log(), "commit: Second");

    repo.write("a.txt", "3\n").git({"add", "a.txt"});
    // Made by git itself with an author date in 2020. The amend must keep that date while its
    // committer date moves to the present.
    repo.git({"commit", "-q", "-m", "Old", "--date=2020-05-06T07:08:09Z"});
    // Taken before the amend, so its committer time should not be earlier; the checks below allow
    // 60 seconds of slack.
    const auto started = static_cast<long long>(std::time(nullptr));
    repo.write("a.txt", "4\n").git({"add", "a.txt"});
    commit("amend_commit", "Old, amended");

    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Old, amended");
    EXPECT_EQ(repo.git({"log", "-1", "--format=%at"}), "1588748889");  // the author's, kept
    // Not a speed test: only "now, not the replaced commit's date".
    EXPECT_GE(std::stoll(repo.git({"log", "-1", "--format=%ct"})), started - 60);
    EXPECT_EQ(newest_log(), "commit (amend): Old, amended");
    const auto timeline = timeline::get_timeline(repo.dir(), 10);
    ASSERT_TRUE(timeline) << timeline.error().message();
    // Four steps: First, Second, git's own commit Old, and the amend. The amend has to be a step
    // of its own and must not hide the commit it replaced.
    ASSERT_EQ(timeline->steps.size(), 4u);
    // The newest step comes first in the timeline.
    const auto& amend = timeline->steps.front();
    EXPECT_EQ(amend.type, "amend");
    EXPECT_EQ(amend.summary, "Amend: Old, amended");
    EXPECT_EQ(amend.after_hash, repo.head());
    EXPECT_GE(amend.time, started - 60);
  }
}

// Takes one staged change through a refusing hook, then through passing ones, and finally an
// amend, so that the effect of each stage shows on the same repository.
TEST(CommitCommands, RunsTheRepositoryCommitHooks) {
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  const std::string base = repo.head();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  // The reason goes to stderr and the exit status refuses the commit. The answer has to carry that
  // text, because it is all the user learns about the refusal.
  write_hook(repo, "pre-commit", "echo 'lint failed: trailing blank in a.txt' >&2\nexit 1\n");
  const Commands c;

  const Answer refused = c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "m"}});
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.message().find("lint failed: trailing blank in a.txt"), std::string::npos)
      << refused.value;
  EXPECT_EQ(refused.code(), "GIT_FAILURE");
  // A refusal must leave the branch where it was.
  EXPECT_EQ(repo.head(), base);

  // A passing pre-commit and a commit-msg hook that edits the message: both must have run.
  write_hook(repo, "pre-commit", "exit 0\n");
  // git hands the hook the path of the message file as its first argument. The appended line is
  // therefore in the commit only if the message was read back after the hook ran.
  write_hook(repo, "commit-msg", "echo 'Checked-by: hook' >> \"$1\"\n");
  const Answer made = c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "Add a"}});
  ASSERT_TRUE(made.ok) << made.value;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Add a\nChecked-by: hook");
  EXPECT_EQ(repo.rev("HEAD^"), base);

  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  // The hooks must run for an amend as well. The new message replaces the old one together with
  // its hook line, so a single "Checked-by" line is expected.
  const Answer amended = c.call("amend_commit", {{"repoPath", repo.dir()}, {"message", "Again"}});
  ASSERT_TRUE(amended.ok) << amended.value;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Again\nChecked-by: hook");
  EXPECT_EQ(repo.rev("HEAD^"), base);
}

TEST(CommitCommands, AnswersAMissingGitIdentityWithItsOwnCodeWithOrWithoutHooks) {
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  const std::string base = repo.head();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  // Declared after the setup commit, since git needs an identity to make that one.
  const korvane::testing::WithoutGitIdentity no_identity;
  const Commands c;
  // ASSERT_FALSE leaves just this lambda when it fails, so the remaining combinations still run;
  // the command and the situation are in each message to tell them apart.
  const auto refused_for_identity = [&](const char* command, const char* when) {
    const Answer a = c.call(command, {{"repoPath", repo.dir()}, {"message", "m"}});
    ASSERT_FALSE(a.ok) << command << " " << when;
    EXPECT_EQ(a.code(), "IDENTITY_NOT_SET") << command << " " << when << ": " << a;
    EXPECT_EQ(a.message(),
              "Git identity is not set: set user.name and user.email before committing")
        << command << " " << when;
  };
  refused_for_identity("create_commit", "in process");
  refused_for_identity("amend_commit", "in process");
  // With a hook git makes the commit; the refusal must read the same.
  write_hook(repo, "pre-commit", "exit 0\n");
  refused_for_identity("create_commit", "with a hook");
  refused_for_identity("amend_commit", "with a hook");
  // After four refused calls HEAD has not moved.
  EXPECT_EQ(repo.head(), base);
}

// Walks through three states: sample files alone, a hook without the execute bit, and a hook in a
// configured directory.
TEST(CommitCommands, FindsHooksOnlyWhereGitWouldRunThem) {
  TempRepo repo;
  EXPECT_EQ(first_commit_hook(repo.dir()), std::nullopt);  // only git's *.sample files
  write_hook(repo, "post-commit", "exit 0\n");
  ::chmod((repo.path() / ".git" / "hooks" / "post-commit").c_str(), 0644);
  EXPECT_EQ(first_commit_hook(repo.dir()), std::nullopt);  // not executable: git skips it
  const fs::path elsewhere = repo.path() / "my-hooks";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "commit-msg") << "#!/bin/sh\nexit 0\n";
  ::chmod((elsewhere / "commit-msg").c_str(), 0755);
  // Moves the lookup from .git/hooks to a directory inside the work tree; git reads a relative
  // value from where the hook runs, here the top of the work tree.
  repo.git({"config", "core.hooksPath", "my-hooks"});
  EXPECT_EQ(first_commit_hook(repo.dir()), "commit-msg");
}

TEST(CommitCommands, ConcludesAMergeWithBothParentsEvenWhenTheResultEqualsHead) {
  TempRepo repo;
  repo.commit("f.txt", "base\n");
  repo.branch("topic").checkout("topic").commit("f.txt", "theirs\n");
  const std::string theirs = repo.head();
  repo.checkout("main").commit("f.txt", "ours\n");
  const std::string ours = repo.head();
  // The failing exit is wanted: had the merge gone through, nothing would be left to conclude and
  // the rest of the test would prove nothing.
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);  // stops on the conflict
  // Resolved in favour of our side: the index equals HEAD, which still concludes the merge.
  repo.git({"checkout", "--ours", "f.txt"});
  // Adding the file replaces its three conflict stages by one entry, without which no tree can be
  // written from the index.
  repo.git({"add", "f.txt"});
  const Commands c;

  // The index has the same tree as HEAD, the state that is refused elsewhere as nothing to commit.
  // Here the merge in progress has to take precedence over that rule.
  const Answer a = c.call("create_commit", {{"repoPath", repo.dir()}, {"message", "Merge topic"}});
  ASSERT_TRUE(a.ok) << a.value;
  // The line holds the commit followed by its parents in order, so our side must be the first
  // parent and the merged branch the second.
  EXPECT_EQ(repo.git({"rev-list", "--parents", "-n", "1", "HEAD"}),
            repo.head() + " " + ours + " " + theirs);
  // Were this file left behind, git would still consider the merge open and record the next commit
  // as a merge too.
  EXPECT_FALSE(repo.exists(".git/MERGE_HEAD"));
  EXPECT_EQ(repo.read("f.txt"), "ours\n");
}

TEST(CommitCommands, RefusesMissingArgumentsBeforeAnyWork) {
  const Commands c;
  // The path does not exist either, yet the answer names the missing key, which shows that
  // arguments are checked before the repository is opened.
  const Answer a = c.call("create_commit", {{"repoPath", "/nonexistent"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value,
            korvane::testing::arg_refusal("invalid args `message` for command `create_commit`: command create_commit missing "
            "required key message"));
}

// Compares one complete answer, so an extra field, a missing one or a different order fails as
// surely as a wrong value.
TEST(CommitCommandsContext, ListsBothSidesWithRawPathsRenamesAndUntrackedFiles) {
  TempRepo repo;
  repo.write("keep.txt", "k1\nk2\nk3\n")
      .write("old name.txt", "r1\nr2\nr3\nr4\nr5\n")
      .write("\xC3\xBC.txt", "u\n")
      .commit("Base | with pipe");
  // A tab and quotes make git escape the name in its ordinary listings; the answer must have the
  // raw bytes.
  const std::string tab_name = "new\tname \"q\".txt";
  repo.git({"mv", "old name.txt", tab_name});
  repo.write("\xC3\xBC.txt", "u\nv\n").write("-lead.txt", "x\n");
  // The "--" is needed because "-lead.txt" would otherwise be read as an option.
  repo.git({"add", "--", "\xC3\xBC.txt", "-lead.txt"});
  // Changed after the add and left unstaged. One of three lines is replaced, which counts as one
  // added and one removed.
  repo.write("keep.txt", "k1\nK2\nk3\n");
  // Three edge cases for counting: a last line without a newline still counts (three.txt has 3), a
  // binary extension decides without regard to the text inside and in any letter case, and an
  // empty file has 0 lines.
  repo.write("three.txt", "a\nb\nc").write("photo.JPG", "not read").write("empty.txt", "");
  // The byte E9 alone is not valid UTF-8. Such a file is expected with 0 added lines but not as
  // binary, and its size of 5 is in bytes.
  repo.write("sp ace \xC3\xA9.txt", "one\n").write("latin1.txt", "caf\xE9\n");
  const Commands c;

  const Answer a = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  // Shape of a row for a tracked file. It has no size and no LFS suggestion, unlike the untracked
  // rows below.
  const auto row = [](std::uint64_t added, std::uint64_t removed, const std::string& file,
                      const char* status) {
    return json{{"added", added},     {"binary", false},     {"file", file},
                {"lfsTracked", false}, {"removed", removed}, {"status", status}};
  };
  // Untracked rows have "?" as status, remove nothing, and add the size and whether LFS is
  // suggested.
  const auto untracked = [](std::uint64_t added, bool binary, const std::string& file,
                            std::uint64_t size) {
    return json{{"added", added}, {"binary", binary}, {"file", file}, {"lfsTracked", false},
                {"removed", 0},   {"size", size},     {"status", "?"}, {"suggestLfs", false}};
  };
  // Staged rows follow the byte order of names, with a rename placed by its new name. In the
  // unstaged list the tracked change comes first and the untracked files follow.
  const json want = {
      {"branch", "main"},
      {"recentCommits", {repo.git({"log", "--oneline", "-1"})}},
      {"staged",
       {row(1, 0, "-lead.txt", "A"), row(0, 0, "old name.txt" + kArrow + tab_name, "R"),
        row(1, 0, "\xC3\xBC.txt", "M")}},
      {"unstaged",
       {row(1, 1, "keep.txt", "M"), untracked(0, false, "empty.txt", 0),
        untracked(0, false, "latin1.txt", 5), untracked(0, true, "photo.JPG", 8),
        untracked(1, false, "sp ace \xC3\xA9.txt", 4), untracked(3, false, "three.txt", 5)}},
  };
  EXPECT_EQ(a.value, want) << a.value.dump(2);
}

TEST(CommitCommandsContext, AnswersDefaultsOnAnUnbornBranchAndSuggestsLfsForLargeBinaries) {
  TempRepo repo;
  repo.write(".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
  repo.git({"add", ".gitattributes"});
  // Six MiB is above the default threshold of 5 MiB, while exact.bin below has precisely 5 *
  // 1048576 = 5242880 bytes and stays at it.
  const std::string big(6 * 1048576, '\0');
  repo.write("big.bin", big).write("art/big.psd", big);
  repo.write("exact.bin", std::string(5242880, 'x'));
  const Commands c;

  const Answer a = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  // Without a commit the branch is answered as "HEAD" and the list of recent commits is empty,
  // instead of the call failing.
  EXPECT_EQ(a.value["branch"], "HEAD");
  EXPECT_EQ(a.value["recentCommits"], json::array());
  ASSERT_EQ(a.value["staged"].size(), 1u);
  EXPECT_EQ(a.value["staged"][0]["file"], ".gitattributes");
  EXPECT_EQ(a.value["staged"][0]["status"], "A");
  const json& rows = a.value["unstaged"];
  ASSERT_EQ(rows.size(), 3u) << rows.dump(2);
  // The file inside the new directory is listed by itself and not summed up as "art/".
  EXPECT_EQ(rows[0]["file"], "art/big.psd");
  EXPECT_EQ(rows[0]["lfsTracked"], true);
  EXPECT_EQ(rows[0]["binary"], true);
  // Large and binary as well, but the attributes already send *.psd to LFS, so there is nothing to
  // suggest.
  EXPECT_EQ(rows[0]["suggestLfs"], false);
  EXPECT_EQ(rows[1]["file"], "big.bin");
  EXPECT_EQ(rows[1]["suggestLfs"], true);
  EXPECT_EQ(rows[1]["size"], 6 * 1048576);
  EXPECT_EQ(rows[2]["file"], "exact.bin");  // binary by name, but not over the threshold
  EXPECT_EQ(rows[2]["suggestLfs"], false);
}

// Untracked files are read in fixed chunks; what a chunk boundary cuts (a multi-byte
// character, the binary sniff's last byte) must not change the answer.
TEST(CommitCommandsContext, ReadsUntrackedFilesWholeAcrossChunkBoundaries) {
  // `added` and `binary` are the expected answers; the expected size is taken from the length of
  // the content.
  struct Case {
    std::string name;
    std::string content;
    std::uint64_t added;
    bool binary;
  };
  // One chunk of 64 KiB. Dropping one or two letters from it puts the next character across the
  // boundary.
  const std::string chunk(65536, 'a');
  // The binary check looks at the first 8192 bytes. A NUL at offset 8191 is the last one inside,
  // and one at offset 8192 the first outside.
  std::string nul_last_sniffed(9000, 'x');
  nul_last_sniffed[8191] = '\0';
  std::string nul_after_sniff(9000, 'x');
  nul_after_sniff[8192] = '\0';
  // 100000 lines of five bytes make 500000 bytes, enough to reach into an eighth chunk.
  std::string many_lines;
  for (int i = 0; i < 100000; ++i) many_lines += "line\n";
  // In two-byte.txt 65535 letters put C3 at offset 65535 and A9 at 65536; the text is valid, and
  // the unfinished "end" makes two lines. A character cut off by the end of the file is invalid
  // and gives 0, also when the cut falls exactly on the chunk end. In invalid-late.txt one bad
  // byte takes back the 100000 lines counted before it.
  const Case cases[] = {
      // "é", "€" and an emoji whose bytes start before the 64 KiB mark and end after it.
      {"two-byte.txt", chunk.substr(1) + "\xC3\xA9\nend", 2, false},
      {"three-byte.txt", chunk.substr(2) + "\xE2\x82\xAC\nend\n", 2, false},
      {"four-byte.txt", chunk.substr(1) + "\xF0\x9F\x98\x80", 1, false},
      {"cut-at-end.txt", "abc\n\xE2\x82", 0, false},
      {"cut-at-chunk-end.txt", chunk.substr(1) + "\xC3", 0, false},
      {"invalid-late.txt", many_lines + "\xFF\n" + many_lines, 0, false},
      {"many-chunks.txt", many_lines + "last", 100001, false},
      {"nul-at-8191.txt", nul_last_sniffed, 0, true},
      {"nul-at-8192.txt", nul_after_sniff, 1, false},
  };
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  for (const auto& tc : cases) repo.write(tc.name, tc.content);
  const Commands c;

  const Answer a = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  const json& rows = a.value["unstaged"];
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Rows are found by name, so this test does not depend on their order. The assertion after it
    // must come before the row is dereferenced.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const json& r) { return r["file"] == tc.name; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ((*row)["added"], tc.added);
    EXPECT_EQ((*row)["binary"], tc.binary);
    EXPECT_EQ((*row)["size"], tc.content.size());
  }
}

// Neighbouring files differ in line count and the whole list is compared, so a result stored under
// the wrong file shows up even if the names are in order.
TEST(CommitCommandsContext, KeepsGitsOrderWhenManyUntrackedFilesAreReadAtOnce) {
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  std::vector<json> want;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    // Zero padding makes the byte order of the names equal to the order of i, so `want` can be
    // filled in sequence.
    std::snprintf(name, sizeof name, "new/f%03d.txt", i);
    // True for 7, 57, 107 and so on up to 257, six files in all. Their names end in .txt, so it is
    // the content that has to reveal them.
    const bool binary = i % 50 == 7;
    std::string content;
    for (int k = 0; k < i % 13; ++k) content += "row\n";
    // File 7 has seven rows of four bytes and one NUL: size 29, binary, and 0 added in spite of
    // its rows.
    if (binary) content += std::string(1, '\0');
    repo.write(name, content);
    want.push_back(json{{"added", binary ? 0 : i % 13},
                        {"binary", binary},
                        {"file", name},
                        {"lfsTracked", false},
                        {"removed", 0},
                        {"size", content.size()},
                        {"status", "?"},
                        {"suggestLfs", false}});
  }
  const Commands c;
  const Answer a = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["unstaged"], json(want));
}

// Statuses and counts come from one diff run per side; its status records come first and
// must not be mistaken for counts or paths, whatever the names look like.
TEST(CommitCommandsContext, PairsStatusesWithCountsForOddNamesAndConflicts) {
  TempRepo repo;
  // A leading colon is also how git starts a raw status record, so this name could be taken for
  // one.
  repo.write(":colon.txt", "c1\nc2\n").write("old.txt", "o1\no2\no3\no4\n").write("f.txt", "base\n");
  repo.commit("base");
  repo.branch("topic").checkout("topic").commit("f.txt", "theirs\n");
  repo.checkout("main").commit("f.txt", "ours\n");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);  // stops on the conflict in f.txt
  // The new name imitates a status record with its colon and digits, and a count line with its
  // tab. The rename leaves the content alone, hence +0 -0.
  repo.git({"mv", "old.txt", ":0 1\tnew.txt"});
  repo.write(":colon.txt", "c1\nc2\nc3\n");
  const Commands c;

  const Answer a = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  // Shortens a row to "status file +added -removed", which keeps the expected lists readable.
  const auto brief = [](const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      out.push_back(r["status"].get<std::string>() + " " + r["file"].get<std::string>() + " +" +
                    std::to_string(r["added"].get<int>()) + " -" +
                    std::to_string(r["removed"].get<int>()));
    }
    return out;
  };
  // f.txt must not appear here, although git reports the unmerged path on the staged side too.
  EXPECT_EQ(brief(a.value["staged"]),
            (std::vector<std::string>{"R old.txt" + kArrow + ":0 1\tnew.txt +0 -0"}));
  // The conflicted file is one row, first, counted against our side.
  EXPECT_EQ(brief(a.value["unstaged"]),
            (std::vector<std::string>{"U f.txt +4 -0", "M :colon.txt +1 -0"}));
}

// git reports an unmerged path on both sides and, on the work-tree side, once per index
// stage it compares (sometimes under another conflicted file's name): each kind of
// conflict must still come out as one row, in the unstaged list, where staging it is what
// marks it resolved.
TEST(CommitCommandsContext, ListsEachConflictedPathOnceWhateverTheKindOfConflict) {
  // Both branches start from the same commit and change its files in opposing ways; the single
  // failed merge then produces seven kinds of conflict at once.
  TempRepo repo;
  for (const char* f : {"both-modified.txt", "deleted-by-them.txt", "deleted-by-us.txt"}) {
    repo.write(f, "base\n");
  }
  // renamed.txt gets a different new name on each side. That yields three conflicted paths: the
  // old name deleted by both, and each new name added by one.
  repo.write("renamed.txt", "r1\nr2\nr3\n").write("plain.txt", "p\n").commit("base");
  repo.branch("topic").checkout("topic");
  repo.write("both-modified.txt", "theirs\n").write("deleted-by-us.txt", "theirs\n");
  repo.remove("deleted-by-them.txt");
  repo.git({"mv", "renamed.txt", "renamed-theirs.txt"});
  // clean.txt exists on topic alone, so it merges without conflict and is the one row expected on
  // the staged side.
  repo.write("both-added.txt", "theirs\n").write("clean.txt", "new\n").commit("theirs");
  repo.checkout("main");
  repo.write("both-modified.txt", "ours\n").write("deleted-by-them.txt", "ours\n");
  repo.remove("deleted-by-us.txt");
  repo.git({"mv", "renamed.txt", "renamed-ours.txt"});
  repo.write("both-added.txt", "ours\n").commit("ours");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
  // An ordinary edit made after the merge, to show that normal changes are still listed, behind
  // the conflicts.
  repo.write("plain.txt", "p\nmore\n");

  struct Conflict {
    const char* file;
    const char* code;  // git status's two letters
    const char* row;   // the one row the panel gets
  };
  // Both-sided text conflicts count +4: the work tree has five lines, three markers and the two
  // versions, of which our line is already in our side. The other kinds have no markers and count
  // nothing.
  const Conflict conflicts[] = {
      {"both-added.txt", "AA", "U both-added.txt +4 -0"},
      {"both-modified.txt", "UU", "U both-modified.txt +4 -0"},
      {"deleted-by-them.txt", "UD", "U deleted-by-them.txt +0 -0"},
      {"deleted-by-us.txt", "DU", "U deleted-by-us.txt +0 -0"},
      {"renamed-ours.txt", "AU", "U renamed-ours.txt +0 -0"},
      {"renamed-theirs.txt", "UA", "U renamed-theirs.txt +0 -0"},
      {"renamed.txt", "DD", "U renamed.txt +0 -0"},
  };
  // git's own status is read first, so that a fixture which stopped producing some kind of
  // conflict fails by itself and is not blamed on the command.
  const std::string porcelain = repo.git({"status", "--porcelain"});
  std::vector<std::string> want_unstaged;
  for (const Conflict& k : conflicts) {
    // The fixture really makes this kind of conflict.
    EXPECT_NE(porcelain.find(std::string(k.code) + " " + k.file), std::string::npos)
        << k.file << "\n" << porcelain;
    want_unstaged.emplace_back(k.row);
  }
  want_unstaged.emplace_back("M plain.txt +1 -0");
  const Commands c;

  const Answer a = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  const auto brief = [](const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      out.push_back(r["status"].get<std::string>() + " " + r["file"].get<std::string>() + " +" +
                    std::to_string(r["added"].get<int>()) + " -" +
                    std::to_string(r["removed"].get<int>()));
    }
    return out;
  };
  EXPECT_EQ(brief(a.value["staged"]), std::vector<std::string>{"A clean.txt +1 -0"});
  EXPECT_EQ(brief(a.value["unstaged"]), want_unstaged);

  // Marking one resolved moves it to the staged side as an ordinary change.
  repo.write("both-modified.txt", "settled\n").git({"add", "both-modified.txt"});
  const Answer after = c.call("get_commit_context", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(after.ok) << after.value;
  // The count is now against HEAD: "settled" replaces "ours", one line added and one removed.
  EXPECT_EQ(brief(after.value["staged"]),
            (std::vector<std::string>{"M both-modified.txt +1 -1", "A clean.txt +1 -0"}));
  // The resolved file has left this list and nothing has taken its place.
  EXPECT_EQ(brief(after.value["unstaged"]).size(), want_unstaged.size() - 1);
}

// Copies from unchanged files are looked for in small repositories only: in a large one
// that search reads every tracked file on each refresh. Copies from changed files are
// found at any size.
TEST(CommitCommandsContext, FindsCopiesOfUnchangedFilesInSmallRepositoriesOnly) {
  // Eight lines, to which each copy adds one more, so that copy and source stay similar enough to
  // be paired without being identical.
  const std::string numbers = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n";
  const std::string letters = "a\nb\nc\nd\ne\nf\ng\nh\n";
  // Builds the same three staged changes in a repository padded with `filler` small files, so that
  // the two calls differ in the number of tracked files alone.
  const auto staged_after_copies = [&](int filler) {
    TempRepo repo;
    repo.write("unchanged.txt", numbers).write("changed.txt", letters);
    for (int i = 0; i < filler; ++i) {
      repo.write("fill/" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
    }
    repo.commit("base");
    repo.write("copy-of-unchanged.txt", numbers + "nine\n");
    repo.write("copy-of-changed.txt", letters + "i\n");
    // The source has to change in the same commit; that is what lets git consider it for copies
    // without the wider search.
    repo.write("changed.txt", letters + "j\n");
    repo.git({"add", "-A"});
    std::vector<std::string> out;
    const Answer a = Commands().call("get_commit_context", {{"repoPath", repo.dir()}});
    // An ASSERT needs a function returning void, and this lambda returns the list, so the check is
    // an EXPECT.
    EXPECT_TRUE(a.ok) << a.value;
    for (const auto& r : a.value["staged"]) {
      out.push_back(r["status"].get<std::string>() + " " + r["file"].get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(staged_after_copies(0),
            (std::vector<std::string>{"M changed.txt", "C changed.txt" + kArrow + "copy-of-changed.txt",
                                      "C unchanged.txt" + kArrow + "copy-of-unchanged.txt"}));
  // With 1000 more files the last row turns from a copy into a plain addition, while the copy from
  // the changed file is still recognised.
  EXPECT_EQ(staged_after_copies(1000),
            (std::vector<std::string>{"M changed.txt", "C changed.txt" + kArrow + "copy-of-changed.txt",
                                      "A copy-of-unchanged.txt"}));
}

// Feeds hand-made listings to the parser, including shapes that are awkward to obtain from a real
// repository.
TEST(CommitCommandsContext, ParsesRawNumstatAndNameStatusListings) {
  struct Case {
    const char* name;
    std::string numstat;
    std::string name_status;
    json want;
  };
  // These rows lack lfsTracked, which is therefore not the parser's to add. The arguments follow
  // the key order of the JSON.
  const auto row = [](std::uint64_t added, bool binary, const std::string& file,
                      std::uint64_t removed, const char* status) {
    return json{{"added", added},
                {"binary", binary},
                {"file", file},
                {"removed", removed},
                {"status", status}};
  };
  // A count line with an empty path is followed by two fields, the old and the new name, and the
  // similarity number of R100 or C075 is dropped. Without status entries a plain path becomes M
  // and a pair of names R. The malformed "3\tonly-two" is skipped without using up the status
  // meant for "kept". Just the first two tabs separate fields, so a later one belongs to the name.
  const Case cases[] = {
      {"binary file", z({"-\t-\tlogo.png"}), z({"A", "logo.png"}),
       json::array({row(0, true, "logo.png", 0, "A")})},
      {"rename with similarity code", z({"3\t1\t", "src/a.rs", "src/b.rs"}),
       z({"R100", "src/a.rs", "src/b.rs"}),
       json::array({row(3, false, "src/a.rs" + kArrow + "src/b.rs", 1, "R")})},
      {"copy", z({"0\t0\t", "a.txt", "c.txt"}), z({"C075", "a.txt", "c.txt"}),
       json::array({row(0, false, "a.txt" + kArrow + "c.txt", 0, "C")})},
      {"no status entries", z({"1\t2\tplain.txt", "4\t0\t", "o", "n"}), "",
       json::array(
           {row(1, false, "plain.txt", 2, "M"), row(4, false, "o" + kArrow + "n", 0, "R")})},
      {"line of two fields", z({"3\tonly-two", "1\t1\tkept"}), z({"D", "kept"}),
       json::array({row(1, false, "kept", 1, "D")})},
      {"tab and arrow inside a name", z({"2\t0\ta\tb -> c.txt"}), z({"M", "a\tb -> c.txt"}),
       json::array({row(2, false, "a\tb -> c.txt", 0, "M")})},
      {"empty listings", "", "", json::array()},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(parse_numstat_with_status(tc.numstat, tc.name_status), tc.want);
  }
}

// The name is judged first and the content only if the extension does not settle it; the missing
// files show both halves of that order.
TEST(CommitCommandsContext, JudgesBinaryFilesByExtensionThenByAZeroByteInTheFirstBlock) {
  TempRepo repo;
  // Offset 8500 lies past the first 8192 bytes and goes unnoticed, while offset 50 in the other
  // file is found.
  std::string late(9000, 'x');
  late[8500] = '\0';
  std::string early(100, 'x');
  early[50] = '\0';
  // The dot belongs to the directory, so "d/Makefile" must not be taken for an extension.
  repo.write("late.txt", late).write("early.txt", early).write("dir.d/Makefile", "all:\n");
  repo.write("a", "text named like an archive\n");
  const auto bin = [&](const std::string& rel) { return is_binary_file(rel, repo.path() / rel); };
  EXPECT_TRUE(bin("missing/photo.JPG"));  // by name, never opened
  EXPECT_TRUE(bin("early.txt"));
  EXPECT_FALSE(bin("late.txt"));
  EXPECT_FALSE(bin("dir.d/Makefile"));
  // The name equals an archive extension but has no dot, so it does not count as one.
  EXPECT_FALSE(bin("a"));
  // Neither the extension nor any content says binary, and a file that cannot be opened is
  // answered as not binary.
  EXPECT_FALSE(bin("missing.txt"));
}

TEST(CommitCommandsContext, ReadsTheLfsThresholdInWholeMebibytes) {
  // Five MiB, used when the setting is absent or is not a whole number.
  const std::uint64_t fallback = 5242880;
  // A leading plus is accepted, so "+2" gives 2 * 1048576 = 2097152, and "0" is a valid threshold
  // of zero. Fractions, signs without digits, negative numbers and leading blanks fall back. The
  // last value is 2^64, one more than 64 bits hold, and must fall back as well instead of wrapping
  // to 0.
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, fallback}, {"+2", 2097152},     {"10", 10485760}, {"0", 0},
      {"2.5", fallback},        {"-1", fallback},    {"", fallback},   {"+", fallback},
      {" 3", fallback},         {"18446744073709551616", fallback},
  };
  for (const auto& [setting, want] : cases) {
    SCOPED_TRACE(setting.value_or("<none>"));
    EXPECT_EQ(lfs_suggest_threshold(setting), want);
  }
}

TEST(CommitCommandsAmendContext, GivesHeadsMessageAndWhetherItReachedItsUpstream) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "Subject | pipe\n\nBody line\n  indented\n");
  const Commands c;
  // Asks anew at every use, so each expectation below sees the repository as it is at that moment.
  const auto context = [&] {
    const Answer a = c.call("get_amend_context", {{"repoPath", repo.dir()}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;
  };
  // The body keeps its blank line and the indentation of its last line, while the newline at the
  // very end is dropped. Without an upstream, "pushed" is false.
  EXPECT_EQ(context(), json({{"fullMessage", "Subject | pipe\n\nBody line\n  indented"},
                             {"pushed", false},
                             {"shortHash", repo.git({"rev-parse", "--short", "HEAD"})},
                             {"subject", "Subject | pipe"}}));

  repo.bare_remote();
  EXPECT_EQ(context()["pushed"], true);
  // One commit ahead of the upstream is enough for "pushed" to turn false again.
  repo.commit("b.txt", "b\n", "Local only");
  const json ahead = context();
  EXPECT_EQ(ahead["pushed"], false);
  EXPECT_EQ(ahead["subject"], "Local only");
  repo.git({"reset", "--hard", "HEAD^"});
  EXPECT_EQ(context()["pushed"], true);  // level again (behind would count the same)
}

// There is no HEAD commit whose message could be offered, so the call fails with a code instead of
// answering empty fields.
TEST(CommitCommandsAmendContext, FailsInARepositoryWithoutCommits) {
  TempRepo repo;
  const Commands c;
  const Answer a = c.call("get_amend_context", {{"repoPath", repo.dir()}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "INTERNAL") << a.value;
}

}  // namespace commit_commands_test
}  // namespace
}  // namespace korvane::app::commands
