/*
 * Covers the Markdown section that lists a stack inside a pull request description: first its
 * exact text, then how it is put into a description that may already hold an older one. The second
 * part matters most, because the description also contains the author's own words. Sections made
 * by the builder are fed to the injector, so the two must agree on the heading and the list
 * format.
 */
#include "core/stacks/stack_section.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::stack {
namespace {
namespace stack_section_test {

using Names = std::vector<std::string>;

// The three bytes are the UTF-8 form of a left arrow. The leading space belongs to the marker, so
// it can be appended straight to a line.
const std::string kHere = " \xE2\x86\x90 you are here";

github::GithubPr pr(std::uint64_t number) {
  github::GithubPr p;
  p.number = number;
  return p;
}

TEST(StackSection, ListsEveryBranchInOrderWithItsNumberAndMarksTheOneBeingRead) {
  // Being in the map decides, not the number: "b" is absent and gets "(no PR yet)", while "c" with
  // number 0 is still shown as #0.
  const PrMap prs{{"a", pr(11)}, {"c", pr(0)}};
  EXPECT_EQ(build_stack_section("s", Names{"a", "b", "c"}, prs, "b"),
            "## Stack: s\n"
            "\n"
            "This PR is part of a stack. Please review in order:\n"
            "1. **#11 a**\n"
            "2. b (no PR yet)" + kHere + "\n"
            "3. **#0 c**");
  // The marker compares names exactly, case included.
  EXPECT_EQ(build_stack_section("s", Names{"a"}, {}, "A"),
            "## Stack: s\n\nThis PR is part of a stack. Please review in order:\n1. a (no PR yet)");
}

TEST(StackSection, ReplacesTheOldSectionAndKeepsWhatTheAuthorWroteAroundIt) {
  // The old section lacks a pull request for "a" and the new one shows #4, so any leftover of the
  // old text would be visible in the result.
  const std::string old_section = build_stack_section("s", Names{"a", "b"}, {}, "a");
  const std::string section = build_stack_section("s", Names{"a", "b"}, PrMap{{"a", pr(4)}}, "a");
  struct Case {
    const char* what;
    std::string description;
    std::string expected;
  };
  // A new section goes on top, followed by a blank line. A replaced one stays in place and ends
  // with one line feed, swallowing a blank line that came after it: old section, blank line, "##
  // Testing" becomes section, line feed, "## Testing". The old list ends at the first line that is
  // not one of its entries, so the author's "3. **#9 x**" after a blank line survives although it
  // looks like an entry.
  const Case cases[] = {
      {"empty", "", section},
      {"blanks and line feeds only", "  \n\n \t\n", section},
      {"one line without a section", "Fixes the parser.", section + "\n\nFixes the parser."},
      {"text, section, later heading", "Intro\n\n" + old_section + "\n\n## Testing\nRan it.",
       "Intro\n\n" + section + "\n## Testing\nRan it."},
      {"section at the end", "Intro\n" + old_section, "Intro\n" + section + "\n"},
      {"section at the end with its line feed", old_section + "\n", section + "\n"},
      {"the earlier description kept below the section", old_section + "\n\nFixes the parser.",
       section + "\nFixes the parser."},
      {"notes right under the list", old_section + "\nPlease look at b first.\n1. a note",
       section + "\nPlease look at b first.\n1. a note"},
      {"a numbered list of the author's after a blank line",
       old_section + "\n\n3. **#9 x**\n4. step", section + "\n3. **#9 x**\n4. step"},
      {"only the first section", old_section + "\n\n## Stack: other\n\nkeep",
       section + "\n## Stack: other\n\nkeep"},
      {"heading in the middle of a line", "see ## Stack: s\nmore",
       "see " + section + "\nmore"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inject_stack_section(c.description, section), c.expected) << c.what;
  }
}

TEST(StackSection, KeepsTheAuthorsTextOverRepeatedRefreshes) {
  const std::string section = build_stack_section("s", Names{"a", "b", "c"}, PrMap{{"b", pr(2)}}, "b");
  const std::string once = inject_stack_section("My notes.\n\n## Risks\nnone", section);
  const std::string with_notes = inject_stack_section("Trailing notes.", section);
  // Notes between the section and a later heading are the author's too.
  const std::string refreshed = section + "\nMy notes.\n\n## Risks\nnone";
  EXPECT_EQ(inject_stack_section(once, section), refreshed);
  EXPECT_EQ(inject_stack_section(refreshed, section), refreshed);
  EXPECT_EQ(inject_stack_section(with_notes, section), section + "\nTrailing notes.");
  EXPECT_EQ(inject_stack_section(inject_stack_section(with_notes, section), section),
            section + "\nTrailing notes.");
}

}  // namespace stack_section_test
}  // namespace
}  // namespace korvane::stack
