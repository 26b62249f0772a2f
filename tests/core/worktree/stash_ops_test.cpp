/*
 * Checks creating, renaming and listing stashes through the command line backend in throwaway
 * repositories. Messages that look like git options must arrive as plain text in both create and
 * rename, and an empty stash attempt must come back as a success that saved nothing.
 */
#include "core/worktree/stash_ops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/git/git_backend_cli.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::stash_ops {
namespace {
namespace stash_ops_test {

using korvane::testing::TempRepo;

// Messages that git would read as options if they were handed over as words of their own.
const std::vector<std::string> kOptionLikeMessages = {"-q", "--include-untracked",
                                                      "--end-of-options", "-m"};

TEST(StashOps, AStagedOnlyStashKeepsAnOptionLikeMessageAsItsMessage) {
  for (const std::string& message : kOptionLikeMessages) {
    SCOPED_TRACE(message);
    TempRepo repo;
    repo.commit("a.txt", "one\n");
    repo.write("a.txt", "two\n").write("u.txt", "untracked\n");
    repo.git({"add", "a.txt"});
    const CliBackend backend(repo.dir());

    const auto created = create(backend, message, false, true);
    ASSERT_TRUE(created) << created.error().message();
    ASSERT_TRUE(created->saved);
    ASSERT_TRUE(created->entry);
    // Git puts "On main: " in front of a message given at creation. If the message were taken as
    // an option, this text would differ or u.txt would be stashed too.
    EXPECT_EQ(created->entry->message, "On main: " + message);
    EXPECT_TRUE(repo.exists("u.txt"));  // not swept in by a stray option
  }
}

TEST(StashOps, RenameStoresAnOptionLikeMessageVerbatim) {
  TempRepo repo;
  repo.commit("a.txt", "one\n");
  const CliBackend backend(repo.dir());
  for (int k = 0; k < 2; ++k) {
    repo.write("a.txt", "change " + std::to_string(k) + "\n");
    repo.git({"stash", "push", "-m", "stash " + std::to_string(k)});
  }
  for (const std::string& message : kOptionLikeMessages) {
    SCOPED_TRACE(message);
    // The newest stash is entry 0, so index 1 is "stash 0". Each pass renames that same entry
    // again, which works because a rename leaves it in its place and the count at 2.
    ASSERT_TRUE(rename(backend, repo.dir(), "stash@{1}", 1, message));
    const std::vector<StashEntry> entries = list(backend);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "On main: stash 1");
    EXPECT_EQ(entries[1].message, message);
  }
}

TEST(StashOps, NothingToSaveIsAnOutcomeNotAFailure) {
  TempRepo repo;
  repo.commit("a.txt", "one\n");
  const CliBackend backend(repo.dir());
  for (const bool staged_only : {false, true}) {
    // The work tree is unchanged, so both modes must report success with saved false and no entry.
    const auto created = create(backend, "", false, staged_only);
    ASSERT_TRUE(created) << staged_only << ": " << created.error().message();
    EXPECT_FALSE(created->saved) << staged_only;
    EXPECT_FALSE(created->entry) << staged_only;
  }
}

}  // namespace stash_ops_test
}  // namespace
}  // namespace korvane::stash_ops
