#include "core/worktree/file_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::file_search {
namespace {
namespace file_search_test {

// One line of the match run's output as git writes it.
std::string match(const std::string& file, int line, const std::string& text) {
  return file + '\0' + std::to_string(line) + '\0' + "1" + '\0' + text + '\n';
}
std::string context(const std::string& file, int line, const std::string& text) {
  return file + '\0' + std::to_string(line) + '\0' + text + '\n';
}

Match rec(const std::string& file, std::uint64_t line, const std::string& text,
          std::vector<std::string> before, std::vector<std::string> after) {
  return Match{file, line, text, std::move(before), std::move(after)};
}

TEST(MatchReader, RecordsDoNotDependOnHowTheOutputIsCut) {
  // A name with a line feed and hyphens, a context text that looks like a match line, a
  // context text that starts with digits, a match text holding NUL-free colons.
  const std::string out = context("rev:a\nb-1-c", 1, "x-2-y") + match("rev:a\nb-1-c", 2, "k: 3:4") +
                          context("rev:a\nb-1-c", 3, "12 after") + "--\n" +
                          context("rev:z", 9, "far") + match("rev:z", 10, "k\r");
  const std::vector<Match> expected = {rec("a\nb-1-c", 2, "k: 3:4", {"x-2-y"}, {"12 after"}),
                                       rec("z", 10, "k", {"far"}, {})};
  for (std::size_t piece : {out.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    MatchReader reader(10, 1, "rev:");
    for (std::size_t at = 0; at < out.size(); at += piece) {
      EXPECT_TRUE(reader.feed(std::string_view(out).substr(at, piece)));
    }
    EXPECT_EQ(reader.finish(), expected);
  }
}

TEST(MatchReader, AsksForNoMoreOnceTheLastRecordIsComplete) {
  std::string out;
  for (int i = 1; i <= 1000; ++i) out += context("f", 3 * i - 1, "c") + match("f", 3 * i, "m") + "--\n";
  struct Case {
    std::uint32_t max, context;
    std::size_t stop_after;  // bytes fed when the reader says stop
  };
  const std::size_t group = context("f", 2, "c").size() + match("f", 3, "m").size() + 3;
  // With context the third record is complete at the separator after it; without, at
  // its own line.
  const std::vector<Case> cases = {{3, 1, 3 * group}, {3, 0, 3 * group - 3}, {0, 1, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE("max " + std::to_string(k.max) + " context " + std::to_string(k.context));
    MatchReader reader(k.max, k.context, "");
    std::size_t fed = 0;
    bool more = k.max > 0;
    while (more && fed < out.size()) {
      more = reader.feed(std::string_view(out).substr(fed, 1));
      ++fed;
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(fed, k.stop_after);
    const auto records = reader.finish();
    ASSERT_EQ(records.size(), k.max);
    if (k.max > 0) {
      EXPECT_EQ(records.back().before,
                (k.context ? std::vector<std::string>{"c"} : std::vector<std::string>{}));
    }
  }
}

TEST(MatchReader, CountingAllKeepsTheCapAndCountsEveryMatch) {
  std::string out;
  for (int i = 1; i <= 1000; ++i) out += context("f", 3 * i - 1, "c") + match("f", 3 * i, "m") + "--\n";
  for (std::size_t piece : {out.size(), std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    MatchReader reader(3, 1, "", /*count_all=*/true);
    for (std::size_t at = 0; at < out.size(); at += piece) {
      EXPECT_TRUE(reader.feed(std::string_view(out).substr(at, piece)));
    }
    EXPECT_EQ(reader.matches_seen(), 1000u);
    const auto records = reader.finish();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.back(), rec("f", 9, "m", {"c"}, {}));
  }
}

// A minified file's line can run to megabytes: a record keeps its head, cut at a character
// boundary, and the reader never holds the rest, however the output is cut.
TEST(MatchReader, LongLinesAreCutAndNeverHeldWhole) {
  std::string accented = "a";  // "é" is two bytes: the cut would fall inside one
  while (accented.size() < (2u << 20)) accented += "\xC3\xA9";
  const std::string plain(2u << 20, 'b');
  const std::string out = match("f", 1, accented) + context("f", 2, plain) + "--\n" +
                          match("g", 5, "short");
  std::string head = "a";
  while (head.size() + 2 <= kMaxLineBytes) head += "\xC3\xA9";
  const std::vector<Match> expected = {
      rec("f", 1, head + "\xE2\x80\xA6", {}, {std::string(kMaxLineBytes, 'b') + "\xE2\x80\xA6"}),
      rec("g", 5, "short", {}, {})};
  for (std::size_t piece : {std::size_t{1} << 16, std::size_t{7}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    MatchReader reader(10, 1, "", /*count_all=*/true);
    for (std::size_t at = 0; at < out.size(); at += piece) {
      EXPECT_TRUE(reader.feed(std::string_view(out).substr(at, piece)));
    }
    EXPECT_LT(reader.held_bytes(), 4 * (piece + kMaxLineBytes));
    EXPECT_EQ(reader.matches_seen(), 2u);
    EXPECT_EQ(reader.finish(), expected);
  }
}

}  // namespace file_search_test
}  // namespace
}  // namespace korvane::file_search
