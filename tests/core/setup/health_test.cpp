// The git probe of the health check.

#include "core/setup/health.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace korvane::health {
namespace {

namespace fs = std::filesystem;
using korvane::testing::write_text;

TEST(HealthGitProbe, ReadsTheVersionOnlyFromARunThatSucceeded) {
  std::string tmpl = (fs::temp_directory_path() / "korvane-health-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  const fs::path dir = tmpl;
  struct Case {
    std::string script;  // the body of the stand-in git
    ToolVersion want;
  };
  const std::vector<Case> cases = {
      {"printf 'git version 2.45.1\\n'", {true, "2.45.1"}},
      {"printf '  git version 2.45.1 (Apple Git-154)\\n\\n'", {true, "2.45.1 (Apple Git-154)"}},
      {"printf 'custom build 7\\n'", {true, "custom build 7"}},
      {"printf 'git version\\n'", {true, "git version"}},
      {"true", {true, ""}},
      {"printf 'git version 2.45.1\\n'; exit 1", {false, std::nullopt}},
      {"kill -9 $$", {false, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path git = dir / "git";
    write_text(git, "#!/bin/sh\n[ \"$1\" = --version ] || exit 3\n" + c.script + "\n");
    fs::permissions(git, fs::perms::owner_all);
    const ToolVersion got = probe_git(git.string(), "/usr/bin:/bin");
    EXPECT_EQ(got.installed, c.want.installed);
    EXPECT_EQ(got.version, c.want.version);
  }
  const ToolVersion missing = probe_git((dir / "no-git").string(), "/usr/bin:/bin");
  EXPECT_FALSE(missing.installed);
  EXPECT_EQ(missing.version, std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::health
