/*
 * Checks two halves of remembering windows: storing per-label states in a JSON file, and turning a
 * saved state into a plan for opening the window. The file tests go through the real path under
 * HOME, so a fixture clears the state directory before each one. They save or hand-write content,
 * load it back and compare, including failed writes. The restore tests touch no disk: they pass
 * states, size limits and monitor rectangles to plan_restore and inspect the returned plan.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/files.hpp"

namespace korvane::shell {
namespace {
namespace window_state_test {
namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::write_text;

fs::path state_file() { return window_state_path(); }

// The suite shares one HOME per process; each test starts without a state directory.
class WindowStateFile : public ::testing::Test {
 protected:
  // Removing the whole directory, not just the file, means the first save in a test also has to
  // create it.
  void SetUp() override { fs::remove_all(state_file().parent_path()); }
  // A directory left read-only would make the next SetUp fail to delete its contents. The
  // error_code overload keeps this quiet when a test never created the directory.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(state_file().parent_path(), fs::perms::owner_all, ec);
  }
};

// Every field is set, so a lost one shows up in the whole-struct comparisons. The tests below also
// depend on the numbers: 1300 is the width behind the on-screen arithmetic for positions.
WindowState sample() {
  WindowState s;
  s.width = 1300;
  s.height = 850;
  s.x = 40;
  s.y = 30;
  s.maximized = true;
  s.visible = true;
  return s;
}

TEST_F(WindowStateFile, LivesInThePerUserDataDirectory) {
  EXPECT_EQ(state_file(), fs::path(std::getenv("HOME")) / ".korvane" / ".window-state.json");
}

// The two entries carry opposite maximized, fullscreen and visible values, so fields swapped
// between labels or flags cannot pass.
TEST_F(WindowStateFile, RoundTripsEveryFieldPerLabelAndCreatesTheDirectory) {
  WindowState editor;
  editor.width = 900;
  editor.height = 700;  // no position: a display server that hides it
  editor.fullscreen = true;
  editor.visible = false;
  editor.decorated = false;
  ASSERT_TRUE(save_window_states(state_file(), {{"main", sample()}, {"merge-editor", editor}}));

  const WindowStates back = load_window_states(state_file());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("main"), sample());
  EXPECT_EQ(back.at("merge-editor"), editor);
  EXPECT_FALSE(back.at("merge-editor").x.has_value());
}

// A save merges into what is on disk: labels absent from the argument survive, while a label that
// is present is overwritten. The second save of "main" proves the overwrite, 1500 becoming 1600.
TEST_F(WindowStateFile, SavingOneWindowKeepsTheEntriesOfTheOthers) {
  ASSERT_TRUE(save_window_states(state_file(), {{"merge-editor", sample()}}));
  WindowState main = sample();
  main.width = 1500;
  ASSERT_TRUE(save_window_states(state_file(), {{"main", main}}));
  main.width = 1600;
  ASSERT_TRUE(save_window_states(state_file(), {{"main", main}}));

  const WindowStates back = load_window_states(state_file());
  EXPECT_EQ(back.at("merge-editor"), sample());
  EXPECT_EQ(back.at("main").width, 1600);
}

TEST_F(WindowStateFile, WritesPrettyJsonAndLeavesNoTemporaryFileBehind) {
  ASSERT_TRUE(save_window_states(state_file(), {{"main", sample()}}));
  EXPECT_NE(read_text(state_file()).find("\n  \"main\": {\n    "), std::string::npos);
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(state_file().parent_path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(WindowStateFile, ReadsBrokenContentAsNoStateAndSkipsOnlyTheBadEntries) {
  EXPECT_TRUE(load_window_states(state_file()).empty());  // missing

  // The last three texts are valid JSON but not objects, so parsing alone is not enough to accept
  // a file.
  for (const char* text : {"", "{", "[1,2]", "null", "\"main\""}) {
    write_text(state_file(), text);
    EXPECT_TRUE(load_window_states(state_file()).empty()) << text;
  }

  // A bad size drops the whole entry, whereas a bad optional field costs only that field. The
  // "huge" width does not fit a 32-bit int and must be dropped, not wrapped into a plausible
  // number.
  write_text(state_file(), R"({
    "main": {"width": 1000, "height": 700, "x": 5, "maximized": "yes"},
    "zero": {"width": 0, "height": 700},
    "negative": {"width": 800, "height": -1},
    "text": {"width": "800", "height": 600},
    "float": {"width": 800.5, "height": 600},
    "huge": {"width": 80000000000, "height": 600},
    "list": [1, 2]
  })");
  const WindowStates back = load_window_states(state_file());
  ASSERT_EQ(back.size(), 1u);
  const WindowState& main = back.at("main");
  EXPECT_EQ(main.width, 1000);
  EXPECT_FALSE(main.x.has_value()) << "x without y is no position";
  EXPECT_FALSE(main.maximized) << "a flag of the wrong type keeps its default";
  EXPECT_TRUE(main.visible);
}

TEST_F(WindowStateFile, ABrokenFileIsReplacedByTheNextSave) {
  write_text(state_file(), "{ not json");
  ASSERT_TRUE(save_window_states(state_file(), {{"main", sample()}}));
  EXPECT_EQ(load_window_states(state_file()).at("main"), sample());
}

TEST_F(WindowStateFile, ReportsAnUnwritableDirectoryAndKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  ASSERT_TRUE(save_window_states(state_file(), {{"main", sample()}}));
  const fs::path dir = state_file().parent_path();
  // Mode 0500 still allows listing and reading but no creating or renaming of entries, so the save
  // fails while the old file stays readable.
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  WindowState other = sample();
  other.width = 1000;
  const auto result = save_window_states(state_file(), {{"main", other}});
  // Restored before the assertion, because a failing ASSERT returns from the test at once.
  chmod(dir.c_str(), 0700);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(state_file().string()), std::string::npos) << result.error();
  EXPECT_EQ(load_window_states(state_file()).at("main"), sample());
}

TEST_F(WindowStateFile, AReplaceThatFailsLeavesNoTemporaryFileBehind) {
  // A directory in the file's place cannot be renamed over, even by root.
  fs::create_directories(state_file() / "occupied");
  // The target is now a non-empty directory, so the failure comes at the final replacement, after
  // the new content could already be written beside it.
  const auto result = save_window_states(state_file(), {{"main", sample()}});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("os error"), std::string::npos) << result.error();
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(state_file().parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1) << "only the directory that was there";
}

TEST_F(WindowStateFile, ReportsAPathWhoseDirectoryCannotExist) {
  // With a regular file where the parent directory should be, creating the directory fails for
  // root too, so this test needs no skip.
  write_text(state_file(), "{}");
  const auto result = save_window_states(state_file() / "child.json", {{"main", sample()}});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("os error"), std::string::npos) << result.error();
}

// Default size first, then the minimum: 1200 x 800 and 900 x 600.
const WindowGeometry kMain{1200, 800, 900, 600};
// Side by side with tops aligned: the second spans x 1920 to 3200 and ends at y 1024, 56 px higher
// than the first.
const std::vector<MonitorArea> kTwoMonitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

TEST(WindowRestore, FirstStartShowsTheDefaultSizeAndLetsTheSystemPlaceIt) {
  const RestorePlan plan = plan_restore(std::nullopt, kMain, kTwoMonitors);
  EXPECT_EQ(plan.width, 1200);
  EXPECT_EQ(plan.height, 800);
  EXPECT_FALSE(plan.x.has_value());
  EXPECT_TRUE(plan.show);
  EXPECT_FALSE(plan.maximized);
  EXPECT_FALSE(plan.fullscreen);
}

// Each dimension is raised on its own, 400 to 900 and 300 to 600, and the saved position is kept.
TEST(WindowRestore, AppliesTheSavedStateButNeverGoesBelowTheMinimumSize) {
  WindowState s = sample();
  s.width = 400;
  s.height = 300;
  s.fullscreen = true;
  const RestorePlan plan = plan_restore(s, kMain, kTwoMonitors);
  EXPECT_EQ(plan.width, 900);
  EXPECT_EQ(plan.height, 600);
  EXPECT_EQ(plan.x, 40);
  EXPECT_EQ(plan.y, 30);
  EXPECT_TRUE(plan.maximized);
  EXPECT_TRUE(plan.fullscreen);

  s.visible = false;
  EXPECT_FALSE(plan_restore(s, kMain, kTwoMonitors).show);
}

TEST(WindowRestore, FitsTheSizeIntoTheWorkAreaButNeverBelowTheMinimum) {
  // A 1366 x 768 screen with a 30 px panel, the commonest small laptop screen.
  const MonitorArea laptop{0, 30, 1366, 738};
  struct Case {
    // Empty means no saved state, so the default size is the starting point.
    std::optional<std::pair<int, int>> saved;  // width, height
    std::optional<MonitorArea> area;
    int width, height;
  } cases[] = {
      {std::nullopt, laptop, 1200, 738},               // first start: as wide as asked, as tall as fits
      {std::nullopt, MonitorArea{0, 0, 1920, 1080}, 1200, 800},
      {std::nullopt, std::nullopt, 1200, 800},         // nothing known of the screen
      {std::pair{1800, 1000}, laptop, 1366, 738},      // saved on a bigger monitor
      {std::pair{1000, 700}, laptop, 1000, 700},       // fits already
      {std::nullopt, MonitorArea{0, 0, 800, 500}, 900, 600},  // smaller than the least the page takes
      {std::nullopt, MonitorArea{0, 0, 0, 0}, 1200, 800},     // a monitor that reports nothing
  };
  for (const Case& c : cases) {
    std::optional<WindowState> saved;
    if (c.saved) {
      saved = sample();
      saved->width = c.saved->first;
      saved->height = c.saved->second;
    }
    // The size is first cut to the area, then raised to the minimum: in 800 x 500 the default 1200
    // x 800 shrinks to 800 x 500 and ends at 900 x 600. An area of zero size is ignored.
    const RestorePlan plan = plan_restore(saved, kMain, kTwoMonitors, c.area);
    EXPECT_EQ(plan.width, c.width) << (c.saved ? c.saved->first : 0) << " in " << (c.area ? c.area->width : -1);
    EXPECT_EQ(plan.height, c.height) << (c.saved ? c.saved->second : 0) << " in " << (c.area ? c.area->height : -1);
  }
}

// The window is 1300 wide, so x = -1100 leaves 200 px visible and x = -1250 leaves 50. At x = 3190
// only 10 px remain before the right edge at 3200. At y = 1050 just 30 rows of the first monitor
// are left, which is too few.
TEST(WindowRestore, KeepsAPositionOnlyWhereTheTopStripCanStillBeGrabbed) {
  struct Case {
    int x, y;
    bool kept;
  } cases[] = {
      {40, 30, true},       // first monitor
      {2000, 100, true},    // second monitor
      {1800, 500, true},    // across both
      {-1100, 200, true},   // mostly off the left edge, 200 px still on screen
      {-1250, 200, false},  // only 50 px left on screen
      {1000, -50, false},   // title strip above the screen
      {1000, 1050, false},  // below the first monitor, right of nothing
      {3190, 100, false},   // right of the second monitor
      {5000, 5000, false},  // a monitor that is gone
  };
  for (const Case& c : cases) {
    WindowState s = sample();
    s.x = c.x;
    s.y = c.y;
    const RestorePlan plan = plan_restore(s, kMain, kTwoMonitors);
    // Both coordinates are checked since a position is kept or dropped as a pair.
    EXPECT_EQ(plan.x.has_value(), c.kept) << c.x << "," << c.y;
    EXPECT_EQ(plan.y.has_value(), c.kept) << c.x << "," << c.y;
  }

  // The same 40,30 that is kept above is dropped when there is no monitor to test it against.
  EXPECT_FALSE(plan_restore(sample(), kMain, {}).x.has_value()) << "no monitor information";
}

}  // namespace window_state_test
}  // namespace
}  // namespace korvane::shell
