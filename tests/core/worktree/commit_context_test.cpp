#include "core/worktree/commit_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/git/git_backend_cli.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::commit_context {
namespace {
namespace commit_context_test {

using korvane::testing::TempRepo;

// How a literal pathspec of the shares covers a tracked path: the path itself, or a
// directory above it.
bool covers(const std::string& spec, const std::string& path) {
  return path == spec || path.starts_with(spec + "/");
}

TEST(SplitPaths, NamesEveryPathOnceWithinTheLimitsOrGivesUp) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;  // sorted as git sorts them
    std::size_t parts;
    std::size_t max_items;
    bool splits;
  };
  std::vector<std::string> nested;
  for (int d = 0; d < 3; ++d) {
    for (int s = 0; s < 5; ++s) {
      for (int f = 0; f < 8; ++f) {
        nested.push_back("d" + std::to_string(d) + "/s" + std::to_string(s) + "/f" +
                         std::to_string(f));
      }
      nested.push_back("d" + std::to_string(d) + "/s" + std::to_string(s) + "x");
    }
  }
  std::sort(nested.begin(), nested.end());
  std::vector<std::string> flat;
  for (int f = 0; f < 40; ++f) flat.push_back("f" + std::to_string(100 + f));
  std::vector<std::string> one_dir = flat;
  for (auto& p : one_dir) p = "only/" + p;
  // Names that sort around the "/" of a directory of the same stem.
  const std::vector<std::string> stems = {"a-b/x", "a-b/y", "a.b", "a/b",   "a/c",
                                          "a0/c",  "a0/d",  "b",   "c/d/e", "c/d/f"};
  const Case cases[] = {
      {"nested directories split down to balanced shares", nested, 4, 64, true},
      {"files at the top beyond the limit: one run", flat, 4, 16, false},
      {"files at the top within the limit", flat, 4, 64, true},
      {"one directory of files beyond the limit: one run", one_dir, 4, 16, false},
      {"a directory beside files named like it", stems, 3, 32, true},
      {"one share is no split", nested, 1, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shares = split_paths(c.paths, c.parts, c.max_items);
    if (!c.splits) {
      EXPECT_TRUE(shares.empty());
      continue;
    }
    ASSERT_GE(shares.size(), 2U);
    EXPECT_LE(shares.size(), c.parts);
    std::size_t items = 0;
    std::vector<std::size_t> load;
    for (const auto& share : shares) {
      items += share.size();
      std::size_t n = 0;
      for (const auto& p : c.paths) {
        n += static_cast<std::size_t>(std::count_if(
            share.begin(), share.end(), [&](const std::string& s) { return covers(s, p); }));
      }
      load.push_back(n);
    }
    EXPECT_LE(items, c.max_items);
    for (const auto& p : c.paths) {
      std::size_t times = 0;
      for (const auto& share : shares) {
        for (const auto& spec : share) times += covers(spec, p) ? 1 : 0;
      }
      EXPECT_EQ(times, 1U) << p;
    }
    // No share holds much more than its part: the largest unit is at most one directory
    // of nine paths here.
    const std::size_t fair = (c.paths.size() + c.parts - 1) / c.parts;
    EXPECT_LE(*std::max_element(load.begin(), load.end()), fair + 9);
  }
}

// Splits any diff of more than a few paths into up to four shares, and counts the shares of
// each split run.
class SplitDiff : public ::testing::Test {
 protected:
  SplitDiff() { commit_context::testing::set_split(4, 4, 4, 0); }
  ~SplitDiff() override { commit_context::testing::reset_split(); }

  std::vector<ChangeRecord> split(const GitBackend& backend, bool cached) {
    const RunParts run_parts = [this](std::size_t count,
                                      const std::function<void(std::size_t)>& body) {
      shares.push_back(count);
      for (std::size_t i = 0; i < count; ++i) body(i);
    };
    return changes(backend, cached, false, {}, run_parts);
  }
  static std::vector<ChangeRecord> single(const GitBackend& backend, bool cached) {
    return changes(backend, cached, false, {});
  }

  std::vector<std::size_t> shares;  // the count of each split run
};

TEST_F(SplitDiff, GivesTheRowsOfOneRunInItsOrder) {
  TempRepo repo;
  const std::vector<std::string> names = {
      "a-b/x",    "a.b",     "a/b",     "a/c",       "a0/c",        "caf\xc3\xa9/x.txt",
      "d1/s1/f1", "d1/s1/f2", "d1/s2/f1", "d1/top",   "d2/f1",       "d2/f2",
      "d2/f3",    "d3/x/y/z", "line\nbreak", "space d/f", "z",        "tab\there"};
  for (const auto& n : names) repo.write(n, "one\ntwo\nthree\n");
  repo.write("bin.dat", std::string("\0\1\2", 3));
  repo.write("deleted/gone", "gone\n");
  repo.git({"add", "-A"});
  repo.commit("base");
  // Changes all over the tree: edits, a deletion, a binary change, a staged edit with a
  // further work-tree edit, and a conflict-free unchanged rest.
  repo.write("a.b", "one\n").write("a-b/x", "one\ntwo\nthree\nfour\n").write("a/b", "x\n");
  repo.write("d1/s1/f2", "1\n2\n").write("d2/f3", "").write("d3/x/y/z", "z\n");
  repo.write("line\nbreak", "changed\n").write("caf\xc3\xa9/x.txt", "\xc3\xa9\n");
  repo.write("bin.dat", std::string("\0\3", 2)).remove("deleted/gone");
  repo.write("z", "staged\n");
  repo.git({"add", "z", "d2/f1"});
  repo.write("z", "staged\nand more\n");
  repo.write("d2/f1", "staged and changed\n");

  const CliBackend backend(repo.dir());
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "index against HEAD" : "work tree against index");
    shares.clear();
    const auto got = split(backend, cached);
    EXPECT_EQ(got, single(backend, cached));
    ASSERT_EQ(shares.size(), 1U);
    EXPECT_GE(shares[0], 2U);
  }
  EXPECT_EQ(single(backend, false).size(), 12U);
}

TEST_F(SplitDiff, AnAddedFileSendsTheDiffBackToOneRunThatPairsRenamesAcrossDirectories) {
  TempRepo repo;
  for (int i = 0; i < 12; ++i) {
    repo.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i),
               "content of file " + std::to_string(i) + "\nwith a second line\n");
  }
  repo.git({"add", "-A"});
  repo.commit("base");
  repo.git({"mv", "d0/f0", "d3/moved"});
  repo.write("d1/f1", "changed\n");
  repo.git({"add", "d1/f1"});
  // An intent-to-add file makes an added row in the work tree's diff too.
  repo.write("d2/new", "new\n");
  repo.git({"add", "-N", "d2/new"});

  const CliBackend backend(repo.dir());
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "index against HEAD" : "work tree against index");
    EXPECT_EQ(split(backend, cached), single(backend, cached));
  }
  const auto staged = single(backend, true);
  EXPECT_TRUE(std::any_of(staged.begin(), staged.end(), [](const ChangeRecord& r) {
    return r.status == 'R' && r.file == display_rename("d0/f0", "d3/moved");
  }));
}

TEST_F(SplitDiff, AChangedIndexGetsAFreshSplit) {
  TempRepo repo;
  for (int i = 0; i < 8; ++i) repo.write("d" + std::to_string(i % 2) + "/f" + std::to_string(i), "x\n");
  repo.git({"add", "-A"});
  repo.commit("base");
  const CliBackend backend(repo.dir());
  repo.write("d0/f0", "changed\n");
  ASSERT_EQ(split(backend, false).size(), 1U);

  // A directory the earlier split did not know, committed and then changed.
  repo.write("later/f", "x\n").write("later/g", "x\n");
  repo.git({"add", "later"});
  repo.commit("later");
  repo.write("d0/f0", "changed again\n").write("later/f", "changed\n");
  const auto rows = split(backend, false);
  EXPECT_EQ(rows, single(backend, false));
  EXPECT_EQ(rows.size(), 2U);
  EXPECT_EQ(shares.size(), 2U);
}

TEST_F(SplitDiff, ASmallRepositoryOrAFewChangesRunOnce) {
  TempRepo repo;
  for (int i = 0; i < 8; ++i) repo.write("d" + std::to_string(i % 2) + "/f" + std::to_string(i), "x\n");
  repo.git({"add", "-A"});
  repo.commit("base");
  repo.write("d1/f1", "y\n");
  const CliBackend backend(repo.dir());

  commit_context::testing::set_split(100, 4, 4, 0);
  EXPECT_EQ(split(backend, false).size(), 1U);
  EXPECT_TRUE(shares.empty());

  // Split from three changed files: the first diff knows no count yet, the second follows
  // one of a single file, the fourth one of three.
  commit_context::testing::set_split(4, 4, 4, 3);
  EXPECT_EQ(split(backend, false).size(), 1U);
  EXPECT_EQ(split(backend, false).size(), 1U);
  EXPECT_TRUE(shares.empty());
  repo.write("d0/f0", "y\n").write("d0/f2", "y\n");
  EXPECT_EQ(split(backend, false).size(), 3U);
  EXPECT_TRUE(shares.empty());
  EXPECT_EQ(split(backend, false).size(), 3U);
  EXPECT_EQ(shares.size(), 1U);
  // The index side keeps its own count.
  EXPECT_TRUE(split(backend, true).empty());
  EXPECT_EQ(shares.size(), 1U);
}

}  // namespace commit_context_test
}  // namespace
}  // namespace korvane::commit_context
