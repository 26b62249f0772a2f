/*
 * Runs commit lookup and log paging against small git repositories that the tests build from
 * scratch. A test makes its commits and stashes through TempRepo, puts a backend on that
 * directory, and compares the result with known subjects or with what git itself reports. The
 * stash tests cover both the row order and the text a stash row carries.
 */
#include "core/history/history.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git2_backend.hpp"
#include "core/git/git_backend_cli.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::history {
namespace {
namespace history_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

TEST(History, AnOptionLikeRevisionReadsNoCommitAndWritesNothing) {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "first");
  const CliBackend backend(repo.dir());
  // The path lies beside the repository, not in it, and takes its name from the repository
  // directory.
  const fs::path out = repo.path().parent_path() / (repo.path().filename().string() + "-out");
  const std::vector<std::string> revisions = {"--output=" + out.string(), "-n1", "--all"};
  for (const std::string& rev : revisions) {
    EXPECT_EQ(read_commit(backend, rev), std::nullopt) << rev;
  }
  EXPECT_FALSE(fs::exists(out));
  // A plain revision must still work, which shows that the nullopt results above don't come from a
  // backend that fails on everything.
  const auto head = read_commit(backend, "HEAD");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->hash, repo.head());
  EXPECT_EQ(head->subject, "first");
}

// Git refuses a bare word that is both a revision and a path in the work tree, unless the command
// separates the two, usually with "--". The second commit puts a file called HEAD there.
TEST(History, AFileNamedLikeARevisionDoesNotMakeItAmbiguous) {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.commit("HEAD", "a file called HEAD\n", "second");
  const CliBackend backend(repo.dir());
  const auto head = read_commit(backend, "HEAD");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->subject, "second");
}

// A stash is a commit whose second parent is a commit of the index. A walk that followed it would
// show an extra "index on main" row, so exactly three rows are expected.
TEST(History, StashRowsCarryTheStashMessageAndHideTheirIndexCommits) {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.commit("b.txt", "b\n", "second");
  repo.write("a.txt", "two\n");
  repo.git({"stash", "push", "-m", "parked"});
  const CliBackend backend(repo.dir());
  // The lambda returns a value, so it can't use ASSERT macros, which need a void function. It
  // records the failure with EXPECT and returns the empty list before page is dereferenced.
  const auto subjects = [&](bool show_stashes) {
    PageRequest request;
    request.count = 10;
    request.show_stashes = show_stashes;
    const auto page = log_page(backend, request);
    EXPECT_TRUE(page) << page.error().message();
    std::vector<std::string> seen;
    if (!page) return seen;
    EXPECT_FALSE(page->has_more);
    for (const auto& row : page->rows) {
      seen.push_back(row.is_stash() ? "stash: " + *row.stash_message : row.commit.subject);
    }
    return seen;
  };
  EXPECT_EQ(subjects(true), (std::vector<std::string>{"stash: On main: parked", "second", "first"}));
  EXPECT_EQ(subjects(false), (std::vector<std::string>{"second", "first"}));
}

// The first page's stash rows, whichever backend reads the stash list: each stash once,
// newest first, labelled and worded as git's own stash list has them.
TEST(History, StashRowsMatchGitsStashListThroughEitherBackend) {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.write("a.txt", "two\n");
  repo.git({"stash", "push", "-m", "parked"});
  repo.commit("b.txt", "b\n", "second");
  repo.write("b.txt", "changed\n");
  repo.git({"stash", "push"});  // git words this one itself: "WIP on main: ..."
  repo.write("a.txt", "three\n");
  repo.git({"stash", "push", "-m", "latest"});

  // %H is the stash commit and %gs its reflog subject, so hashes and wording come from git and
  // nothing is spelled out by hand.
  const std::string listed = repo.git({"stash", "list", "--format=%H %gs"});
  std::vector<std::string> expected;
  for (const auto& line : text::split(text::trim(listed), "\n")) expected.emplace_back(line);
  ASSERT_EQ(expected.size(), 3u);
  // refs/stash points at the newest stash only; older ones are reachable just through its reflog,
  // hence the stash@{n} form.
  const std::vector<std::string> labels = {"refs/stash", "stash@{1}", "stash@{2}"};

  auto git2 = Git2Backend::open(repo.dir());
  ASSERT_TRUE(git2) << git2.error().message();
  const CliBackend cli(repo.dir());
  const std::vector<std::pair<const char*, const GitBackend*>> backends = {{"cli", &cli},
                                                                           {"in-process", git2->get()}};
  for (const auto& [name, backend] : backends) {
    SCOPED_TRACE(name);
    PageRequest request;
    request.count = 10;
    // show_stashes keeps its default here, so the default has to include stashes.
    const auto page = log_page(*backend, request);
    ASSERT_TRUE(page) << page.error().message();
    std::vector<std::string> seen;
    std::vector<std::string> seen_labels;
    for (const auto& row : page->rows) {
      if (!row.is_stash()) continue;
      seen.push_back(row.commit.hash + " " + *row.stash_message);
      // A row without refs gives an empty label, which then fails the comparison, instead of
      // calling front() on an empty vector.
      seen_labels.push_back(row.commit.refs.empty() ? "" : row.commit.refs.front());
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seen_labels, labels);
  }
}

}  // namespace history_test
}  // namespace
}  // namespace korvane::history
