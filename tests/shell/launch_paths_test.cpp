/*
 * Checks the two steps that turn a command line into directories to open: positional_arguments
 * picks the words of argv that are no options, and launch_paths turns such words into canonical
 * directories. The first needs only arrays, while the second is run against a small tree that the
 * test builds under the temporary directory.
 */
#include "shell/launch_paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace korvane::shell {
namespace {
namespace launch_paths_test {

namespace fs = std::filesystem;

TEST(LaunchPaths, PositionalArgumentsAreTheOnesThatAreNoOptions) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> positional;
  };
  // The first `--` is dropped and ends the options, so a second one is an ordinary word.
  const Case cases[] = {
      {{"korvane"}, {}},
      {{"korvane", "/r/one", "two"}, {"/r/one", "two"}},
      {{"korvane", "--verbose", "/r", "-x"}, {"/r"}},
      {{"korvane", "--serve", "--port", "8080", "/r"}, {"8080", "/r"}},  // values are the caller's
      {{"korvane", "--", "-named-like-an-option", "--"}, {"-named-like-an-option", "--"}},
      {{"korvane", "", "/r"}, {"/r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(positional_arguments(static_cast<int>(c.argv.size()), c.argv.data()), c.positional)
        << c.argv.size();
  }
}

TEST(LaunchPaths, KeepsExistingDirectoriesCanonicalInOrderAndOnce) {
  const fs::path root =
      fs::temp_directory_path() / ("korvane-launch-" + std::to_string(::getpid()));
  fs::create_directories(root / "a" / "sub");
  fs::create_directories(root / "b");
  testing::write_text(root / "file.txt", "x");
  fs::create_symlink(root / "b", root / "link-to-b");
  // The temporary directory may itself lie behind a symlink, so expected values start from the
  // canonical root.
  const fs::path real = fs::canonical(root);
  const fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is restored before the tree is
  // removed.
  fs::current_path(root / "a");

  const std::vector<std::string> given = {
      "sub",                                // relative to where the user typed it
      (root / "b").string(),
      (root / "missing").string(),
      (root / "file.txt").string(),         // a file is no repository to open
      (root / "link-to-b").string(),        // the same directory again, through a link
      (root / "a" / ".." / "a").string(),
      "",
  };
  const std::vector<std::string> expected = {
      (real / "a" / "sub").string(),
      (real / "b").string(),
      (real / "a").string(),
  };
  EXPECT_EQ(launch_paths(given), expected);

  fs::current_path(cwd);
  fs::remove_all(root);
}

}  // namespace launch_paths_test
}  // namespace
}  // namespace korvane::shell
