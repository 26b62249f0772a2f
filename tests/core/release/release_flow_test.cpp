#include "core/release/release_flow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace release_flow_test {

TEST(ReleaseFiles, FixedListFirstThenTheOtherRootFilesTheBumpWrites) {
  korvane::testing::TempRepo repo;
  const std::string shell_dir(kShellConfigDir);
  for (const std::string rel : {"yarn.lock", "Cargo.toml", "CHANGELOG.md", "package.json",
                                "crates/korvane-native/Cargo.toml", "README.md"}) {
    repo.write(rel, "x\n");
  }
  repo.write(shell_dir + "/" + std::string(kShellConfigName), "{}\n");
  EXPECT_EQ(release_files(repo.dir()),
            (std::vector<std::string>{"package.json", "CHANGELOG.md",
                                      shell_dir + "/" + std::string(kShellConfigName),
                                      "crates/korvane-native/Cargo.toml", "Cargo.toml",
                                      "yarn.lock"}));
  EXPECT_TRUE(release_files((repo.path() / "missing").string()).empty());
}

TEST(ReleaseFiles, TheManifestsOfWorkspaceMembersTheBumpRewritesAreStagedToo) {
  korvane::testing::TempRepo repo;
  repo.write("package.json", R"({"name": "root", "version": "1.0.0", "workspaces": ["packages/*"]})");
  repo.write("packages/a/package.json", R"({"name": "a", "version": "1.0.0"})");
  repo.write("packages/b/composer.json", R"({"name": "x/b", "version": "1.0.0"})");
  const auto files = release_files(repo.dir());
  for (const std::string rel : {"package.json", "packages/a/package.json",
                                "packages/b/composer.json"}) {
    EXPECT_EQ(std::count(files.begin(), files.end(), rel), 1) << rel;
  }
}

TEST(ReleaseVersion, OnlyPlainSemanticVersionsPass) {
  for (const char* good : {"0.0.1", "1.4.0", "10.20.30", "2.0.0-rc.1", "1.0.0+build.5",
                           "1.0.0-alpha-2"}) {
    EXPECT_TRUE(is_release_version(good)) << good;
  }
  for (const char* bad : {"", "1", "1.0", "v1.0.0", "-1.0.0", "1.0.0-", "1.0.0 ", " 1.0.0",
                          "1.0.0/x", "1.0.0..1", "1.0.0\n", "1.0.0-rc_1", "1.0.0-r\xC3\xA9"}) {
    EXPECT_FALSE(is_release_version(bad)) << bad;
  }
}

}  // namespace release_flow_test
}  // namespace
}  // namespace korvane::release
