/*
 * Runs the staging, unstaging, hunk, discard and index-lock commands against real git
 * repositories, checking both the JSON answers and what is left on disk. A typical test brings a
 * TempRepo into some state, calls a command by name through Commands, then inspects the index with
 * git and the work tree by reading files. The lock tests forge the age of an index.lock with
 * make_lock, and Holder keeps one open from a second process. Tests share only the constant
 * kOddNames, so they can run in any order. Within a test the order does matter, since later steps
 * build on the index and files left by earlier ones.
 */
#include "app/commands/worktree/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace staging_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

// Dispatches through a registry holding only this family, as the page would call it.
class Commands : public korvane::testing::CommandClient {
 public:
  // Status commands are registered beside the staging ones because the count test below reads its
  // numbers through get_repo_summary. Only the staging registration is handed the repository pool.
  Commands()
      : CommandClient([](Registry& r, RepoPool& p) {
          register_staging_commands(r, p);
          register_status_commands(r);
        }) {}
};

// Splits text at NUL bytes. A last piece without a terminator is still kept, so "a\0b\0" and
// "a\0b" both give {a, b}, and empty text gives an empty list rather than one empty name.
std::vector<std::string> lines_z(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\0') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Names the paths whose index entry differs from HEAD. With -z git prints names raw; without it,
// names with non-ASCII bytes would by default come back quoted and escaped and would not compare
// equal to the names written.
std::vector<std::string> staged(TempRepo& repo) {
  return lines_z(repo.git({"diff", "--cached", "--name-only", "-z"}));
}

TEST(StagingPaths, ExpandsRenameEntriesIntoBothPathsAndLeavesOthersAlone) {
  const std::string arrow = " \xE2\x86\x92 ";
  const std::vector<std::string> in = {
      "old.txt" + arrow + "new.txt", "  a.txt " + arrow + "  b.txt  ",
      "a" + arrow + "b" + arrow + "c", "  keeps blanks  ", "ascii -> arrow.txt"};
  // Five entries become eight paths. Blanks are trimmed only around a separator, so "  keeps
  // blanks  " stays whole. An entry with two arrows gives just its first two parts, "a" and "b",
  // and the ASCII "->" does not separate at all.
  const std::vector<std::string> want = {
      "old.txt", "new.txt", "a.txt", "b.txt", "a", "b", "  keeps blanks  ", "ascii -> arrow.txt"};
  EXPECT_EQ(expand_rename_paths(in), want);
}

TEST(StagingPaths, RefusesAbsolutePathsAndPathsThatClimbOutOfTheWorkTree) {
  // A returned value means refusal. "a/.." is refused although it resolves to the work tree root,
  // while "." is accepted below. Two dots inside a longer component, as in "..hidden" or "a..b",
  // are ordinary characters.
  for (const char* bad : {"/etc/passwd", "../x", "a/../../x", "a/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(check_worktree_path(bad).has_value());
  }
  for (const char* good : {"a.txt", "dir/sub/x", "..hidden", "a..b", ".", "-rf", "*.txt"}) {
    SCOPED_TRACE(good);
    EXPECT_FALSE(check_worktree_path(good).has_value());
  }
}

// Names git could read as a glob, an option or a rename, and a non-ASCII one.
const std::vector<std::string> kOddNames = {
    "\xC3\xBCnic\xC3\xB6"
    "de.txt",
    "a -> b.txt", "*.txt", "-lead.txt", "sp ace.txt"};

TEST(StagingCommands, StagesAndUnstagesOddNamesExactlyAsNamed) {
  TempRepo repo;
  repo.commit("base.txt", "base\n");
  for (const auto& name : kOddNames) repo.write(name, "x\n");
  // Guards the "*.txt" entry: if that name were expanded as a pattern, this file would be staged
  // too and the exact list comparison below would fail.
  repo.write("other.txt", "would match *.txt as a glob\n");
  const Commands c;

  const Answer staged_answer =
      c.call("stage_files", {{"repoPath", repo.dir()}, {"files", kOddNames}});
  ASSERT_TRUE(staged_answer.ok) << staged_answer.value;
  EXPECT_EQ(staged_answer.value, "Staged");
  std::vector<std::string> want = kOddNames;
  // git lists paths in byte order, and std::string compares characters as unsigned, so sorting
  // gives the same sequence: "*.txt", "-lead.txt", "a -> b.txt", "sp ace.txt", then the name that
  // starts with a non-ASCII byte.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(staged(repo), want);

  const Answer unstaged = c.call("unstage_files", {{"repoPath", repo.dir()}, {"files", kOddNames}});
  ASSERT_TRUE(unstaged.ok) << unstaged.value;
  EXPECT_EQ(unstaged.value, "Unstaged");
  EXPECT_TRUE(staged(repo).empty());
}

TEST(StagingCommands, StagesBothSidesOfARenameEntry) {
  TempRepo repo;
  repo.commit("old.txt", "content\n");
  repo.remove("old.txt").write("new.txt", "content\n");
  const Commands c;
  const Answer a = c.call("stage_files",
                          {{"repoPath", repo.dir()}, {"files", {"old.txt \xE2\x86\x92 new.txt"}}});
  ASSERT_TRUE(a.ok) << a.value;
  // git infers the rename by comparing HEAD with the index, so it shows up only if the removal of
  // old.txt and the addition of new.txt are both staged. Staging the new side alone would give an
  // "A" entry plus an unstaged deletion.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "R  old.txt -> new.txt");
}

TEST(StagingCommands, RefusesPathsOutsideTheWorkTreeBeforeGitRuns) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // The file really exists next to the repository, so a path that slipped through the check would
  // have something to act on, and its survival at the end means something.
  const fs::path outside = repo.path().parent_path() / "outside-victim.txt";
  std::ofstream(outside) << "keep\n";
  const Commands c;
  for (const char* command : {"stage_files", "unstage_files", "discard_files"}) {
    SCOPED_TRACE(command);
    const Answer a =
        c.call(command, {{"repoPath", repo.dir()}, {"files", {"../outside-victim.txt"}}});
    // The list form of discard reports trouble per path: the call succeeds and the refusal sits in
    // "failed". The two staging commands fail as a whole with the same message.
    if (std::string(command) == "discard_files") {
      ASSERT_TRUE(a.ok);
      EXPECT_EQ(a.value["failed"][0]["error"],
                "Path is outside the repository: ../outside-victim.txt");
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.message(), "Path is outside the repository: ../outside-victim.txt");
    }
  }
  const Answer abs =
      c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", outside.string()}});
  EXPECT_FALSE(abs.ok);
  EXPECT_TRUE(fs::exists(outside));
  fs::remove(outside);
}

TEST(StagingCommands, AnswersTheSameCodeForAnOutsidePathWhateverWordsItHolds) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  const Commands c;
  // Words git's own messages use must not turn the refusal into another kind of error.
  for (const char* path : {"../plain", "../.git/config", "/tmp/permission denied/index.lock"}) {
    SCOPED_TRACE(path);
    const std::string message = std::string("Path is outside the repository: ") + path;
    for (const char* command : {"stage_files", "unstage_files"}) {
      const Answer a = c.call(command, {{"repoPath", repo.dir()}, {"files", {path}}});
      // The code must come from the path check itself and not from scanning the message text. The
      // third path contains "permission denied" and "index.lock", yet its answer has to match the
      // one for "../plain".
      EXPECT_EQ(a.code(), "INTERNAL") << command;
      EXPECT_EQ(a.message(), message) << command;
    }
    const Answer one = c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", path}});
    EXPECT_EQ(one.code(), "INTERNAL");
    EXPECT_EQ(one.message(), message);
  }
}

TEST(StagingCommands, LetsGitAnswerAnEmptyFileList) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  const Commands c;
  // git add with no paths succeeds with a hint; restore with no paths refuses.
  EXPECT_EQ(c.call("stage_files", {{"repoPath", repo.dir()}, {"files", json::array()}}).value,
            "Staged");
  const Answer un = c.call("unstage_files", {{"repoPath", repo.dir()}, {"files", json::array()}});
  EXPECT_FALSE(un.ok);
  EXPECT_EQ(un.code(), "GIT_FAILURE");
}

TEST(StagingCommands, ForgetsTheCachedUntrackedCountAfterItsOwnChanges) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("u1.txt", "1\n").write("u2.txt", "2\n");
  const Commands c;
  const json args = {{"repoPath", repo.dir()}};
  const auto counts = [&] {
    const json s = c.call("get_repo_summary", args).value;
    // The -1 default keeps an absent key from passing as a real count of 0.
    return std::pair{s.value("stagedCount", -1), s.value("unstagedCount", -1)};
  };
  // Both new files count as unstaged at first. This call has to come before any change, because it
  // gives the summary a chance to cache the count of 2. Staging u1.txt must then yield (1, 1) and
  // discarding u2.txt (1, 0); a count kept from here would break those.
  EXPECT_EQ(counts(), std::pair(0, 2));
  ASSERT_TRUE(c.call("stage_files", {{"repoPath", repo.dir()}, {"files", {"u1.txt"}}}).ok);
  EXPECT_EQ(counts(), std::pair(1, 1));
  ASSERT_TRUE(c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "u2.txt"}}).ok);
  EXPECT_EQ(counts(), std::pair(1, 0));
}

// ---- Hunks ------------------------------------------------------------------------------

std::string numbered(int from, int to, const std::string& changed_line = "", int at = 0) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += (i == at ? changed_line : "line " + std::to_string(i)) + "\n";
  return out;
}

TEST(StagingHunks, StagesOneHunkOfTwoAndUnstagesIt) {
  TempRepo repo;
  repo.commit("f.txt", numbered(1, 20));
  repo.write("f.txt", [] {
    std::string s = numbered(1, 20);
    s.replace(s.find("line 2\n"), 7, "line two\n");
    s.replace(s.find("line 19\n"), 8, "line nineteen\n");
    return s;
  }());
  // The first hunk alone, with counts the page did not bother to get right.
  const std::string patch =
      "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n"
      "@@ -1,5 +1,9 @@\n line 1\n-line 2\n+line two\n line 3\n line 4\n line 5\n";
  const Commands c;
  // The hunk header claims nine new lines, but the body has five on each side: four context lines
  // plus one removed or one added. Success therefore requires that the claimed counts are not
  // relied on.
  const Answer a = c.call("stage_hunk", {{"repoPath", repo.dir()}, {"patch", patch}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Hunk staged");
  const std::string cached = repo.git({"diff", "--cached", "-U0"});
  EXPECT_NE(cached.find("+line two"), std::string::npos);
  EXPECT_EQ(cached.find("nineteen"), std::string::npos);
  EXPECT_NE(repo.git({"diff", "-U0"}).find("+line nineteen"), std::string::npos);

  // The same patch, applied to the index in the opposite direction, brings it back to HEAD. The
  // wrong header count has to be tolerated this way round as well.
  const Answer u = c.call("unstage_hunk", {{"repoPath", repo.dir()}, {"patch", patch}});
  ASSERT_TRUE(u.ok) << u.value;
  EXPECT_EQ(u.value, "Hunk unstaged");
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
  EXPECT_NE(repo.read("f.txt").find("line two"), std::string::npos);  // work tree untouched
}

TEST(StagingHunks, StagesASingleSelectedLineOfAHunk) {
  TempRepo repo;
  repo.commit("f.txt", "a\nb\nc\n");
  repo.write("f.txt", "a\nnew one\nnew two\nc\n");  // b replaced by two lines
  // Selecting only "+new two": the removal becomes context, the other addition is left out.
  const std::string patch =
      "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n"
      "@@ -1,3 +1,4 @@\n a\n b\n+new two\n c\n";
  const Commands c;
  ASSERT_TRUE(c.call("stage_hunk", {{"repoPath", repo.dir()}, {"patch", patch}}).ok);
  // "b" stays in the index because the patch lists it as context, while the work tree no longer
  // has it. The expected text lacks the final newline since repo.git returns output without it,
  // whereas repo.read below gives the file's exact bytes.
  EXPECT_EQ(repo.git({"show", ":f.txt"}), "a\nb\nnew two\nc");
  EXPECT_EQ(repo.read("f.txt"), "a\nnew one\nnew two\nc\n");
}

TEST(StagingHunks, NamesTheDirectionWhenGitRefusesThePatch) {
  TempRepo repo;
  repo.commit("f.txt", "a\n");
  // f.txt holds only "a", so neither direction can apply: staging looks for "zzz" and unstaging
  // looks for "yyy".
  const std::string patch =
      "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -1 +1 @@\n-zzz\n+yyy\n";
  const Commands c;
  for (const auto& [command, prefix] :
       {std::pair{"stage_hunk", "Failed to stage hunk: git failed: "},
        std::pair{"unstage_hunk", "Failed to unstage hunk: git failed: "}}) {
    SCOPED_TRACE(command);
    const Answer a = c.call(command, {{"repoPath", repo.dir()}, {"patch", patch}});
    EXPECT_FALSE(a.ok);
    // Only the start is compared, because the rest is git's own wording.
    EXPECT_TRUE(a.message().starts_with(prefix)) << a.value;
    EXPECT_EQ(a.code(), "GIT_FAILURE");
  }
}

TEST(StagingHunks, APatchThatChangesNothingFailsInBothDirections) {
  TempRepo repo;
  repo.commit("f.txt", "a\n");
  repo.write("f.txt", "b\n");
  const Commands c;
  // None of these inputs has an "@@" section. The refusal carries the command's own message
  // instead of git's output, but the code is the same as for a patch git rejects.
  for (const char* patch : {"not a patch", "", "diff --git a/f.txt b/f.txt\n"}) {
    for (const auto& [command, message] :
         {std::pair{"stage_hunk", "Failed to stage hunk: the patch holds no hunk"},
          std::pair{"unstage_hunk", "Failed to unstage hunk: the patch holds no hunk"}}) {
      SCOPED_TRACE(std::string(command) + " of \"" + patch + "\"");
      const Answer a = c.call(command, {{"repoPath", repo.dir()}, {"patch", patch}});
      EXPECT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.message(), message);
      EXPECT_EQ(a.code(), "GIT_FAILURE");
    }
  }
  // f.txt has an unstaged edit, so there was something that could have been staged by mistake; the
  // index must still equal HEAD.
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
}

// ---- Discarding -------------------------------------------------------------------------

TEST(DiscardCommands, DiscardOfAMixedDirectoryKeepsTrackedAndIgnoredFiles) {
  TempRepo repo;
  repo.write(".gitignore", "*.log\n")
      .write("dir/same.txt", "same\n")
      .write("dir/changed.txt", "old\n")
      .commit("base");
  repo.write("dir/changed.txt", "new\n")
      .write("dir/new.txt", "untracked\n")
      .write("dir/deep/new2.txt", "untracked\n")
      .write("dir/build.log", "ignored\n")
      .write("keep.txt", "outside the directory\n");
  const Commands c;
  // One directory argument covers several kinds of file: changed.txt goes back to its committed
  // content, the two untracked files are deleted, and build.log stays because .gitignore matches
  // it.
  const Answer a = c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "dir"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Discarded");
  EXPECT_EQ(repo.read("dir/same.txt"), "same\n");
  EXPECT_EQ(repo.read("dir/changed.txt"), "old\n");
  EXPECT_EQ(repo.read("dir/build.log"), "ignored\n");
  EXPECT_FALSE(repo.exists("dir/new.txt"));
  // deep contained nothing but new2.txt, so the directory itself has to go along with the file.
  EXPECT_FALSE(repo.exists("dir/deep"));
  EXPECT_TRUE(repo.exists("keep.txt"));
}

TEST(DiscardCommands, DeletesAWhollyUntrackedDirectoryButNotTheIgnoredFilesInIt) {
  TempRepo repo;
  repo.commit(".gitignore", "*.log\n");
  repo.write("fresh/a.txt", "a\n").write("fresh/sub/b.txt", "b\n");
  repo.write("mixed/a.txt", "a\n").write("mixed/cache.log", "ignored\n");
  const Commands c;
  ASSERT_TRUE(c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "fresh"}}).ok);
  EXPECT_FALSE(repo.exists("fresh"));
  ASSERT_TRUE(c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "mixed"}}).ok);
  EXPECT_FALSE(repo.exists("mixed/a.txt"));
  // The directory mixed outlives the discard because it still holds this ignored file, while
  // fresh, with nothing ignored in it, vanished completely.
  EXPECT_EQ(repo.read("mixed/cache.log"), "ignored\n");
}

TEST(DiscardCommands, RemovesAnUntrackedSymlinkToAnOutsideDirectoryWithoutTouchingItsTarget) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // The name is derived from the repository's own directory, which ties the target to this test's
  // repository. It lies outside the work tree and is therefore removed by hand at the end.
  const fs::path target = repo.path().parent_path() / (repo.path().filename().string() + "-target");
  fs::create_directories(target / "sub");
  std::ofstream(target / "precious.txt") << "keep\n";
  std::ofstream(target / "sub" / "deep.txt") << "keep\n";
  fs::create_directory_symlink(target, repo.path() / "link");
  fs::create_directory_symlink(target, repo.path() / "link2");
  const Commands c;
  ASSERT_TRUE(c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "link"}}).ok);
  const Answer many = c.call("discard_files", {{"repoPath", repo.dir()}, {"files", {"link2"}}});
  EXPECT_EQ(many.value, json({{"discarded", {"link2"}}, {"failed", json::array()}}));
  // symlink_status looks at the link itself. A plain exists would follow it and report on the
  // target, so a dangling link would look as if it had been removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo.path() / "link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo.path() / "link2")));
  EXPECT_TRUE(fs::exists(target / "precious.txt"));
  EXPECT_TRUE(fs::exists(target / "sub" / "deep.txt"));
  fs::remove_all(target);
}

TEST(DiscardCommands, DiscardsOddNamesAsNamedAndNothingElse) {
  TempRepo repo;
  for (const auto& name : kOddNames) repo.write(name, "committed\n");
  repo.commit("base");
  for (const auto& name : kOddNames) repo.write(name, "changed\n");
  repo.write("other.txt", "untracked, matches *.txt as a glob\n");
  repo.write("-new.txt", "untracked with a leading dash\n");
  std::vector<std::string> files = kOddNames;
  files.push_back("-new.txt");
  const Commands c;
  const Answer a = c.call("discard_files", {{"repoPath", repo.dir()}, {"files", files}});
  ASSERT_TRUE(a.ok) << a.value;
  // JSON arrays compare in order, so "discarded" must list the paths in the order they were
  // requested, with the untracked "-new.txt" last.
  EXPECT_EQ(a.value["discarded"], json(files));
  EXPECT_EQ(a.value["failed"], json::array());
  for (const auto& name : kOddNames) EXPECT_EQ(repo.read(name), "committed\n") << name;
  EXPECT_FALSE(repo.exists("-new.txt"));
  EXPECT_TRUE(repo.exists("other.txt"));
}

TEST(DiscardCommands, RestoresAStagedNewFileFromTheIndexAndKeepsItStaged) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("n.txt", "staged\n");
  // After the next write the index and the work tree differ, and HEAD has no n.txt at all. The
  // discard can therefore only take its content from the index, and the file must remain an added
  // entry.
  repo.git({"add", "n.txt"});
  repo.write("n.txt", "staged\nthen edited\n");
  const Commands c;
  ASSERT_TRUE(c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "n.txt"}}).ok);
  EXPECT_EQ(repo.read("n.txt"), "staged\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "A  n.txt");
}

TEST(DiscardCommands, ReportsEachPathThatCannotBeDiscardedAndGoesOn) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("a.txt", "changed\n");
  const Commands c;
  const Answer one = c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "nope.txt"}});
  EXPECT_FALSE(one.ok);
  EXPECT_EQ(one.message(),
            "git failed: error: pathspec 'nope.txt' did not match any file(s) known to git\n");
  EXPECT_EQ(one.code(), "GIT_FAILURE");  // a path, never a missing branch

  // The path that fails comes first, so a.txt is restored only if the loop carries on after an
  // error. The call as a whole still counts as successful.
  const Answer many =
      c.call("discard_files", {{"repoPath", repo.dir()}, {"files", {"nope.txt", "a.txt"}}});
  ASSERT_TRUE(many.ok);
  EXPECT_EQ(
      many.value,
      json({{"discarded", {"a.txt"}},
            {"failed",
             {{{"error",
                "git failed: error: pathspec 'nope.txt' did not match any file(s) known to git\n"},
               {"file", "nope.txt"}}}}}));
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

TEST(DiscardCommands, DiscardAllKeepsStagedChangesAndIgnoredFiles) {
  TempRepo repo;
  repo.write(".gitignore", "*.log\n").write("a.txt", "a\n").write("b.txt", "b\n").commit("base");
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  // a.txt now exists in three versions: "a" in HEAD, "staged" in the index and a longer text in
  // the work tree. Discarding must return it to the index version, not to HEAD.
  repo.write("a.txt", "staged\nunstaged on top\n")
      .write("b.txt", "unstaged\n")
      .write("new/x.txt", "untracked\n")
      .write("debug.log", "ignored\n");
  const Commands c;
  const Answer a = c.call("discard_all", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "All changes discarded");
  EXPECT_EQ(repo.read("a.txt"), "staged\n");
  EXPECT_EQ(repo.read("b.txt"), "b\n");
  EXPECT_FALSE(repo.exists("new"));
  EXPECT_EQ(repo.read("debug.log"), "ignored\n");
  // "M" followed by a blank column means that the staged change is intact and the work tree
  // matches the index. No other line appears: b.txt is restored, new is gone and debug.log is
  // ignored.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt");
}

// ---- The stale index lock ---------------------------------------------------------------

// Creates `{git_dir}/index.lock` last modified `age` ago (negative: in the future).
fs::path make_lock_in(const fs::path& git_dir, std::chrono::milliseconds age) {
  const fs::path lock = git_dir / "index.lock";
  fs::create_directories(lock.parent_path());
  // Opening for output truncates, so calling this again for the same directory reuses the lock and
  // just gives it a new date.
  std::ofstream(lock) << "";
  const auto when = std::chrono::system_clock::now() - age;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec times[2];
  // utimensat wants whole seconds and a nanosecond part below one billion, hence the division and
  // remainder. Both the access time and the modification time get the same value.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  EXPECT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
  return lock;
}

fs::path make_lock(const fs::path& dir, std::chrono::milliseconds age) {
  // Works only where .git is a directory. In a linked work tree .git is a file, so that test finds
  // the git directory first and calls make_lock_in directly.
  return make_lock_in(dir / ".git", age);
}

// Whole seconds from the file's modification time to `at`; 0 when it is dated later.
std::uint64_t age_at(const fs::path& file, std::chrono::system_clock::time_point at) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  const auto mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // The result is unsigned, so a negative difference would turn into a huge age; a file dated in
  // the future is caught here first.
  if (mtime > at) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(at - mtime).count());
}

// A child process that holds a file open until released: what a git run waiting on a
// long clean filter looks like from outside.
class Holder {
 public:
  explicit Holder(const fs::path& file) {
    // Two pipes order the processes: the child reports on `ready` once the file is open, then
    // blocks on `release` until the parent closes its end. Each side must close the ends it does
    // not use, or an end of file would never arrive.
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    // Built before the fork, because the child may not allocate memory between fork and _exit.
    const std::string path = file.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and _exit.
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      char c;
      // No byte is ever sent on this pipe. The read returns 0 once the parent's write end is
      // closed, which also happens if the parent dies, so the child does not linger.
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    // The parent has closed its copy of the write end, so a child that failed to open the file and
    // exited makes this read return 0 and the expectation fail, rather than block forever.
    EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the child could not open " << path;
    ::close(ready[0]);
  }
  // Closing the pipe lets the child end; waiting reaps it, so its descriptors are gone.
  void release() {
    // Makes a second call harmless: a test may release early, and the destructor calls this again
    // without closing the descriptor or waiting twice.
    if (pid_ <= 0) return;
    ::close(release_);
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
  }
  ~Holder() { release(); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(StaleLock, CountsALockAsStaleFromThirtyWholeSecondsOn) {
  TempRepo repo;
  struct Row {
    std::chrono::milliseconds age;
    bool stale;
    std::uint64_t at_least;
  };
  // Age is cut to whole seconds before it meets the limit, so 29.9 s counts as 29 and is not
  // stale, while exactly 30 s is. A lock dated a minute ahead reports age 0.
  const Row rows[] = {{30'000ms, true, 30},
                      {29'900ms, false, 29},
                      {3'600'000ms, true, 3600},
                      {0ms, false, 0},
                      {-60'000ms, false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.age.count());
    const fs::path lock = make_lock(repo.path(), row.age);
    const StaleLockTest t = detect_stale_index_lock(repo.dir());
    // Taken after the call, so the file's age at this moment is an upper bound for whatever the
    // detector measured a little earlier.
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(t.stale, row.stale);
    EXPECT_GE(t.age_seconds, row.at_least);
    // No older than the file was when the call had returned: milliseconds read as seconds
    // would be far beyond it, however loaded the machine.
    EXPECT_LE(t.age_seconds, age_at(lock, after));
  }
  fs::remove(repo.path() / ".git" / "index.lock");
  EXPECT_FALSE(detect_stale_index_lock(repo.dir()).stale);
}

TEST(StaleLock, RefusesStagingAndUnstagingWithTheLockPathAndAgeBeforeGitRuns) {
  // Not a repository at all: the refusal comes before any git run or pool open.
  const fs::path dir = fs::temp_directory_path() / ("korvane-stale-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  make_lock(dir, 95s);
  const Commands c;
  for (const char* op : {"stage", "unstage"}) {
    SCOPED_TRACE(op);
    const Answer a =
        c.call(std::string(op) + "_files", {{"repoPath", dir.string()}, {"files", {"a"}}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "STALE_INDEX_LOCK");
    EXPECT_EQ(a.value["operation"], op);
    const std::uint64_t age = a.value["details"]["ageSeconds"];
    // The lock keeps ageing while the two calls run, so up to two seconds of drift are allowed.
    // The message below is built from the reported age, which forces both to carry the same
    // number.
    EXPECT_TRUE(age >= 95 && age <= 97) << age;
    EXPECT_EQ(a.value["details"]["lockPath"], (dir / ".git" / "index.lock").string());
    EXPECT_EQ(a.message(),
              "A stale `.git/index.lock` is blocking this operation (age " + std::to_string(age) +
                  "s). A previous git command may have crashed or been interrupted.");
  }
  fs::remove_all(dir);
}

TEST(StaleLock, LeavesAFreshLockToGitWhoseRefusalIsLockContention) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("a.txt", "changed\n").write("u.txt", "untracked\n");
  const fs::path lock = make_lock(repo.path(), 1s);
  const Commands c;
  // At one second old the lock is below the limit, so the command goes on to git, which refuses
  // because index.lock exists. That refusal must be told apart from STALE_INDEX_LOCK, the answer
  // that concerns a lock left behind.
  const Answer stage = c.call("stage_files", {{"repoPath", repo.dir()}, {"files", {"a.txt"}}});
  EXPECT_FALSE(stage.ok);
  EXPECT_EQ(stage.code(), "LOCK_CONTENTION") << stage.value;
  const Answer tracked = c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "a.txt"}});
  EXPECT_EQ(tracked.code(), "LOCK_CONTENTION") << tracked.value;
  // Deleting an untracked file does not need the index.
  EXPECT_TRUE(c.call("discard_file", {{"repoPath", repo.dir()}, {"filePath", "u.txt"}}).ok);
  EXPECT_FALSE(repo.exists("u.txt"));
  EXPECT_TRUE(fs::exists(lock));
}

TEST(StaleLock, RemovesOnlyALockThatIsStillStale) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  const Commands c;
  const json args = {{"repoPath", repo.dir()}};
  const json refusal = {
      {"code", "LOCK_CONTENTION"},
      {"message", "Lock is no longer stale (may now be held by an active git operation)"},
      {"operation", "remove-index-lock"}};

  const fs::path lock = make_lock(repo.path(), 5s);
  const Answer fresh = c.call("remove_stale_index_lock", args);
  EXPECT_FALSE(fresh.ok);
  EXPECT_EQ(fresh.value, refusal);
  EXPECT_TRUE(fs::exists(lock));

  make_lock(repo.path(), 31s);
  const Answer stale = c.call("remove_stale_index_lock", args);
  EXPECT_TRUE(stale.ok);
  EXPECT_EQ(stale.value, nullptr);
  EXPECT_FALSE(fs::exists(lock));

  // With no lock file there is nothing stale to remove, and the answer is the same refusal as for
  // a fresh lock.
  const Answer gone = c.call("remove_stale_index_lock", args);
  EXPECT_EQ(gone.value, refusal);
  // And staging works again.
  repo.write("a.txt", "b\n");
  EXPECT_EQ(c.call("stage_files", {{"repoPath", repo.dir()}, {"files", {"a.txt"}}}).value,
            "Staged");
}

TEST(StaleLock, KeepsALockALiveProcessHoldsOpenHoweverOldAndRemovesItOnceItEnds) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("a.txt", "b\n");
  const fs::path lock = make_lock(repo.path(), 3'600s);
  const Commands c;
  const json args = {{"repoPath", repo.dir()}};
  // By age alone this lock is long stale, so only the open descriptor in the child can keep it.
  // Opening it for reading leaves the forged modification time unchanged.
  Holder holder(lock);

  const Answer held = c.call("remove_stale_index_lock", args);
  EXPECT_FALSE(held.ok);
  // The outer parentheses stop the preprocessor from splitting the macro arguments at the commas
  // inside the braces.
  EXPECT_EQ(held.value, (json{{"code", "LOCK_CONTENTION"},
                              {"message", "The index lock is held open by a running process (pid " +
                                              std::to_string(holder.pid()) + "); it was kept"},
                              {"operation", "remove-index-lock"}}));
  EXPECT_TRUE(fs::exists(lock));
  // Not offered for removal either: staging reaches git, which finds the lock taken.
  EXPECT_FALSE(detect_stale_index_lock(repo.dir()).stale);
  EXPECT_EQ(c.call("stage_files", {{"repoPath", repo.dir()}, {"files", {"a.txt"}}}).code(),
            "LOCK_CONTENTION");
  EXPECT_TRUE(fs::exists(lock));

  // Returns only after the child has been reaped and its descriptor closed, so the next check
  // cannot still see a holder.
  holder.release();
  EXPECT_TRUE(detect_stale_index_lock(repo.dir()).stale);
  const Answer removed = c.call("remove_stale_index_lock", args);
  EXPECT_TRUE(removed.ok) << removed.value;
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(c.call("stage_files", {{"repoPath", repo.dir()}, {"files", {"a.txt"}}}).value,
            "Staged");
}

TEST(StaleLock, FindsTheLockOfALinkedWorktreeInItsOwnGitDirectory) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  const fs::path linked = repo.path().parent_path() / "linked-tree";
  // The new branch is needed because git will not check out one branch in two work trees at once.
  repo.git({"worktree", "add", "-q", "-b", "side", linked.string()});
  const fs::path git_dir = repo.git({"-C", linked.string(), "rev-parse", "--absolute-git-dir"});
  const fs::path lock = make_lock_in(git_dir, 45s);
  const Commands c;
  const Answer refused =
      c.call("stage_files", {{"repoPath", linked.string()}, {"files", {"a.txt"}}});
  EXPECT_EQ(refused.code(), "STALE_INDEX_LOCK") << refused.value;
  EXPECT_EQ(refused.value["details"]["lockPath"], lock.string());
  // The main work tree's own lock is not this one.
  EXPECT_FALSE(detect_stale_index_lock(repo.dir()).stale);

  EXPECT_TRUE(c.call("remove_stale_index_lock", {{"repoPath", linked.string()}}).ok);
  EXPECT_FALSE(fs::exists(lock));
  // Only the lock may go; the rest of the linked tree's git directory must stay.
  EXPECT_TRUE(fs::exists(git_dir / "HEAD"));
}

}  // namespace staging_commands_test
}  // namespace
}  // namespace korvane::app::commands
