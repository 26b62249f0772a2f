/*
 * Drives the shared command helpers against real temporary git repositories and checks their
 * answers: the conflict list, the operation in progress, the stored fetch time and the
 * configuration directory. The conflict and operation tests bring git to a stop on purpose, mostly
 * from the two-branch history that diverged() builds, and then ask the helpers what they see. The
 * timestamp tests go through the file on disk in both directions. The last test swaps HOME, which
 * is process-wide state, so a guard object holds the change for the length of that test.
 */
#include "app/commands/shared.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace shared_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;

// main and topic both changed a.txt since they parted; main is checked out.
TempRepo diverged() {
  // Both branches rewrite the single line of a.txt from the same base, so merging, cherry-picking
  // or rebasing one onto the other must stop with a conflict.
  TempRepo repo;
  repo.commit("a.txt", "base\n");
  repo.branch("topic").checkout("topic").commit("a.txt", "topic\n");
  repo.checkout("main").commit("a.txt", "main\n");
  return repo;
}

void stop_with_conflict(TempRepo& repo, const std::vector<std::string>& args) {
  const auto outcome = repo.try_git(args);
  // A fatal assertion in a helper returns from the helper only; the calling test carries on and
  // its later checks run too.
  ASSERT_FALSE(outcome.ok) << "expected a stop: " << outcome.out;
}

TEST(SharedConflictList, ListsUnmergedPathsRawWithTheirStatusAndNothingElse) {
  TempRepo repo;
  // The names are traps for a parser of git status: " -> " is also its rename separator, "é" is
  // quoted and escaped by default, and "UU fake" starts like an unmerged entry.
  repo.write("café -> x.txt", "base\n").write("UU fake", "old\n").write("plain.txt", "p\n");
  repo.commit("base");
  repo.branch("topic").checkout("topic");
  repo.write("café -> x.txt", "topic\n").write("both.txt", "topic side\n").commit("topic");
  repo.checkout("main");
  repo.write("café -> x.txt", "main\n").write("both.txt", "main side\n").commit("main");
  // both.txt has no version in the common base, so it is added on both sides (AA); the café file
  // was there and changed on both (UU).
  stop_with_conflict(repo, {"merge", "topic"});
  // A staged rename whose origin looks like an unmerged entry, a modified file and an
  // untracked one: none of them is a conflict.
  repo.git({"mv", "UU fake", "renamed.txt"});
  repo.write("plain.txt", "changed\n").write("new.txt", "n\n");

  const json expected = json::array({
      json{{"file", "both.txt"}, {"status", "AA"}},
      json{{"file", "café -> x.txt"}, {"status", "UU"}},
  });
  EXPECT_EQ(get_conflict_list(repo.dir()), expected);

  // The directory that holds the repository gives an empty array, not an error.
  EXPECT_EQ(get_conflict_list(repo.path().parent_path().string()), json::array());
}

struct OpCase {
  const char* name;
  void (*arrange)(TempRepo&);
  std::optional<std::string> expected;
};

TEST(SharedInProgressOp, NamesTheOperationUnderWay) {
  const std::vector<OpCase> cases = {
      {"nothing", [](TempRepo&) {}, std::nullopt},
      {"merge", [](TempRepo& r) { stop_with_conflict(r, {"merge", "topic"}); }, "merge"},
      {"cherry-pick", [](TempRepo& r) { stop_with_conflict(r, {"cherry-pick", "topic"}); },
       "cherry-pick"},
      {"revert",
       [](TempRepo& r) {
         // Reverting HEAD~1 would turn "main" back into "base", but the line now reads "main
         // again", so the revert conflicts. Without this extra commit it would apply cleanly.
         r.commit("a.txt", "main again\n");
         stop_with_conflict(r, {"revert", "--no-edit", "HEAD~1"});
       },
       "revert"},
      {"interactive rebase",
       [](TempRepo& r) {
         r.checkout("topic");
         stop_with_conflict(r, {"-c", "sequence.editor=:", "rebase", "-i", "main"});
       },
       "rebase"},
      {"apply rebase",
       [](TempRepo& r) {
         r.checkout("topic");
         // The apply backend keeps its state in a different directory from the interactive one;
         // both must be reported as "rebase".
         stop_with_conflict(r, {"rebase", "--apply", "main"});
       },
       "rebase"},
      {"bisect", [](TempRepo& r) { r.git({"bisect", "start"}); }, "bisect"},
      {"merge while bisecting",
       [](TempRepo& r) {
         // A bisect stays open while other commands run, so both states exist here and the merge
         // must win.
         r.git({"bisect", "start"});
         stop_with_conflict(r, {"merge", "topic"});
       },
       "merge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves its operation unfinished, so it needs a repository of its own.
    TempRepo repo = diverged();
    c.arrange(repo);
    EXPECT_EQ(detect_in_progress_op(repo.dir()), c.expected);
  }

  TempRepo repo;
  EXPECT_EQ(detect_in_progress_op(repo.path().parent_path().string()), std::nullopt);
}

TEST(SharedInProgressOp, ReadsTheStateOfALinkedWorktreeFromItsOwnGitDirectory) {
  TempRepo repo = diverged();
  const std::string linked = (repo.path().parent_path() / "linked").string();
  repo.git({"worktree", "add", linked, "topic"});
  // The merge stops inside the linked worktree, whose merge state and index are separate from the
  // main one's. Hence the main worktree must still report nothing.
  stop_with_conflict(repo, {"-C", linked, "merge", "main"});

  EXPECT_EQ(detect_in_progress_op(linked), "merge");
  EXPECT_EQ(detect_in_progress_op(repo.dir()), std::nullopt);
  EXPECT_EQ(get_conflict_list(linked), json::array({json{{"file", "a.txt"}, {"status", "UU"}}}));
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(SharedFetchTimestamp, WritesMillisecondsAsBareDigitsAndReadsThemBack) {
  TempRepo repo;
  EXPECT_EQ(read_fetch_timestamp(repo.dir()), std::nullopt);

  const auto before = now_ms();
  write_fetch_timestamp(repo.dir());
  const auto after = now_ms();

  const auto read = read_fetch_timestamp(repo.dir());
  ASSERT_TRUE(read.has_value());
  // Both bounds are cut to whole milliseconds like the stored value, so equality is allowed at
  // either end.
  EXPECT_GE(*read, before);
  EXPECT_LE(*read, after);

  const fs::path dir = config::repo_data_dir(repo.dir());
  EXPECT_EQ(read_text(dir / "fetch-timestamp"), std::to_string(*read));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"fetch-timestamp"});  // no temporary left behind
}

TEST(SharedFetchTimestamp, ReadsOnlyAnUnsignedDecimalNumber) {
  TempRepo repo;
  const fs::path dir = config::repo_data_dir(repo.dir());
  fs::create_directories(dir);
  // Surrounding whitespace and a leading plus are accepted. 18446744073709551615 is the largest
  // 64-bit value; one more must give nothing rather than wrap to 0.
  const struct {
    std::string content;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"1704164645000\n", 1704164645000},
      {" +7 ", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"\xff" "1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // it is read back.
    std::ofstream(dir / "fetch-timestamp", std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(read_fetch_timestamp(repo.dir()), c.expected);
  }
}

// Points HOME at a fresh directory for one test.
class FreshHome {
 public:
  FreshHome() {
    std::string tmpl = (fs::temp_directory_path() / "korvane-fresh-home-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl then holds the
    // real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const char* old = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) old_ = old;
    setenv("HOME", dir_.c_str(), 1);
  }
  ~FreshHome() {
    if (old_) setenv("HOME", old_->c_str(), 1);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::optional<std::string> old_;
};

TEST(SharedConfigDir, CreatesAPrivateDirectoryAndAcceptsWhateverIsAlreadyThere) {
  FreshHome home;
  const fs::path expected = home.dir() / ".korvane";

  auto made = korvane_config_dir();
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(*made, expected);
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove(expected);
  // A regular file now has the directory's name, and the call must still succeed with the same
  // path: what exists there is not checked for its kind.
  std::ofstream(expected) << "not a directory";
  auto existing = korvane_config_dir();
  ASSERT_TRUE(existing.has_value());
  EXPECT_EQ(*existing, expected);

  auto h = home_dir();
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, home.dir());
}

}  // namespace shared_test
}  // namespace
}  // namespace korvane::app::commands
