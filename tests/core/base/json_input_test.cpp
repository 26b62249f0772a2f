/*
 * Tests the depth guard in front of the JSON parser: a scan counting open brackets outside
 * strings, and parse functions that refuse text nested beyond 512 levels and otherwise pass on the
 * parser's result or message.
 */
#include "core/base/json_input.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace korvane::json_input {
namespace {
namespace json_input_test {

// nested(2) is "[[]]". With braces the result is not valid JSON, which still serves the refusal
// test: depth has to be reported before syntax matters.
std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonInputDepth, CountsOnlyBracketsOutsideStrings) {
  struct Row {
    std::string text;
    // The limit is inclusive: {"a":{"b":[{"c":1}]}} opens four brackets, so it passes at 4 and is
    // too deep at 3.
    std::size_t max;
    bool deeper;
  };
  const Row rows[] = {
      {nested(512), 512, false},
      {nested(513), 512, true},
      {R"({"a":{"b":[{"c":1}]}})", 4, false},
      {R"({"a":{"b":[{"c":1}]}})", 3, true},
      // Brackets inside strings, escaped quotes and backslashes do not count.
      {R"(["[[[[", "\"[[[", "\\", "{{{"])", 1, false},
      {R"(["\\"], [[1]])", 2, false},
      {R"(["\\", [[1]]])", 2, true},
      // Siblings do not add up.
      {"[[],[],[[]],[]]", 3, false},
      {"", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(nested_deeper_than(row.text, row.max), row.deeper);
  }
}

TEST(JsonInputParse, RefusesDeepDocumentsWithoutBuildingThem) {
  // Deep enough that building, copying or writing the document would exhaust the stack.
  for (const std::string& text : {nested(100000), nested(100000, '{', '}'),
                                  "{\"x\":" + nested(60000) + "}"}) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "JSON nested deeper than 512 levels");
    EXPECT_TRUE(parse_or_discarded(text).is_discarded());
    EXPECT_FALSE(accept(text));
  }
}

TEST(JsonInputParse, ParsesWithinTheLimitAndReportsTheParsersOwnText) {
  auto ok = parse("  {\"b\": [1, 2], \"a\": " + nested(500) + "}  ");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["b"], nlohmann::json::array({1, 2}));
  // Exactly at the limit, so still accepted.
  EXPECT_TRUE(accept(nested(512)));

  // The first object ends at column 8, so the stray brace after the space is column 10.
  auto bad = parse("{\"a\": 1} {");
  ASSERT_FALSE(bad);
  // The parser's explanation, without the library's tag.
  EXPECT_TRUE(bad.error().starts_with("parse error at line 1, column 10: ")) << bad.error();
  EXPECT_EQ(bad.error().find("json.exception"), std::string::npos) << bad.error();
  EXPECT_TRUE(parse_or_discarded("").is_discarded());
  EXPECT_FALSE(accept("[1,"));
}

}  // namespace json_input_test
}  // namespace
}  // namespace korvane::json_input
