/*
 * Checks the diff parser in two stages: first what parse_diff and parse_range read from a text,
 * then the JSON answers written over that text. The parser tests cover the status, the line
 * numbers and the gutter flag, with expected values written out by hand. The answer tests make an
 * outline from the raw text first, because the make functions replace the string they are given.
 * Their output is compared with literal JSON or with what the JSON library writes for
 * file_diff_value.
 */
#include "app/wire/diff_parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::app {
namespace {
namespace diff_parser_test {

using nlohmann::json;

// Goes through the JSON conversion of ParsedLine, so a comparison covers the exact keys of a row
// as well as its values.
json rows_of(const ParsedDiff& d) {
  json rows = json::array();
  for (const ParsedLine& line : d.parsed) rows.push_back(line);
  return rows;
}

// Holds a valid hunk as well as the three pointer marks, so it would be an ordinary diff if the
// marks were not looked for.
constexpr const char* kLfsPointerDiff =
    "diff --git a/big.bin b/big.bin\n"
    "new file mode 100644\n"
    "--- /dev/null\n"
    "+++ b/big.bin\n"
    "@@ -0,0 +1,3 @@\n"
    "+version https://git-lfs.github.com/spec/v1\n"
    "+oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\n"
    "+size 12345\n";

// Several texts fit more than one kind, and the order of the rules decides. A binary mark wins
// even when it comes after a complete hunk, and pointer marks win over the hunk they stand in.
TEST(DiffParser, ClassifiesEachKindOfDiffByTheFirstRuleThatApplies) {
  struct Row {
    const char* name;
    std::string text;
    DiffStatus status;
  };
  const Row rows[] = {
      {"nothing", "", DiffStatus::Empty},
      {"blank lines only", "  \n\n\t\r\n", DiffStatus::Empty},
      {"binary change",
       "diff --git a/img.png b/img.png\nindex 1..2 100644\nBinary files a/img.png and b/img.png "
       "differ\n",
       DiffStatus::Binary},
      {"binary patch after a hunk wins over the hunk",
       "@@ -1 +1 @@\n-a\n+b\nGIT binary patch\nliteral 0\n", DiffStatus::Binary},
      {"lfs pointer", kLfsPointerDiff, DiffStatus::LfsPointer},
      {"lfs marks on removed lines, any order",
       "@@ -1,3 +0,0 @@\n-size 9\n-oid sha256:ab\n-version https://git-lfs.github.com/spec/v1\n",
       DiffStatus::LfsPointer},
      {"size without a digit is no lfs mark",
       "@@ -0,0 +1,3 @@\n+version https://git-lfs.github.com/spec/v1\n+oid sha256:ab\n+size x\n",
       DiffStatus::Ok},
      {"pure rename",
       "diff --git a/old.txt b/new.txt\nsimilarity index 100%\nrename from old.txt\nrename to "
       "new.txt\n",
       DiffStatus::NoHunks},
      {"pure mode change", "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n",
       DiffStatus::NoHunks},
      {"a single at-sign is no hunk", "@\n", DiffStatus::NoHunks},
      {"ordinary change", "@@ -1 +1 @@\n-a\n+b\n", DiffStatus::Ok},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedDiff d = parse_diff(row.text);
    EXPECT_EQ(d.status, row.status);
    EXPECT_EQ(d.raw, row.text);
    // Only an Ok diff has rows; for the other kinds the raw text is all that is kept.
    if (row.status != DiffStatus::Ok) {
      EXPECT_TRUE(d.parsed.empty());
      EXPECT_FALSE(d.show_both_gutters);
    }
  }
}

// A start that cannot be read becomes 0 and a count that is missing or cannot be read becomes 1.
// The limit is 32 bits: 4294967295 is kept, while 4294967296 does not fit and gives 0. A leading
// plus is accepted, a minus is not.
TEST(DiffParser, ReadsHunkRangesAsUnsignedNumbersWithDefaults) {
  struct Row {
    const char* text;
    HunkRange want;
  };
  const Row rows[] = {
      {"12,5", {12, 5}}, {"12", {12, 1}},    {"+7,+2", {7, 2}},  {"0,0", {0, 0}},
      {"x,3", {0, 3}},   {"4,", {4, 1}},     {"4,y", {4, 1}},    {"", {0, 1}},
      {"ab", {0, 1}},    {"4294967296,1", {0, 1}}, {"4294967295,2", {4294967295u, 2}},
      {"-3,2", {0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_range(row.text), row.want);
  }
}

TEST(DiffParser, NumbersBothSidesAndKeepsMarkersHeadersAndOddLinesInPlace) {
  // After the first hunk, whatever is not a complete header, a marker or a signed line becomes
  // context, even "diff --git" and broken "@@" lines. The blank line between the hunks is a
  // numbered row, while the blank lines at the very end are dropped.
  const std::string text =
      "diff --git a/f.c b/f.c\n"
      "index 1111111..2222222 100644\n"
      "--- a/f.c\n"
      "+++ b/f.c\n"
      "@@ -10,3 +10,4 @@   int main(void)  \n"
      " keep\r\n"
      "-old\n"
      "\\ No newline at end of file\n"
      "+new\n"
      "+more\n"
      "\n"
      "@@ -40 +41 @@\n"
      "@@no blank after the signs\n"
      "@@ -1 +1 no closing\n"
      "@@ -1 @@\n"
      "diff --git a/g b/g\n"
      "\n\n";
  const ParsedDiff d = parse_diff(text);
  ASSERT_EQ(d.status, DiffStatus::Ok);
  EXPECT_EQ(d.raw, text);
  EXPECT_TRUE(d.show_both_gutters);
  // A hunk's line span comes from the old side: "-10,3" covers 10 to 12, and "-40" without a count
  // covers only 40. The second header resets both counters, so its first row is 40/41 and not a
  // continuation of 13/14.
  const json want = json::parse(R"J([
    {"type":"hunk","hunkNum":1,"startLine":10,"endLine":12,"context":"int main(void)",
     "rawHeader":"@@ -10,3 +10,4 @@"},
    {"type":"ctx","line":" keep","oldNum":10,"newNum":10},
    {"type":"del","line":"-old","oldNum":11,"newNum":null},
    {"type":"no-newline"},
    {"type":"add","line":"+new","oldNum":null,"newNum":11},
    {"type":"add","line":"+more","oldNum":null,"newNum":12},
    {"type":"ctx","line":"","oldNum":12,"newNum":13},
    {"type":"hunk","hunkNum":2,"startLine":40,"endLine":40,"context":"",
     "rawHeader":"@@ -40 +41 @@"},
    {"type":"ctx","line":"@@no blank after the signs","oldNum":40,"newNum":41},
    {"type":"ctx","line":"@@ -1 +1 no closing","oldNum":41,"newNum":42},
    {"type":"ctx","line":"@@ -1 @@","oldNum":42,"newNum":43},
    {"type":"ctx","line":"diff --git a/g b/g","oldNum":43,"newNum":44}
  ])J");
  EXPECT_EQ(rows_of(d), want);
}

// One context line is enough, since it carries an old and a new number. A header without rows
// needs no second gutter.
TEST(DiffParser, NeedsBothGuttersOnlyWhenOldAndNewLinesAreShown) {
  struct Row {
    const char* name;
    const char* text;
    bool both;
  };
  const Row rows[] = {
      {"new file", "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n", false},
      {"deleted file", "@@ -1,2 +0,0 @@\n-a\n-b\n", false},
      {"added and removed", "@@ -1 +1 @@\n-a\n+b\n", true},
      {"one context line", "@@ -1,2 +1,3 @@\n a\n+b\n", true},
      {"header only", "@@ -0,0 +1,0 @@\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_diff(row.text).show_both_gutters, row.both);
  }
  // For a new file the old range is 0,0, and the end line stays at 0 instead of wrapping below it.
  const ParsedDiff added = parse_diff("@@ -0,0 +1,3 @@\n+a\n+b\n+c\n");
  ASSERT_EQ(added.parsed.size(), 4u);
  EXPECT_EQ(added.parsed[0].start_line, 0u);
  EXPECT_EQ(added.parsed[0].end_line, 0u);
  EXPECT_EQ(added.parsed[1].new_num, 1u);
  EXPECT_EQ(added.parsed[3].new_num, 3u);
}

TEST(DiffParser, SaturatesTheEndLineAndWrapsTheCounters) {
  // The end is start plus count, held at the 32-bit maximum, minus one: 4294967295 + 5 stops at
  // 4294967295 and gives 4294967294. The row counters are not held, so the second row is numbered
  // 0.
  const ParsedDiff d = parse_diff("@@ -4294967295,5 +4294967295,2 @@\n a\n b\n");
  ASSERT_EQ(d.parsed.size(), 3u);
  EXPECT_EQ(d.parsed[0].start_line, 4294967295u);
  EXPECT_EQ(d.parsed[0].end_line, 4294967294u);
  EXPECT_EQ(d.parsed[1].old_num, 4294967295u);
  EXPECT_EQ(d.parsed[2].old_num, 0u);
  EXPECT_EQ(d.parsed[2].new_num, 0u);
  // A count of 0 puts the end before the start: 1 + 0 - 1 = 0.
  EXPECT_EQ(parse_diff("@@ -1,0 +1 @@\n+a\n").parsed[0].end_line, 0u);
}

TEST(DiffAnswer, CarriesTheRawTextAndEachHunkWithSortedKeys) {
  // rawLine counts from 0 over the whole text, file headers included, so the two hunks are at 1
  // and 5.
  std::string text = "diff --git a/f b/f\n@@ -3,2 +4 @@ fn x()\n-a\n+b\n c\n@@ -9 +9,0 @@\n-d\n";
  ASSERT_TRUE(make_file_diff_json(text, outline_diff(text)));
  EXPECT_EQ(text,
            R"J({"hunks":[{"context":"fn x()","endLine":4,"hunkNum":1,"newStart":4,"oldStart":3,)J"
            R"J("rawHeader":"@@ -3,2 +4 @@","rawLine":1,"startLine":3},)J"
            R"J({"context":"","endLine":9,"hunkNum":2,"newStart":9,"oldStart":9,)J"
            R"J("rawHeader":"@@ -9 +9,0 @@","rawLine":5,"startLine":9}],)J"
            R"J("raw":"diff --git a/f b/f\n@@ -3,2 +4 @@ fn x()\n-a\n+b\n c\n)J"
            R"J(@@ -9 +9,0 @@\n-d\n",)J"
            R"J("showBothGutters":true,"status":"ok"})J");

  // Rows exist only for "ok": the other kinds answer no hunks, whatever their text holds.
  struct Row {
    std::string raw;
    const char* status;
  };
  const Row rows[] = {
      {" \n", "empty"},
      {"@@ -1 +1 @@\n-a\n+b\nBinary files a/x and b/x differ\n", "binary"},
      {"diff --git a/a b/b\nrename from a\nrename to b\n", "no-hunks"},
  };
  // The binary case has a valid hunk header in its text and still answers an empty list.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    text = row.raw;
    ASSERT_TRUE(make_file_diff_json(text, outline_diff(text)));
    EXPECT_EQ(text, R"({"hunks":[],"raw":)" + json(row.raw).dump() +
                        R"(,"showBothGutters":false,"status":")" + row.status + R"("})");
  }

  // A page carries where the next one begins, in its sorted place; null after the last.
  for (const std::optional<std::uint64_t> next : {std::optional<std::uint64_t>(4294967296u),
                                                  std::optional<std::uint64_t>()}) {
    // A page may begin inside a hunk: "+a" belongs to a header on an earlier page, yet it counts
    // for rawLine. Both gutters are expected although only a removed line follows the header here.
    // The first offset is one more than 32 bits can hold.
    const std::string page = "+a\n@@ -7 +7 @@\n-\"b\"\n";
    text = page;
    ASSERT_TRUE(make_file_page_json(text, outline_page(page), next));
    EXPECT_EQ(text,
              R"J({"hunks":[{"context":"","endLine":7,"hunkNum":1,"newStart":7,"oldStart":7,)J"
              R"J("rawHeader":"@@ -7 +7 @@","rawLine":1,"startLine":7}],"nextOffset":)J" +
                  (next ? std::to_string(*next) : "null") +
                  R"J(,"raw":"+a\n@@ -7 +7 @@\n-\"b\"\n","showBothGutters":true,"status":"ok"})J");
  }
}

TEST(DiffAnswer, EscapesTheTextInPlaceExactlyAsTheJsonLibraryWrites) {
  // Escapes at the very start and end, runs of them, every control byte, and text that
  // must pass untouched (DEL, multi-byte UTF-8); hunk headers whose context needs escaping.
  std::string controls;
  // Starts at 1 because the zero byte is added separately below, as a counted string; in a plain
  // literal it would end the text.
  for (char c = 1; c < 0x20; ++c) controls.push_back(c);
  const std::string rows[] = {
      "",
      "\n",
      "\"\\",
      "@@ -1 +1 @@ f(\"a\\b\")\t{\n-\"x\"\n+\\y\\\n",
      "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r",
      "@@ -0,0 +1 @@\n+" + controls + "\x7f" + std::string(1, '\0') + "\n",
      "@@ -1 +1 @@ \xC3\xA9t\xC3\xA9\n-caf\xC3\xA9\n+\xF0\x9F\x98\x80 \xE2\x86\x92\n",
      "plain text without anything to escape",
      std::string(100000, 'a') + "\n" + std::string(3, '"') + std::string(100000, 'b'),
  };
  for (const std::string& raw : rows) {
    SCOPED_TRACE(json(raw).dump());
    const DiffOutline outline = outline_diff(raw);
    std::string text = raw;
    ASSERT_TRUE(make_file_diff_json(text, outline));
    // The library's dump of the same value is the reference, so the text escaped in place must
    // match it byte for byte.
    EXPECT_EQ(text, file_diff_value(raw, outline).dump());
  }
}

// JSON text has to be valid UTF-8. The outline is still made for such bytes, and the refusal comes
// only when the answer is written.
TEST(DiffAnswer, RefusesTextThatIsNotUtf8AndLeavesItAsItWas) {
  const std::string rows[] = {
      "@@ -1 +1 @@\n-caf\xE9\n+cafe\n",  // Latin-1
      "@@ -1 +1 @@\n+\xED\xA0\x80\n",     // an encoded surrogate
      "@@ -1 +1 @@\n+\xC0\xAF\n",         // an overlong form
      "@@ -1 +1 @@\n+\xE2\x82",           // cut off at the end
  };
  for (const std::string& raw : rows) {
    SCOPED_TRACE(::testing::PrintToString(raw));
    const DiffOutline outline = outline_diff(raw);
    std::string text = raw;
    EXPECT_FALSE(make_file_diff_json(text, outline));
    // A caller still has the whole diff after a refusal, with nothing half escaped.
    EXPECT_EQ(text, raw);
    // The library rejects the same text by throwing, so both ways agree on what cannot be written.
    EXPECT_THROW((void)file_diff_value(raw, outline).dump(), json::type_error);
  }
}

}  // namespace diff_parser_test
}  // namespace
}  // namespace korvane::app
