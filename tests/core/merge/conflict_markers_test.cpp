/*
 * Checks how text holding conflict markers is cut into lines and then into clean and conflict
 * regions. Two small builders make the expected regions, which the tests compare with what the
 * parser returns. Line numbers count from 0 and a region's end is one past its last line, so
 * neighbouring regions share a number. The tests go from line splitting through closed two-way and
 * diff3 conflicts to conflicts that never close and come back as clean text.
 */
#include "core/merge/conflict_markers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::conflict_markers {
namespace {
namespace conflict_markers_test {

using Lines = std::vector<std::string>;

// Builds an expected clean region. `end` is exclusive: one line at the top of the text is 0 to 1.
// The side lists and labels keep their defaults, since clean text lives in `lines` alone.
ConflictRegion clean(std::uint32_t id, std::size_t start, std::size_t end, Lines lines) {
  ConflictRegion r;
  r.id = id;
  r.type = RegionType::Clean;
  r.start_line = start;
  r.end_line = end;
  r.lines = std::move(lines);
  return r;
}

// The two optionals carry meaning. No base list means the conflict had no base marker, while an
// empty list means the marker was there with nothing under it. A base marker without a label gives
// nullopt, but bare ours and theirs markers give "". The cases fill this by position, so the field
// order matters.
struct Sides {
  Lines ours;
  std::optional<Lines> base;
  Lines theirs;
  std::string ours_label;
  std::optional<std::string> base_label;
  std::string theirs_label;
};

// The range covers the marker lines as well as the content: one line of ours and two of theirs
// plus three markers make six lines, so a conflict starting at 1 ends at 7. The content goes into
// the side lists and `lines` is left alone.
ConflictRegion conflict(std::uint32_t id, std::size_t start, std::size_t end, Sides s) {
  ConflictRegion r;
  r.id = id;
  r.type = RegionType::Conflict;
  r.start_line = start;
  r.end_line = end;
  r.ours_lines = std::move(s.ours);
  r.base_lines = std::move(s.base);
  r.theirs_lines = std::move(s.theirs);
  r.ours_label = std::move(s.ours_label);
  r.base_label = std::move(s.base_label);
  r.theirs_label = std::move(s.theirs_label);
  return r;
}

TEST(SplitLines, CutsAtEveryLineFeedAndDropsOneCarriageReturn) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  // A final line feed still opens a last, empty piece, so "a\nb\n" gives three pieces and even the
  // empty text gives one.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b", ""}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\r\r\nb", {"a\r", "b"}},  // a second CR stays
      {"a\r", {"a"}},              // the last piece loses its CR too
      {"\n\n", {"", "", ""}},
      {"a\rb", {"a\rb"}},          // a lone CR inside a line is no line end
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(ParseConflictMarkers, TextWithoutConflicts) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {""}},
      {"one\ntwo", {"one", "two"}},
      {"one\ntwo\n", {"one", "two", ""}},
      // indented markers, eight equals signs and a lone end marker are ordinary text
      {"  <<<<<<< HEAD\n========\n>>>>>>> x", {"  <<<<<<< HEAD", "========", ">>>>>>> x"}},
  };
  for (const auto& c : cases) {
    const auto r = parse_conflict_markers(c.text);
    EXPECT_EQ(r.conflict_count, 0u) << c.text;
    EXPECT_FALSE(r.has_diff3) << c.text;
    ASSERT_EQ(r.regions.size(), 1u) << c.text;
    // The empty piece after a final line feed counts towards the end: "one\ntwo\n" is a single
    // region from 0 to 3, and the empty text one from 0 to 1.
    EXPECT_EQ(r.regions[0], clean(0, 0, c.lines.size(), c.lines)) << c.text;
  }
}

TEST(ParseConflictMarkers, TwoWayConflictBetweenCleanText) {
  const auto r = parse_conflict_markers(
      "before\n<<<<<<< HEAD\nmine\n=======\ntheirs 1\ntheirs 2\n>>>>>>> feature/x\nafter\n");
  EXPECT_EQ(r.conflict_count, 1u);
  EXPECT_FALSE(r.has_diff3);
  // The text splits into nine pieces. The start marker is piece 1 and the end marker piece 6, so
  // the conflict is 1 to 7; "after" and the last empty piece make 7 to 9. Ids count clean and
  // conflict regions together.
  const std::vector<ConflictRegion> want = {
      clean(0, 0, 1, {"before"}),
      conflict(1, 1, 7, {{"mine"}, std::nullopt, {"theirs 1", "theirs 2"}, "HEAD", std::nullopt,
                         "feature/x"}),
      clean(2, 7, 9, {"after", ""}),
  };
  EXPECT_EQ(r.regions, want);
}

TEST(ParseConflictMarkers, Diff3BaseSectionsAndLabels) {
  struct Case {
    const char* name;
    std::string text;
    Sides sides;
  };
  // A marker is its first seven characters and the trimmed rest is the label, hence "<x" from
  // eight signs and an x. The separator is stricter: only blanks may follow it, and the no-break
  // space (\xC2\xA0) counts as one. What a marker line means depends on the section it stands in,
  // so an end marker before the separator closes nothing.
  const Case cases[] = {
      {"base with label",
       "<<<<<<< ours\na\n||||||| merged common ancestors\nb\n=======\nc\n>>>>>>> theirs",
       {{"a"}, Lines{"b"}, {"c"}, "ours", "merged common ancestors", "theirs"}},
      {"bare base marker: null label, empty base list",
       "<<<<<<<\na\n|||||||\n=======\nc\n>>>>>>>",
       {{"a"}, Lines{}, {"c"}, "", std::nullopt, ""}},
      {"longer marker runs: the extra character starts the label",
       "<<<<<<<<x\na\n||||||||  \n=======\n>>>>>>>>y",
       {{"a"}, Lines{}, {}, "<x", "|", ">y"}},
      {"a second base marker inside the base is a base line",
       "<<<<<<< a\n||||||| b\n||||||| again\n=======\n>>>>>>> c",
       {{}, Lines{"||||||| again"}, {}, "a", "b", "c"}},
      {"separator followed by a tab",
       "<<<<<<< a\nx\n=======\t\ny\n>>>>>>> b",
       {{"x"}, std::nullopt, {"y"}, "a", std::nullopt, "b"}},
      {"eight equals signs and a separator with a word are ours content",
       "<<<<<<< a\n========\n======= word\n=======\n>>>>>>> b",
       {{"========", "======= word"}, std::nullopt, {}, "a", std::nullopt, "b"}},
      {"same in the base section",
       "<<<<<<< a\n|||||||\n========\n======= \xC2\xA0\n>>>>>>> b",
       {{}, Lines{"========"}, {}, "a", std::nullopt, "b"}},
      {"markers out of their place are content of the current section",
       "<<<<<<< a\n<<<<<<< inner\n>>>>>>> early\n|||||||\n<<<<<<< b2\n>>>>>>> b3\n=======\n"
       "|||||||\n=======\n<<<<<<< t\n>>>>>>> b",
       {{"<<<<<<< inner", ">>>>>>> early"},
        Lines{"<<<<<<< b2", ">>>>>>> b3"},
        {"|||||||", "=======", "<<<<<<< t"},
        "a",
        std::nullopt,
        "b"}},
      {"CRLF line ends: no CR in lines or labels, a doubled CR keeps one",
       "<<<<<<< HEAD\r\nx\r\r\n||||||| base\r\ny\r\n=======\r\nz\r\n>>>>>>> other\r\n",
       {{"x\r"}, Lines{"y"}, {"z"}, "HEAD", "base", "other"}},
  };
  for (const auto& c : cases) {
    const auto r = parse_conflict_markers(c.text);
    ASSERT_FALSE(r.regions.empty()) << c.name;
    // The expected end is copied from the result, so this table settles id, start, sides and
    // labels but not where the conflict ends. Only the first region is compared, as the CRLF text
    // has an empty piece after its end marker.
    EXPECT_EQ(r.regions[0], conflict(0, 0, r.regions[0].end_line, c.sides)) << c.name;
    EXPECT_EQ(r.conflict_count, 1u) << c.name;
    // An empty base section counts as diff3 too: the marker decides, not the lines below it.
    EXPECT_EQ(r.has_diff3, c.sides.base.has_value()) << c.name;
  }
}

TEST(ParseConflictMarkers, AdjacentConflictsHaveNoCleanRegionBetween) {
  const auto r = parse_conflict_markers(
      "<<<<<<< a\n1\n=======\n2\n>>>>>>> b\n<<<<<<< a\n3\n=======\n4\n>>>>>>> b");
  // Each conflict takes five lines, giving 0 to 5 and 5 to 10. No empty clean region may appear
  // between them, or the second one's id would shift to 2.
  ASSERT_EQ(r.regions.size(), 2u);
  EXPECT_EQ(r.conflict_count, 2u);
  EXPECT_EQ(r.regions[0].id, 0u);
  EXPECT_EQ(r.regions[0].end_line, 5u);
  EXPECT_EQ(r.regions[1].id, 1u);
  EXPECT_EQ(r.regions[1].start_line, 5u);
  EXPECT_EQ(r.regions[1].end_line, 10u);
}

TEST(ParseConflictMarkers, UnclosedConflictStaysCleanTextInAdjacentRegions) {
  // The first conflict closes; the second never does, and a later start marker after it
  // cannot close either. Its base marker before any separator still counts as diff3.
  const std::string text =
      "top\n<<<<<<< a\n1\n=======\n2\n>>>>>>> b\nmid\n<<<<<<< open\nx\n=======\ny\n"
      "<<<<<<< again\n|||||||\nz";
  const auto r = parse_conflict_markers(text);
  EXPECT_EQ(r.conflict_count, 1u);
  EXPECT_TRUE(r.has_diff3);
  const std::vector<ConflictRegion> want = {
      clean(0, 0, 1, {"top"}),
      conflict(1, 1, 6, {{"1"}, std::nullopt, {"2"}, "a", std::nullopt, "b"}),
      clean(2, 6, 7, {"mid"}),
      clean(3, 7, 11, {"<<<<<<< open", "x", "=======", "y"}),
      clean(4, 11, 14, {"<<<<<<< again", "|||||||", "z"}),
  };
  EXPECT_EQ(r.regions, want);
}

// The flag tells that a base marker was met in an open conflict, not that a returned region has a
// base: here it is true with no conflict at all.
TEST(ParseConflictMarkers, DroppedConflictKeepsItsDiff3Flag) {
  const auto r = parse_conflict_markers("<<<<<<< a\nx\n||||||| b\ny\n=======\nz");
  EXPECT_EQ(r.conflict_count, 0u);
  EXPECT_TRUE(r.has_diff3);
  ASSERT_EQ(r.regions.size(), 1u);
  EXPECT_EQ(r.regions[0].end_line, 6u);

  // A base marker after the separator of every open conflict is theirs content.
  EXPECT_FALSE(parse_conflict_markers("<<<<<<< a\n=======\n<<<<<<< b\n=======\n|||||||").has_diff3);
}

}  // namespace conflict_markers_test
}  // namespace
}  // namespace korvane::conflict_markers
