// Branch names made from an issue's number and title, and the branch made from one, on both
// backends.

#include "core/github/issue_branch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/git/git2_backend.hpp"
#include "core/git/git_backend_cli.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::issues {
namespace {
namespace issue_branch_test {

using korvane::testing::TempRepo;

TEST(IssueBranchName, SlugTable) {
  struct Case {
    std::uint64_t number;
    std::string title;
    std::string name;
  };
  // One byte short of the limit, so that a two-byte letter after it would end at byte 51.
  const std::string a49(49, 'a');
  const std::vector<Case> cases = {
      {42, "Fix: crash on start-up!!", "issue-42-fix-crash-on-start-up"},
      {9, "snake_case_name 2.0", "issue-9-snake-case-name-2-0"},
      {3, "Ünïcode Straße", "issue-3-ünïcode-straße"},
      {4, "Ошибка при ЗАПУСКЕ", "issue-4-ошибка-при-запуске"},
      {8, "启动时崩溃 v2", "issue-8-启动时崩溃-v2"},
      {5, "???", "issue-5-"},
      {6, "", "issue-6-"},
      {10, "  --leading and trailing--  ", "issue-10-leading-and-trailing"},
      {11, "emoji 🚀 rocket\ttab\nline", "issue-11-emoji-rocket-tab-line"},
      {12, "-D --output=x ../x", "issue-12-d-output-x-x"},
      // Exactly 50 bytes kept.
      {7, "Implement the new synchronisation protocol for remote repositories",
       "issue-7-implement-the-new-synchronisation-protocol-for-rem"},
      // The cut ends on a hyphen, which goes: 49 bytes.
      {1, std::string(49, 'b') + " cdef", "issue-1-" + std::string(49, 'b')},
      // 49 ASCII letters and a two-byte letter: the cut falls inside it, so it goes whole.
      {2, a49 + "é", "issue-2-" + a49},
      // Three-byte letters: 16 of them are 48 bytes, a 17th would end at byte 51.
      {13, "漢字漢字漢字漢字漢字漢字漢字漢字漢字", "issue-13-漢字漢字漢字漢字漢字漢字漢字漢字"},
      // Bytes that are no UTF-8 separate words like any other non-letter.
      {14, std::string("ab\xff\xfe" "cd"), "issue-14-ab-cd"},
      {18446744073709551615ULL, "Max", "issue-18446744073709551615-max"},
  };
  // Shows the title on failure, as several rows differ in it alone.
  for (const Case& c : cases) EXPECT_EQ(slugify_for_branch(c.number, c.title), c.name) << c.title;
}

using BackendFactory = std::function<std::shared_ptr<GitBackend>(const std::string&)>;

// The parameter is a factory and not a backend, because each test first makes its own repository
// and then opens the backend on that path.
class IssueBranchBackends : public ::testing::TestWithParam<BackendFactory> {};

TEST_P(IssueBranchBackends, CreatesAtHeadAndChecksOutOnlyWhenAsked) {
  TempRepo repo;
  repo.commit("a.txt", "one", "first");
  // Read from git and not written out, since the name of the first branch depends on git's
  // configuration.
  const std::string main = repo.git({"branch", "--show-current"});
  auto backend = GetParam()(repo.dir());

  // Without the checkout the branch exists at HEAD and the current branch stays the same.
  ASSERT_TRUE(create_issue_branch(*backend, "issue-1-a", false));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), main);
  EXPECT_EQ(repo.rev("issue-1-a"), repo.head());

  ASSERT_TRUE(create_issue_branch(*backend, "issue-2-b", true));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "issue-2-b");
}

TEST_P(IssueBranchBackends, RefusesAnExistingBranchAndNamesGitWouldNotTake) {
  TempRepo repo;
  // The second commit moves the current branch past issue-1-a. If the refused call reset the old
  // branch to HEAD, its tip would change and the check below would see it.
  repo.commit("a.txt", "one", "first").branch("issue-1-a").commit("b.txt", "two", "second");
  const std::string main = repo.git({"branch", "--show-current"});
  const std::string old_tip = repo.rev("issue-1-a");
  auto backend = GetParam()(repo.dir());

  // Asks for the checkout as well, so a refusal that still switched to the existing branch would
  // show.
  auto made = create_issue_branch(*backend, "issue-1-a", true);
  ASSERT_FALSE(made);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), main);
  EXPECT_EQ(repo.rev("issue-1-a"), old_tip);

  // Names that git reads as something else: an option, a range, an ancestor, nothing, and HEAD
  // itself.
  for (const std::string bad : {"-D", "a..b", "x~1", "", "HEAD"}) {
    EXPECT_FALSE(create_issue_branch(*backend, bad, true)) << bad;
  }
  // The full list shows that no refused name left a branch behind. Git sorts it by name, so
  // issue-1-a comes before main or master.
  EXPECT_EQ(repo.git({"branch", "--list", "--format=%(refname:short)"}), "issue-1-a\n" + main);
}

// HEAD points to a branch with no commit yet, so there is nothing for the new branch to start at.
TEST_P(IssueBranchBackends, WithoutCommitsTheCreationFailsWithGitsError) {
  TempRepo repo;
  auto backend = GetParam()(repo.dir());
  auto made = create_issue_branch(*backend, "issue-1-a", true);
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().message.empty());
}

// Each test runs once per factory. The suffix comes from the position in the list, with index 0 as
// Cli, so a reordered list needs the name function changed with it.
INSTANTIATE_TEST_SUITE_P(
    Both, IssueBranchBackends,
    ::testing::Values(
        BackendFactory([](const std::string& path) -> std::shared_ptr<GitBackend> {
          return std::make_shared<CliBackend>(path);
        }),
        BackendFactory([](const std::string& path) -> std::shared_ptr<GitBackend> {
          auto b = open_git2_backend(path);
          return b ? *b : nullptr;
        })),
    [](const auto& info) { return info.index == 0 ? std::string("Cli") : std::string("Libgit2"); });

}  // namespace issue_branch_test
}  // namespace
}  // namespace korvane::issues
