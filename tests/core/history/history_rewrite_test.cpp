// The text rules of the history-rewriting commands that the command tests do not reach
// one by one: which rebase todo lines may pass, and how story ids are read and written.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/history/cherry_pick_ops.hpp"
#include "core/history/interactive_rebase.hpp"

namespace korvane {
namespace {
namespace history_rewrite_test {

// check_instruction returns nothing for a line that may pass and a message for one it refuses. A
// passing line is a comment, or one of six full lower-case action words, a single space and a hex
// id; the text after the id is a free subject, so the word exec is accepted there.
TEST(RebaseInstruction, OnlyPlainActionsOnHexIdsAndCommentsPass) {
  struct Case {
    std::string line;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"pick 1a2b3c4 Add login", true},
      {"reword 1a2b3c4 Add login", true},
      {"edit 1A2B3C4", true},
      {"squash 1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b fixup of everything", true},
      {"fixup 1a2b", true},
      {"drop 1a2b3c4 gone", true},
      {"# drop 1a2b3c4 Left out", true},
      {"#", true},
      {"pick 1a2b3c4 subject with exec rm -rf / inside is only a subject", true},
      // Actions that run commands or move refs.
      {"exec touch pwned", false},
      {"x touch pwned", false},
      {"break", false},
      {"label onto", false},
      {"reset onto", false},
      {"merge -C 1a2b3c4 topic", false},
      {"update-ref refs/heads/main", false},
      // Short forms, odd spacing, ids that are not plain hex.
      {"p 1a2b3c4", false},
      {"Pick 1a2b3c4", false},
      {" pick 1a2b3c4", false},
      {"pick  1a2b3c4", false},
      {"pick\t1a2b3c4", false},
      {"pick", false},
      {"pick ", false},
      {"pick 1a2", false},
      {"pick HEAD~1", false},
      {"pick main", false},
      {"pick --exec=touch", false},
      {"fixup -C 1a2b3c4", false},
      {"pick 1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1a2b3c4d5e6f7a8b9c0d1e2f3", false},
      {"", false},
      // A second line smuggled into one instruction, even in a comment.
      {"pick 1a2b3c4 ok\nexec touch pwned", false},
      {"# drop 1a2b3c4\nexec touch pwned", false},
      {"pick 1a2b3c4 ok\r", false},
      {std::string("pick 1a2b3c4 ok\0exec", 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    const auto refusal = interactive_rebase::check_instruction(c.line);
    EXPECT_EQ(!refusal.has_value(), c.ok);
    if (refusal) {
      EXPECT_EQ(*refusal, "Invalid rebase instruction: " + c.line);
    }
  }
}

// The line feed ends a line rather than separating two, so an empty list gives an empty text and
// not a blank line.
TEST(RebaseInstruction, TodoEndsEveryLineWithOneLineFeed) {
  EXPECT_EQ(interactive_rebase::todo_text({"pick 1a2b3c4 a", "# drop 5d6e7f8 b"}),
            "pick 1a2b3c4 a\n# drop 5d6e7f8 b\n");
  EXPECT_EQ(interactive_rebase::todo_text({}), "");
}

TEST(StoryIds, ReadsDigitsAfterTheExactPrefixThatFit32Bits) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> ids;
  };
  // The limit applies to the value, not the number of digits: 42 behind many zeros is read, while
  // 4294967296, one more than 32 bits hold, is skipped and the search goes on to KORV-2. A prefix
  // without digits does not hide one right behind it.
  const std::vector<Case> cases = {
      {"KORV-12-KORV-7", {12, 7}},
      {"KORV-KORV-3", {3}},
      {"feature/KORV-0041-x", {41}},
      {"korv-5 Korv-6 KORV-x KORV-", {}},
      {"KORV-4294967295", {4294967295u}},
      {"KORV-4294967296 KORV-2", {2}},
      {"KORV-99999999999999999999999 KORV-1", {1}},
      {"KORV-00000000000000000000042", {42}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cherry_pick_ops::extract_korv_ids(c.text), c.ids);
  }
}

TEST(StoryIds, WritesAtLeastFourDigitsAndPastThe32BitTop) {
  EXPECT_EQ(cherry_pick_ops::format_story_id(1), "KORV-0001");
  EXPECT_EQ(cherry_pick_ops::format_story_id(43), "KORV-0043");
  EXPECT_EQ(cherry_pick_ops::format_story_id(12346), "KORV-12346");
  // Reading stops at 32 bits but writing does not, so the id after 4294967295 is written in full
  // instead of wrapping to 0.
  EXPECT_EQ(cherry_pick_ops::format_story_id(4294967296ull), "KORV-4294967296");
}

}  // namespace history_rewrite_test
}  // namespace
}  // namespace korvane
