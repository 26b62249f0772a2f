#include "core/history/revert_reset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::revert_reset {
namespace {
namespace revert_reset_test {

TEST(HistoryParsers, ParentsAreCountedInTheHeaderOnly) {
  const std::string p = "parent 0123456789012345678901234567890123456789\n";
  EXPECT_EQ(header_parent_count("tree t\nauthor a\n\nroot\n"), 0u);
  EXPECT_EQ(header_parent_count("tree t\n" + p + "author a\n\nsubject\n\n" + p + p), 1u);
  EXPECT_EQ(header_parent_count("tree t\n" + p + p + "author a\n\nmerge\n"), 2u);
}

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
    SCOPED_TRACE("'" + k.text + "'");
    const auto n = parse_count(k.text);
    ASSERT_EQ(n.has_value(), k.value.has_value());
    if (n) {
      EXPECT_EQ(*n, *k.value);
    } else {
      EXPECT_EQ(n.error(), k.reason);
    }
  }
}

TEST(HistoryParsers, ResetModesAreThreeExactWordsAndNothingElse) {
  EXPECT_EQ(reset_mode("soft"), ResetMode::Soft);
  EXPECT_EQ(reset_mode("mixed"), ResetMode::Mixed);
  EXPECT_EQ(reset_mode("hard"), ResetMode::Hard);
  for (const char* text : {"Hard", "HARD", "hardd", "keep", "merge", "", " hard", "--hard"}) {
    EXPECT_EQ(reset_mode(text), std::nullopt) << "'" << text << "'";
  }
}

}  // namespace revert_reset_test
}  // namespace
}  // namespace korvane::revert_reset
