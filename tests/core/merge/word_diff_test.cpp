#include "core/merge/word_diff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace korvane::word_diff {
namespace {
namespace word_diff_test {

using Lines = std::vector<std::string>;

// "=a|= |-b" for segments, "null" for a null entry.
std::string render(const LineSegments& segments) {
  if (!segments) return "null";
  std::string out;
  for (const auto& s : *segments) {
    if (!out.empty()) out += '|';
    out += s.type == SegmentType::Equal ? '=' : s.type == SegmentType::Removed ? '-' : '+';
    out += s.text;
  }
  return out;
}

std::vector<std::string> render(const std::vector<LineSegments>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(render(e));
  return out;
}

TEST(TokeniseWords, AlternatingRunsOfUnicodeWhiteSpaceAndText) {
  struct Case {
    std::string line;
    std::vector<std::string_view> tokens;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"  a  bc\t", {"  ", "a", "  ", "bc", "\t"}},
      {"x\xC2\xA0y", {"x", "\xC2\xA0", "y"}},   // NO-BREAK SPACE is white space
      {"f(a,b);", {"f(a,b);"}},                 // punctuation stays in the word
      {"\xFF \xFE", {"\xFF", " ", "\xFE"}},     // invalid bytes are text
  };
  for (const auto& c : cases) EXPECT_EQ(tokenise_words(c.line), c.tokens) << c.line;
}

TEST(WordDiff, LinesPairedByIndex) {
  struct Case {
    const char* name;
    Lines ours, theirs;
    std::vector<std::string> want_ours, want_theirs;
  };
  const Case cases[] = {
      {"identical sides", {"a", "b"}, {"a", "b"}, {"null", "null"}, {"null", "null"}},
      {"ours 2 lines, theirs 4", {"x", "a"}, {"y", "a", "b", "c"}, {"-x", "null"},
       {"+y", "null", "null", "null"}},
      // An ours line without a partner gives a null on both sides, so theirs holds one
      // entry per index up to the larger count.
      {"ours 3 lines, theirs 1", {"a", "b", "c"}, {"z"}, {"-a", "null", "null"},
       {"+z", "null", "null"}},
      {"no ours lines", {}, {"a", "b"}, {}, {"null", "null"}},
      {"one changed word", {"the quick fox"}, {"the slow fox"},
       {"=the|= |-quick|= |=fox"}, {"=the|= |+slow|= |=fox"}},
      {"empty ours line", {""}, {"new text"}, {""}, {"+new|+ |+text"}},
      {"more whitespace between the same words", {"a  b"}, {"a b"}, {"=a|-  |=b"}, {"=a|+ |=b"}},
      // "x", " " and "y" are each a longest common sequence; reading back from the end, a
      // tie steps back in the theirs line, which settles on "y".
      {"tie rule", {"x y"}, {"y x"}, {"-x|- |=y"}, {"=y|+ |+x"}},
      {"repeated tokens", {"a a b"}, {"a b a"}, {"=a|= |-a|- |=b"}, {"=a|= |=b|+ |+a"}},
  };
  for (const auto& c : cases) {
    const auto diff = compute_word_diffs_for_conflict(c.ours, c.theirs);
    EXPECT_EQ(render(diff.ours), c.want_ours) << c.name;
    EXPECT_EQ(render(diff.theirs), c.want_theirs) << c.name;
  }
}

TEST(WordDiff, PairsOverTheTokenLimitShareNothing) {
  std::string at_limit, over_limit;  // 500 and 501 tokens
  for (int i = 0; i < 250; ++i) at_limit += "w ";
  over_limit = at_limit + "w";
  const std::string other = "w w";
  for (const auto& [line, want_equal] : {std::pair{at_limit, true}, std::pair{over_limit, false}}) {
    const auto diff = compute_word_diffs_for_conflict({line}, {other});
    std::size_t equal = 0, ours_text = 0;
    for (const auto& s : *diff.ours[0]) {
      equal += s.type == SegmentType::Equal;
      ours_text += s.text.size();
    }
    for (const auto& s : *diff.theirs[0]) equal += s.type == SegmentType::Equal;
    EXPECT_EQ(equal > 0, want_equal) << tokenise_words(line).size();
    EXPECT_EQ(ours_text, line.size());
  }
}

TEST(WordDiff, LongRegionStaysLinearInItsLines) {
  // 50,000 lines of 10 differing tokens each, and one line pair at the token limit: a
  // quadratic comparison across lines would outlast the test's time limit by hours, so the
  // test needs no clock of its own.
  Lines ours, theirs;
  for (int i = 0; i < 50000; ++i) {
    ours.push_back("alpha beta " + std::to_string(i) + " gamma delta");
    theirs.push_back("alpha beta " + std::to_string(i + 1) + " gamma delta");
  }
  std::string wide_ours, wide_theirs;
  for (int i = 0; i < 250; ++i) {
    wide_ours += "t" + std::to_string(i) + " ";
    wide_theirs += "t" + std::to_string(i % 7) + " ";
  }
  ours.push_back(wide_ours);
  theirs.push_back(wide_theirs);
  const auto diff = compute_word_diffs_for_conflict(ours, theirs);
  ASSERT_EQ(diff.ours.size(), ours.size());
  EXPECT_EQ(render(diff.ours[1]), "=alpha|= |=beta|= |-1|= |=gamma|= |=delta");
}

}  // namespace word_diff_test
}  // namespace
}  // namespace korvane::word_diff
