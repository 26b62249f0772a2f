/*
 * Checks how a release section gets into CHANGELOG.md, from the pure text steps up to the file.
 * The date and section builders supply the text that insert_changelog_section places into the old
 * content, returning the whole new text. write_changelog is then tested against temporary
 * repositories, with the clock passed in so that dates are fixed. Its failures name the step,
 * reading or writing, and must leave existing content as it was. A symbolic link is followed when
 * its target lies inside the repository and refused when it leads out.
 */
#include "core/release/changelog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace changelog_test {

namespace fs = std::filesystem;
using namespace std::chrono;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using korvane::testing::write_text;

// This text opens a changelog when there is none yet, and also goes on top when the old text has
// no title.
constexpr const char* kHeader =
    "# Changelog\n\nAll notable changes to this project are documented here.\n";
constexpr const char* kSection = "## [1.2.0] - 2026-03-04\n\n- Add x\n";

// Noon is the default hour, which keeps the day clear of midnight on both sides.
system_clock::time_point at(int y, unsigned m, unsigned d, seconds h = hours(12)) {
  return sys_days{year{y} / month{m} / day{d}} + h;
}

TEST(ChangelogDate, UtcDayOfTheClockNeverBefore1970) {
  struct Row {
    system_clock::time_point now;
    const char* date;
  };
  // A clock 400 days before the epoch is held at 1970-01-01. The year 2000 is a leap year although
  // divisible by 100, and 2100 is not, so its March begins right after February 28.
  const Row rows[] = {
      {system_clock::time_point{}, "1970-01-01"},
      {system_clock::time_point{} - hours(24 * 400), "1970-01-01"},
      {at(2024, 2, 29), "2024-02-29"},
      {at(2000, 2, 29, hours(23) + minutes(59)), "2000-02-29"},
      {at(2100, 3, 1, hours(0)), "2100-03-01"},
      {at(2026, 12, 31, hours(23) + minutes(59) + seconds(59)), "2026-12-31"},
  };
  for (const auto& row : rows) EXPECT_EQ(release_date(row.now), row.date) << row.date;
}

TEST(ChangelogInsert, NewSectionGoesAboveTheNewestAndNothingElseMoves) {
  const std::string section = changelog_section("1.2.0", "2026-03-04", "- Add x\n");
  ASSERT_EQ(section, kSection);
  const std::string header = kHeader;
  struct Row {
    const char* what;
    std::optional<std::string> before;
    std::string after;
  };
  // With older sections, the text is cut in front of the line feed that precedes "## [1.1.0]".
  // That gives the header, a line feed, the section, a line feed and then the old rest with its
  // own line feed first, so two blank lines part the versions. Without an older version, the end
  // of the introduction marks the place.
  const Row rows[] = {
      {"no file", std::nullopt, header + "\n" + kSection + "\n"},
      {"only the default header", header, header + "\n" + kSection + "\n"},
      {"title and introduction without a final line feed",
       "# Changelog\n\nAll notable changes to this project will be noted.",
       "# Changelog\n\nAll notable changes to this project will be noted.\n\n" +
           std::string(kSection) + "\n"},
      {"two older sections",
       header + "\n## [1.1.0] - 2026-01-01\n\n### Fixes\n- y\n\n## [1.0.0] - 2025-01-01\n\n- z\n",
       header + "\n" + kSection + "\n" +
           "\n## [1.1.0] - 2026-01-01\n\n### Fixes\n- y\n\n## [1.0.0] - 2025-01-01\n\n- z\n"},
      {"a level-three heading is no version heading",
       "# Changelog\n\n### Notes\nkeep me\n",
       "# Changelog\n\n" + std::string(kSection) + "\n\n" + "### Notes\nkeep me\n"},
      {"a first line that is a version heading",
       "## [0.9.0] - 2024-01-01\n- a\n\n## [0.8.0] - 2023-01-01\n- b\n",
       "## [0.9.0] - 2024-01-01\n- a\n\n" + std::string(kSection) +
           "\n\n## [0.8.0] - 2023-01-01\n- b\n"},
      {"title with text after the introduction",
       "# Changelog\n\nAll notable changes are here.\nSee the wiki for older ones.\n",
       "# Changelog\n\nAll notable changes are here.\n\n" + std::string(kSection) + "\n\n" +
           "See the wiki for older ones.\n"},
      {"no title: the old text stays below",
       "Release history\n===\n\nold notes\n",
       header + "\n" + kSection + "\n\n" + "Release history\n===\n\nold notes\n"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(insert_changelog_section(row.before, section), row.after) << row.what;
  }
  // Empty notes: the heading and its two line feeds.
  EXPECT_EQ(changelog_section("2.0.0", "2026-01-02", ""), "## [2.0.0] - 2026-01-02\n\n");
}

TEST(ChangelogFile, WrittenTwiceHoldsTwoSectionsNewestFirst) {
  TempRepo repo;
  ASSERT_TRUE(write_changelog(repo.dir(), "1.2.0", "- first\n", at(2026, 3, 4)));
  // The same version again adds a second section above the first and does not replace it.
  ASSERT_TRUE(write_changelog(repo.dir(), "1.2.0", "- second\n", at(2026, 3, 5)));
  EXPECT_EQ(repo.read("CHANGELOG.md"),
            std::string(kHeader) + "\n## [1.2.0] - 2026-03-05\n\n- second\n\n\n" +
                "## [1.2.0] - 2026-03-04\n\n- first\n\n");
}

TEST(ChangelogFile, ALinkOutOfTheRepositoryIsRefusedAndItsTargetUntouched) {
  TempRepo repo;
  TempRepo elsewhere;
  const fs::path outside = elsewhere.path() / "notes.md";
  write_text(outside, "private\n");
  fs::create_symlink(outside, repo.path() / "CHANGELOG.md");
  const auto refused = write_changelog(repo.dir(), "1.0.0", "- x\n", at(2026, 1, 1));
  ASSERT_FALSE(refused);
  // rfind with position 0 can match at the start only, so this tests a prefix and leaves the
  // system's part of the message open.
  EXPECT_EQ(refused.error().message.rfind("Failed to write CHANGELOG.md: ", 0), 0u) << refused.error().message;
  EXPECT_EQ(read_text(outside), "private\n");
  // The link itself must survive and not be replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(repo.path() / "CHANGELOG.md"));

  // A dangling link out of the tree would create the file out there.
  fs::remove(repo.path() / "CHANGELOG.md");
  fs::create_symlink(elsewhere.path() / "new.md", repo.path() / "CHANGELOG.md");
  EXPECT_FALSE(write_changelog(repo.dir(), "1.0.0", "- x\n", at(2026, 1, 1)));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "new.md"));
}

TEST(ChangelogFile, ALinkInsideTheRepositoryIsWrittenAtItsTargetAndStaysALink) {
  TempRepo repo;
  repo.write("docs/CHANGES.md", kHeader);
  // The target is relative and resolves from the link's own directory, the repository root.
  fs::create_symlink("docs/CHANGES.md", repo.path() / "CHANGELOG.md");
  ASSERT_TRUE(write_changelog(repo.dir(), "1.2.0", "- Add x\n", at(2026, 3, 4)));
  EXPECT_TRUE(fs::is_symlink(repo.path() / "CHANGELOG.md"));
  EXPECT_EQ(repo.read("docs/CHANGES.md"), std::string(kHeader) + "\n" + kSection + "\n");
}

TEST(ChangelogFile, UnreadableFileIsAReadFailureAndStaysAsItWas) {
  TempRepo repo;
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so the file is refused at the reading
  // step.
  repo.write("CHANGELOG.md", "# Changelog\n\n\xff\xfe broken\n");
  const auto bad = write_changelog(repo.dir(), "1.0.0", "- x\n", at(2026, 1, 1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Failed to read CHANGELOG.md: stream did not contain valid UTF-8");
  EXPECT_EQ(repo.read("CHANGELOG.md"), "# Changelog\n\n\xff\xfe broken\n");

  repo.remove("CHANGELOG.md");
  fs::create_directory(repo.path() / "CHANGELOG.md");
  const auto dir = write_changelog(repo.dir(), "1.0.0", "- x\n", at(2026, 1, 1));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message.rfind("Failed to read CHANGELOG.md: ", 0), 0u) << dir.error().message;

  // A file that does not exist counts as a fresh start and not as a read failure, so a missing
  // directory shows up at the write step.
  const auto nowhere = write_changelog((repo.path() / "missing").string(), "1.0.0", "- x\n");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message.rfind("Failed to write CHANGELOG.md: ", 0), 0u) << nowhere.error().message;
}

}  // namespace changelog_test
}  // namespace
}  // namespace korvane::release
