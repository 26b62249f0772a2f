/*
 * Checks the small text parsers behind revert and reset, then resets real repositories with files
 * placed where the target commit wants to write. The hard reset tests follow one path: list the
 * files in the way, get refused, then allow stashing and look at the result. The same expectations
 * run against the command line backend and the libgit2 one. Each pass builds a new repository,
 * because a successful reset changes it for good.
 */
#include "core/history/revert_reset.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/git/git2_backend.hpp"
#include "core/git/git_backend_cli.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::revert_reset {
namespace {
namespace revert_reset_test {

// The header of a raw commit ends at the first empty line. The second case has one parent line
// above it and two in the message, so the count is 1; a search through the whole text would give
// 3.
TEST(HistoryParsers, ParentsAreCountedInTheHeaderOnly) {
  const std::string p = "parent 0123456789012345678901234567890123456789\n";
  EXPECT_EQ(header_parent_count("tree t\nauthor a\n\nroot\n"), 0u);
  EXPECT_EQ(header_parent_count("tree t\n" + p + "author a\n\nsubject\n\n" + p + p), 1u);
  EXPECT_EQ(header_parent_count("tree t\n" + p + p + "author a\n\nmerge\n"), 2u);
}

// Surrounding whitespace and a leading plus are accepted, so " +42 " reads as 42. The upper limit
// is 4294967295, and one more is too large. A lone "+" is reported like an empty string, and "-1"
// fails on its sign as an invalid digit, not as out of range.
TEST(HistoryParsers, CountTextsReadLikeUnsigned32BitNumbers) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"0\n", 0, ""},
      {" +42 ", 42, ""},
      {"4294967295", 4294967295u, ""},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"+", std::nullopt, "cannot parse integer from empty string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"12a", std::nullopt, "invalid digit found in string"},
      {"4294967296", std::nullopt, "number too large to fit in target type"},
      {"99999999999999999999999", std::nullopt, "number too large to fit in target type"},
  };
  for (const Case& k : cases) {
    // The quotes keep blanks and the empty string visible in a failure message.
    SCOPED_TRACE("'" + k.text + "'");
    const auto n = parse_count(k.text);
    // This has to stop the test on a mismatch, since the next lines dereference k.value or read
    // n.error() on the strength of it.
    ASSERT_EQ(n.has_value(), k.value.has_value());
    if (n) {
      EXPECT_EQ(*n, *k.value);
    } else {
      EXPECT_EQ(n.error().message, k.reason);
      EXPECT_EQ(n.error().kind, ServiceErrorKind::Parse);
    }
  }
}

// Matching ignores neither case nor blanks, and the option spelling "--hard" is not a mode. Git's
// own "keep" and "merge" modes give nullopt as well.
TEST(HistoryParsers, ResetModesAreThreeExactWordsAndNothingElse) {
  EXPECT_EQ(reset_mode("soft"), ResetMode::Soft);
  EXPECT_EQ(reset_mode("mixed"), ResetMode::Mixed);
  EXPECT_EQ(reset_mode("hard"), ResetMode::Hard);
  for (const char* text : {"Hard", "HARD", "hardd", "keep", "merge", "", " hard", "--hard"}) {
    EXPECT_EQ(reset_mode(text), std::nullopt) << "'" << text << "'";
  }
}

using korvane::testing::TempRepo;
using restore::ReplacedFile;

// base: x.txt, .env, a and tools/run.sh committed; HEAD drops them and ignores .env and
// *.log. Then the user's own files sit where base has them: x.txt (untracked), .env
// (ignored), a file "tools" where base has a directory and a directory "a" (holding a/x.txt)
// where base has a file; notes.txt and build.log are nowhere in base.
TempRepo files_in_the_way() {
  TempRepo repo;
  repo.write("x.txt", "committed\n").write(".env", "COMMITTED=1\n").write("tools/run.sh", "echo\n");
  repo.write("a", "committed a\n");
  repo.commit("base");
  // Removing tools/run.sh and a from the work tree also clears the names "tools" and "a", so that
  // a file and a directory can take each other's place below.
  repo.git({"rm", "-q", "-r", "--", "x.txt", ".env", "tools", "a"});
  repo.write(".gitignore", ".env\n*.log\n");
  repo.commit("drop them");
  // These are written after the last commit, so the index knows none of them and git has no copy
  // to restore them from.
  repo.write("x.txt", "mine\n").write(".env", "SECRET=1\n").write("tools", "my tools\n");
  repo.write("a/x.txt", "my a/x\n");
  repo.write("notes.txt", "notes\n").write("build.log", "log\n");
  return repo;
}

// Both backends: the in-process one resets through libgit2, which writes over untracked
// files as git does.
std::vector<std::pair<const char*, std::function<std::shared_ptr<GitBackend>(const std::string&)>>>
backends() {
  // Factories are returned, not backends, because each pass has its own repository directory. The
  // in-process one spells out its return type since its two branches differ, and a failed open
  // becomes nullptr for the caller to assert on.
  return {{"cli", [](const std::string& dir) { return std::make_shared<CliBackend>(dir); }},
          {"in-process", [](const std::string& dir) -> std::shared_ptr<GitBackend> {
             auto opened = Git2Backend::open(dir);
             return opened ? *opened : nullptr;
           }}};
}

TEST(HardReset, FilesTheIndexDoesNotTrackAreListedAndNeverWrittenOverUnasked) {
  for (const auto& [name, make] : backends()) {
    SCOPED_TRACE(name);
    TempRepo repo = files_in_the_way();
    const auto backend = make(repo.dir());
    ASSERT_NE(backend, nullptr);
    const std::string base = repo.rev("HEAD~1");
    const std::string head = repo.head();
    // With --ignored the snapshot also covers .env and build.log, so the comparison after the
    // refusal would notice if an ignored file had gone.
    const std::string status = repo.git({"status", "--porcelain", "--ignored"});

    const auto listed = hard_reset_overwrites(*backend, base, 10);
    ASSERT_TRUE(listed) << listed.error().message();
    // The flag marks ignored files, here just .env. The order is by bytes, and the directory "a"
    // is given by the file inside it. notes.txt and build.log are absent because base has nothing
    // at those paths.
    EXPECT_EQ(listed->files, (std::vector<ReplacedFile>{
                                 {".env", true}, {"a/x.txt", false}, {"tools", false}, {"x.txt", false}}));
    EXPECT_EQ(listed->total, 4u);
    // The limit shortens the list but not the total: two names are returned while all 4 files are
    // still counted.
    const auto cut = hard_reset_overwrites(*backend, base, 2);
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_EQ(cut->files, (std::vector<ReplacedFile>{{".env", true}, {"a/x.txt", false}}));
    EXPECT_EQ(cut->total, 4u);

    // Unasked: refused before anything runs that writes.
    const auto refused = reset(*backend, base, ResetMode::Hard);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GitErrorKind::DirtyWorkTree);
    // The whole message is compared, with the target shortened to the first 7 characters of its
    // hash and the names in listing order.
    EXPECT_EQ(refused.error().message(),
              "Hard reset refused: 4 untracked files would be overwritten by the version in " +
                  base.substr(0, 7) +
                  ": .env, a/x.txt, tools, x.txt. Nothing was changed; confirm the reset to move them to "
                  "the stash first.");
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.git({"status", "--porcelain", "--ignored"}), status);
    EXPECT_EQ(repo.read("x.txt"), "mine\n");
    EXPECT_EQ(repo.read(".env"), "SECRET=1\n");
    EXPECT_EQ(repo.read("tools"), "my tools\n");
    EXPECT_EQ(repo.read("a/x.txt"), "my a/x\n");
    // A refusal must not leave a stash entry either.
    EXPECT_EQ(repo.git({"stash", "list"}), "");

    // Asked to stash them: the reset goes ahead and they wait in one entry of their own.
    const auto done = reset(*backend, base, ResetMode::Hard, Overwritten::Stash);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->stashed, (std::vector<std::string>{".env", "a/x.txt", "tools", "x.txt"}));
    EXPECT_EQ(done->note,
              "4 untracked files the reset replaced are in the stash (\"Reset auto-stash (files "
              "the reset replaced)\"): .env, a/x.txt, tools, x.txt");
    EXPECT_EQ(repo.head(), base);
    EXPECT_EQ(repo.read("x.txt"), "committed\n");
    EXPECT_EQ(repo.read(".env"), "COMMITTED=1\n");
    // Here a file gives way to a directory, and on the next line a directory gives way to a file.
    EXPECT_EQ(repo.read("tools/run.sh"), "echo\n");
    EXPECT_EQ(repo.read("a"), "committed a\n");
    // Base has no version of these two, so the reset neither touches nor stashes them.
    EXPECT_EQ(repo.read("notes.txt"), "notes\n");
    EXPECT_EQ(repo.read("build.log"), "log\n");
    EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}),
              "On main: Reset auto-stash (files the reset replaced)");
    // Untracked files of an entry are in its third parent.
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:x.txt"}), "mine");
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:.env"}), "SECRET=1");
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:tools"}), "my tools");
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:a/x.txt"}), "my a/x");
    // That parent commit has no parents of its own, so its file list is the full set of stashed
    // untracked files: the four that were replaced and no more.
    EXPECT_EQ(repo.git({"show", "--format=", "--name-only", "stash@{0}^3"}),
              ".env\na/x.txt\ntools\nx.txt");
  }
}

// Soft and mixed resets leave the work tree alone, so files in the way are in no danger. They must
// go through under Refuse, and Stash must not make a mixed reset stash anything.
TEST(HardReset, OnlyAHardResetLooksAtFilesInTheWay) {
  struct Case {
    ResetMode mode;
    Overwritten overwritten;
  };
  for (const Case k : {Case{ResetMode::Soft, Overwritten::Refuse}, Case{ResetMode::Mixed, Overwritten::Refuse},
                       Case{ResetMode::Mixed, Overwritten::Stash}}) {
    SCOPED_TRACE(static_cast<int>(k.mode));
    TempRepo repo = files_in_the_way();
    const CliBackend backend(repo.dir());
    const std::string base = repo.rev("HEAD~1");
    const auto done = reset(backend, base, k.mode, k.overwritten);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(done->stashed.empty());
    EXPECT_EQ(done->note, "");
    EXPECT_EQ(repo.head(), base);
    EXPECT_EQ(repo.read("x.txt"), "mine\n");
    EXPECT_EQ(repo.read(".env"), "SECRET=1\n");
    EXPECT_EQ(repo.git({"stash", "list"}), "");
  }

  // Nothing in the way: a hard reset needs no leave and stashes nothing.
  TempRepo repo;
  // a.txt differs between the commits but is tracked, so replacing it is an ordinary hard reset
  // and the default refusal doesn't apply.
  repo.commit("a.txt", "one\n").commit("a.txt", "two\n");
  repo.write("notes.txt", "notes\n");
  const CliBackend backend(repo.dir());
  const auto done = reset(backend, repo.rev("HEAD~1"), ResetMode::Hard);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(done->stashed.empty());
  EXPECT_EQ(repo.read("a.txt"), "one\n");
  EXPECT_EQ(repo.read("notes.txt"), "notes\n");
  EXPECT_EQ(repo.git({"stash", "list"}), "");
}

}  // namespace revert_reset_test
}  // namespace
}  // namespace korvane::revert_reset
