/*
 * Pins down the text helpers by tables of input and exact output: UTF-8 repair and validation,
 * trimming, decimal parsing, splitting and lower-casing. The cases are independent and share no
 * state. Most of them sit on an edge, such as a cut-off sequence, the largest number that fits, or
 * an empty field. Non-ASCII input is spelled as byte escapes, so the expected results count bytes,
 * not characters.
 */
#include "core/base/text.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace korvane::text {
namespace {
namespace text_test {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case { std::string in, out; };
  // Some literals are split in two because a hex escape takes every hex digit that follows:
  // "\xFFb" would be read as one escape, not as a byte and a letter.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // a truncated 3-byte sequence is one replacement, not two
      {"x\xE2\x82" "y", "x\xEF\xBF\xBD" "y"},
      // an overlong encoding and a surrogate are invalid byte by byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"end\xF0\x9F", "end\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(IsValidUtf8, FindsABadSequenceAtAnyOffsetBehindPlainText) {
  // Plain text is checked eight bytes at a time: a sequence on, across or after such a
  // boundary, or in a short tail, must still be decoded.
  const std::pair<std::string, bool> sequences[] = {
      {"\xC3\xA9", true},        {"\xF0\x9F\x98\x80", true}, {"\xFF", false},
      {"\xE2\x82", false},       {"\xED\xA0\x80", false},     {"\xC0\xAF", false},
  };
  // Prefixes 0 to 17 put the sequence at every offset of two eight-byte blocks and just into a
  // third. With 7, the two bytes of "\xC3\xA9" fall on either side of the first boundary.
  for (std::size_t prefix = 0; prefix <= 17; ++prefix) {
    for (const auto& [seq, valid] : sequences) {
      for (const std::string& tail : {std::string(), std::string("tail text.")}) {
        const std::string s = std::string(prefix, 'a') + seq + tail;
        EXPECT_EQ(is_valid_utf8(s), valid) << prefix << " " << tail.size();
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(1000, 'x')));
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim(" \n main \n"), "main");
  EXPECT_EQ(trim("\xC2\xA0x y\xE3\x80\x80"), "x y");  // NO-BREAK SPACE, IDEOGRAPHIC SPACE
  EXPECT_EQ(trim(" \t\r\n"), "");
  // The replacement character is not white space, so text repaired by utf8_lossy keeps it when
  // trimmed.
  EXPECT_EQ(trim("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
  EXPECT_EQ(trim_end("a\xE2\x80\xA8"), "a");  // LINE SEPARATOR
}

TEST(Decimal, AcceptsOnlyDigitsWithOptionalSignWithinRange) {
  EXPECT_EQ(parse_u32("42"), 42u);
  EXPECT_EQ(parse_u32("+7"), 7u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  // One above the maximum must be refused, not wrapped round to 0.
  EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "x", "1x", "0x10"}) {
    EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_i64("-5"), -5);
  // The minimum's magnitude is one more than the largest int64, so the same digits are valid with
  // a minus and out of range without it.
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_i64("-"), std::nullopt);
}

TEST(Lines, DropsCarriageReturnBeforeLineFeedAndNoEmptyLastLine) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(lines(""), V{});
  EXPECT_EQ(lines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(lines("a\n\nb"), (V{"a", "", "b"}));
  // A line feed ends a line and does not start another: "\n" is one empty line, while "" has none.
  EXPECT_EQ(lines("\n"), (V{""}));
}

TEST(Split, KeepsTheRestOfTheTextInTheLastField) {
  using V = std::vector<std::string_view>;
  // The limit counts fields, not cuts: 3 allows two cuts, and the third separator stays in the
  // text.
  EXPECT_EQ(splitn("a|b|c|d", "|", 3), (V{"a", "b", "c|d"}));
  EXPECT_EQ(splitn("abc", "|", 3), (V{"abc"}));
  EXPECT_EQ(split("a||b", "|"), (V{"a", "", "b"}));
  EXPECT_EQ(split_whitespace("  3\t5 \n"), (V{"3", "5"}));
}

TEST(LowerForMatch, LowersAsciiAndKelvinSignKeepsOtherBytes) {
  EXPECT_EQ(lower_for_match("Not A Git REPO"), "not a git repo");
  // The three bytes of the Kelvin sign become a single "k", so the result can be shorter than the
  // input and offsets do not carry over.
  EXPECT_EQ(lower_for_match("loc\xE2\x84\xAA file"), "lock file");
  EXPECT_EQ(lower_for_match("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
}

}  // namespace text_test
}  // namespace
}  // namespace korvane::text
