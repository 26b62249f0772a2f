#include "core/worktree/resolve_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::paths {
namespace {
namespace resolve_path_test {

TEST(ResolvePath, JoinsAndNormalisesWithoutChangingWhatThePathMeans) {
  const struct {
    const char* repo;
    const char* relative;
    const char* want;
  } cases[] = {
      {"/repo", "src/../README.md", "/repo/README.md"},
      {"/repo", "./a/./b", "/repo/a/b"},
      {"/repo", "/etc/hosts", "/etc/hosts"},
      {"/repo/", "a//b/", "/repo/a/b"},
      // ".." at the root stays at the root: never a relative path tested against the cwd.
      {"/a", "../../x", "/x"},
      {"/", "..", "/"},
      // Nothing confines the answer to the repository; it is only looked at.
      {"/repo", "../other", "/other"},
      // A relative result keeps its leading "..".
      {"repo", "../../x", "../x"},
      {"..", "a/../../b", "../../b"},
      {"a", "..", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(c.repo, c.relative).path.string(), c.want) << c.repo << " + " << c.relative;
  }
}

TEST(ResolvePath, ExistsFollowsLinksAndIsFalseForWhatCannotBeExamined) {
  korvane::testing::TempRepo repo;
  repo.write("dir/file.txt", "x");
  std::filesystem::create_symlink("dir/file.txt", repo.path() / "good-link");
  std::filesystem::create_symlink("missing", repo.path() / "broken-link");
  EXPECT_TRUE(resolve(repo.dir(), "dir/../dir/file.txt").exists);
  EXPECT_TRUE(resolve(repo.dir(), "good-link").exists);
  EXPECT_FALSE(resolve(repo.dir(), "broken-link").exists);
  EXPECT_FALSE(resolve(repo.dir(), "dir/file.txt/below").exists);
  EXPECT_FALSE(resolve(repo.dir(), "nope").exists);
}

}  // namespace resolve_path_test
}  // namespace
}  // namespace korvane::paths
