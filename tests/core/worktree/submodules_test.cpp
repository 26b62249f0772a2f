/*
 * Checks the parsers for git's submodule status lines, its submodule configuration listing and its
 * worktree listing. They work on literal text, so no repository is needed. The inputs stress what
 * makes cutting hard: spaces, parentheses, dots and newlines inside names and paths.
 */
#include "core/worktree/submodules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/worktree/worktrees.hpp"

namespace korvane::submodules {
namespace {
namespace submodules_test {

using namespace std::string_literals;

TEST(SubmoduleStatusLine, CutsStateHashPathAndDescribeName) {
  struct Case {
    std::string line;
    std::vector<std::string> known;
    std::optional<StatusLine> want;
  };
  const std::string h = "2e8d1c56d8d5c0bf9425d2d4491f519ce77cb0f3";
  const Case cases[] = {
      {" " + h + " libs/one (heads/main)", {}, StatusLine{' ', h, "libs/one", "(heads/main)"}},
      {"-" + h + " libs/two", {}, StatusLine{'-', h, "libs/two", ""}},
      {"+" + h + " a (v1.0-2-gabc)", {}, StatusLine{'+', h, "a", "(v1.0-2-gabc)"}},
      {"U" + h + " c", {}, StatusLine{'U', h, "c", ""}},
      // Spaces inside the path stay in the path.
      {" " + h + " libs/two words (heads/main)", {}, StatusLine{' ', h, "libs/two words", "(heads/main)"}},
      {"-" + h + " libs/two words", {}, StatusLine{'-', h, "libs/two words", ""}},
      // A path that itself ends in parentheses: the declared path wins over a describe name.
      {" " + h + " notes (old)", {"notes (old)"}, StatusLine{' ', h, "notes (old)", ""}},
      {" " + h + " notes (old) (heads/main)", {"notes (old)"},
       StatusLine{' ', h, "notes (old)", "(heads/main)"}},
      {"   ", {}, std::nullopt},
      {"-" + h, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The declared paths settle a doubtful ending: "notes (old)" is a whole path when it is in the
    // list, while without it "(old)" would read as the describe name.
    const auto got = parse_status_line(c.line, c.known);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->state, c.want->state);
    EXPECT_EQ(got->hash, c.want->hash);
    EXPECT_EQ(got->path, c.want->path);
    EXPECT_EQ(got->description, c.want->description);
  }
}

TEST(SubmoduleDeclarations, KeyedByNameWithDotsAndLastValueWins) {
  // Records end in a NUL, with a newline between key and value. The s suffix is needed because a
  // plain literal would be cut at the first NUL. The name runs to the last dot, so
  // "submodule.v1.2.path" belongs to "v1.2".
  const std::string listing =
      "submodule.libs/one.path\nmoved/one\0"
      "submodule.libs/one.url\n../one\0"
      "submodule.v1.2.path\nthird\0"
      "submodule.v1.2.branch\nmain\0"
      "submodule.libs/one.url\n../one-new\0"
      "core.bare\nfalse\0"
      "submodule.flag\0"s;
  const auto got = parse_declared(listing);
  // The second url for libs/one replaces the first without adding a record, and neither core.bare
  // nor the key without a value makes one.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "libs/one");
  EXPECT_EQ(got[0].path, "moved/one");
  EXPECT_EQ(got[0].url, "../one-new");
  EXPECT_EQ(got[1].name, "v1.2");
  EXPECT_EQ(got[1].path, "third");
  EXPECT_EQ(got[1].branch, "main");
}

TEST(WorktreePorcelain, BlocksBecomeRecordsWithTheFirstAsMain) {
  const std::string listing =
      "worktree /r\0HEAD 1111\0branch refs/heads/main\0\0"
      "worktree /r/../wt space/tree\nx\0HEAD 2222\0detached\0locked reason\0\0"
      "worktree /bare\0bare\0\0"
      "worktree /other\0HEAD 3333\0branch refs/remotes/origin/x\0prunable gitdir file points nowhere\0\0"s;
  // An empty field, seen as two NULs in a row, ends a block, so the newline in the second path is
  // kept. The prefix refs/heads/ is cut from a branch, while a ref elsewhere stays whole.
  const auto got = worktrees::parse_porcelain(listing);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].is_main);
  EXPECT_EQ(got[0].branch, "main");
  EXPECT_EQ(got[0].head, "1111");
  EXPECT_FALSE(got[1].is_main);
  EXPECT_EQ(got[1].path, "/r/../wt space/tree\nx");
  EXPECT_TRUE(got[1].detached);
  EXPECT_EQ(got[1].branch, "");
  EXPECT_TRUE(got[2].bare);
  EXPECT_EQ(got[2].head, "");
  EXPECT_EQ(got[3].branch, "refs/remotes/origin/x");
  EXPECT_TRUE(worktrees::parse_porcelain("").empty());
}

}  // namespace submodules_test
}  // namespace
}  // namespace korvane::submodules
