#include "core/base/progress_line.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace progress_line_test {

using progress_line::ProgressLine;

ProgressLine counted(std::string label, std::uint32_t percent, std::uint64_t current,
                     std::uint64_t total) {
  return {std::move(label), percent, current, total};
}
ProgressLine bare(std::string label, std::uint64_t count) {
  return {std::move(label), std::nullopt, count, 0};
}

TEST(ProgressLineParse, ReadsTheLabelAndEitherShapeOfNumbers) {
  struct Case {
    std::string line;
    std::optional<ProgressLine> want;
  };
  const Case cases[] = {
      // git's redraws, with the rate after the counts
      {"Receiving objects:  45% (450/1000), 1.20 MiB | 2.40 MiB/s",
       counted("receiving objects", 45, 450, 1000)},
      {"Resolving deltas: 100% (3/3), done.", counted("resolving deltas", 100, 3, 3)},
      // git-lfs prints the same shape; the label is lower-cased and trimmed
      {"  Downloading LFS objects:   0% (0/1), 0 B | 0 B/s     ",
       counted("downloading lfs objects", 0, 0, 1)},
      {"CHECKING OUT : 7% ( 3 / 40 )", counted("checking out", 7, 3, 40)},
      // the first colon ends the label: a line relayed with "remote:" in front is the
      // reader's to unwrap first
      {"remote: Counting objects: 10% (1/10)", std::nullopt},
      {"remote: Enumerating objects: 12", std::nullopt},
      // a running count with no total yet, with or without git's ", done."
      {"Enumerating objects: 1234", bare("enumerating objects", 1234)},
      {"Enumerating objects: 1500, done.", bare("enumerating objects", 1500)},
      {"Counting objects:77", bare("counting objects", 77)},
      // what reads as neither shape
      {"Enumerating objects: many", std::nullopt},
      {"Total 1500 (delta 3), reused 0 (delta 0)", std::nullopt},  // no colon
      {"Receiving objects: 45%", std::nullopt},                    // no counts
      {"Receiving objects: (450/1000)", std::nullopt},             // counts without a percentage
      {"Receiving objects: 5% (1/2/3)", std::nullopt},
      {"Receiving objects: 5% )1/2(", std::nullopt},
      {"Receiving objects: 5% (1/)", std::nullopt},
      {"Receiving objects: 5% (x/2)", std::nullopt},
      {"Receiving objects: 12.5% (1/8)", std::nullopt},
      {"Receiving objects: -5% (1/2)", std::nullopt},
      {"Receiving objects: 4294967296% (1/2)", std::nullopt},  // past 32 bits
      {"Receiving objects:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_line::parse(c.line), c.want) << c.line;
}

}  // namespace progress_line_test
}  // namespace korvane
