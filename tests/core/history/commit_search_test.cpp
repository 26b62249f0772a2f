#include "core/history/commit_search.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvane::commit_search {
namespace {
namespace commit_search_test {

using namespace std::string_literals;

// Literal diff-tree -z --raw --numstat output: paths are taken by position, so names that
// look like records or hold tabs stay paths, and each numstat record joins the raw record
// at its position.
TEST(ParseRawNumstat, PairsRecordsByPositionWhateverThePathsHold) {
  const std::string a(40, 'a');
  const std::string b(40, 'b');
  const std::string z(40, '0');
  const std::string text =
      ":100644 100644 " + a + " " + b + " M\0:odd name\0"s +
      ":100644 100644 " + a + " " + b + " R100\0old\tone\0-2\0"s +
      ":100644 000000 " + a + " " + z + " D\0gone.bin\0"s +
      "3\t1\t:odd name\0"s + "-\t-\t\0old\tone\0-2\0"s + "-\t-\tgone.bin\0"s;
  const auto rows = parse_raw_numstat(text);
  ASSERT_EQ(rows.size(), 3u);

  EXPECT_EQ(rows[0].change, (FileChange{":odd name", std::nullopt, 'M', 3, 1, false, std::nullopt}));
  EXPECT_EQ(rows[0].new_blob, b);
  EXPECT_EQ(rows[1].change, (FileChange{"-2", "old\tone", 'R', 0, 0, true, std::nullopt}));
  EXPECT_EQ(rows[2].change, (FileChange{"gone.bin", std::nullopt, 'D', 0, 0, true, std::nullopt}));
  EXPECT_EQ(rows[2].new_blob, z);

  // Numstat records without raw ones still give rows.
  const auto bare = parse_raw_numstat("1\t2\tx.txt\0"s + "0\t0\t\0a\0b\0"s);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[0].change, (FileChange{"x.txt", std::nullopt, 'M', 1, 2, false, std::nullopt}));
  EXPECT_EQ(bare[1].change, (FileChange{"b", "a", 'R', 0, 0, false, std::nullopt}));
  EXPECT_TRUE(parse_raw_numstat("").empty());
}

}  // namespace commit_search_test
}  // namespace
}  // namespace korvane::commit_search
