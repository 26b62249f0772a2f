/*
 * Checks how text from git bisect is read: an answer that names the culprit commit, the verdict
 * lines of a bisect log, and single verdict words.
 */
#include "core/history/bisect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::bisect {
namespace {
namespace bisect_test {

const std::string kId = "0123456789abcdef0123456789abcdef01234567";

TEST(BisectAnswers, OnlyGitsOwnFirstLineNamesTheCulprit) {
  struct Case {
    std::string answer;
    std::optional<std::string> culprit;
  };
  const std::vector<Case> cases = {
      {kId + " is the first bad commit\ncommit " + kId + "\n\n    subject\n", kId},
      {"\n" + kId + " is the first bad commit\r\n", kId},
      // The next commit under test has a subject holding the words.
      {"Bisecting: 1 revision left to test after this (roughly 1 step)\n[" + kId +
           "] note: x is the first bad commit",
       std::nullopt},
      {"is the first bad commit", std::nullopt},
      {"HEAD is the first bad commit", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    // The second answer starts with a line feed, yet the message must start with the id's 0, so
    // leading blank lines are dropped as well as the final line feed.
    const auto found = culprit_in(k.answer);
    ASSERT_EQ(found.has_value(), k.culprit.has_value());
    if (found) {
      EXPECT_EQ(found->hash, *k.culprit);
      EXPECT_EQ(found->message.front(), kId.front());
      EXPECT_NE(found->message.back(), '\n');
    }
  }
}

TEST(BisectAnswers, VerdictLinesStartInTheFirstColumn) {
  for (const char* line : {"# good: [abc] s", "# bad: [abc] s", "# bad:", "# skip: [abc] s"}) {
    EXPECT_TRUE(is_verdict_line(line)) << line;
  }
  // A space before the #, a capital G or a different keyword such as "first bad commit" is enough
  // to refuse a line.
  for (const char* line : {"git bisect good abc", "# first bad commit: [abc] s",
                           "# status: waiting for both good and bad commits", " # good: [abc]",
                           "# Good: [abc]", ""}) {
    EXPECT_FALSE(is_verdict_line(line)) << line;
  }
  // Verdict words are matched with their case: skip is one, Bad with a capital is not.
  EXPECT_EQ(parse_verdict("skip"), Verdict::Skip);
  EXPECT_EQ(parse_verdict("visualize"), std::nullopt);
  EXPECT_EQ(parse_verdict("Bad"), std::nullopt);
}

}  // namespace bisect_test
}  // namespace
}  // namespace korvane::bisect
