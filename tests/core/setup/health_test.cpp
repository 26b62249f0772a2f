// The git probe of the health check.

#include "core/setup/health.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/git/bin_resolver.hpp"
#include "core/git/git.hpp"
#include "tests/support/files.hpp"

namespace korvane::health {
namespace {
namespace health_test {

namespace fs = std::filesystem;
using korvane::testing::write_text;

TEST(HealthGitProbe, ReadsTheVersionOnlyFromARunThatSucceeded) {
  std::string tmpl = (fs::temp_directory_path() / "korvane-health-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  const fs::path dir = tmpl;
  const fs::path git = dir / "git";
  const auto stand_in = [&](const std::string& body) {
    // Asked for anything but its version, the stand-in fails loudly.
    write_text(git, "#!/bin/sh\ncase \"$*\" in *version*) ;; *) exit 3 ;; esac\n" + body + "\n");
    fs::permissions(git, fs::perms::owner_all);
  };
  // The runner resolves git once per process; this test's process resolves the stand-in.
  stand_in("true");
  bin_resolver::ResolverConfig resolver;
  resolver.overrides = {{bin_resolver::BinaryKind::Git, git}};
  bin_resolver::set_config(resolver);
  ASSERT_EQ(git::git_binary(), git.string());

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
    stand_in(c.script);
    const ToolVersion got = probe_git();
    EXPECT_EQ(got.installed, c.want.installed);
    EXPECT_EQ(got.version, c.want.version);
  }
  fs::remove(git);
  const ToolVersion missing = probe_git();
  EXPECT_FALSE(missing.installed);
  EXPECT_EQ(missing.version, std::nullopt);
  fs::remove_all(dir);
}

}  // namespace health_test
}  // namespace
}  // namespace korvane::health
