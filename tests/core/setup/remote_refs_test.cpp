#include "core/setup/remote_refs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/base/debug.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::remote_refs {
namespace {
namespace remote_refs_test {

TEST(LsRemoteParse, KeepsBranchAndTagNamesAndSkipsPeeledAndOtherRefs) {
  const std::string output =
      "1111\trefs/heads/main\r\n"
      "2222\trefs/heads/feature/x\n"
      "3333\trefs/tags/v1.2\n"
      "4444\trefs/tags/v1.2^{}\n"
      "5555\trefs/tags/v1.10\n"
      "6666\trefs/pull/1/head\n"
      "7777\tHEAD\n"
      "\n"
      "no-tab-line\n"
      "8888\trefs/heads/dev\textra\n"
      "9999\trefs/heads/main\n";
  const RemoteRefs refs = parse_ls_remote(output);
  EXPECT_EQ(refs.branches, (std::vector<std::string>{"dev", "feature/x", "main", "main"}));
  EXPECT_EQ(refs.tags, (std::vector<std::string>{"v1.10", "v1.2"}));
  EXPECT_EQ(parse_ls_remote(""), RemoteRefs{});
}

TEST(LsRemoteRefs, OnlyTypedTransportsAndExistingLocalDirectoriesReachGit) {
  korvane::testing::TempRepo origin;
  origin.commit("a.txt", "a\n");
  origin.bare_remote();
  namespace fs = std::filesystem;
  const fs::path dir = origin.remote_path();
  const fs::path marker = origin.path() / "ran";
  const std::string touch = "touch " + marker.string();
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://example.invalid/o/r.git", true},
      {"HTTPS://example.invalid/o/r.git", true},
      {"ssh://git@example.invalid/o/r.git", true},
      {"git@example.invalid:o/r.git", true},
      {dir.string(), true},
      {"file://" + dir.string(), true},
      {(dir / "missing.git").string(), false},
      {"file://" + (dir / "missing.git").string(), false},
      {"file://" + (dir / "HEAD").string(), false},  // a file, not a directory
      {"r.git", false},
      {"http://example.invalid/o/r.git", false},
      {"git://example.invalid/o/r.git", false},
      {"git@example.invalid", false},
      {"git@host/x:o/r.git", false},
      {"ext::sh -c " + touch, false},
      {"fd::3", false},
      {"--upload-pack=" + touch, false},
      {"-u" + touch, false},
      {"--upload-pack=" + touch + " " + dir.string(), false},
      {"", false},
      {std::string("https://x\0y", 11), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    EXPECT_EQ(!check_url(k.url).has_value(), k.accepted);
    if (!k.accepted) {
      // Refused before git runs: no message of git's, and the would-be command never ran.
      const auto refs = ls_remote_refs(k.url);
      ASSERT_FALSE(refs);
      EXPECT_EQ(refs.error().message().rfind("Invalid ", 0), 0u) << refs.error().message();
    }
    EXPECT_FALSE(fs::exists(marker));
  }
  // The accepted local forms list the remote's branch.
  for (const std::string& url : {dir.string(), "file://" + dir.string()}) {
    const auto refs = ls_remote_refs(url);
    ASSERT_TRUE(refs) << refs.error().message();
    EXPECT_EQ(refs->branches, std::vector<std::string>{"main"});
  }
}

TEST(LsRemoteRefs, ACredentialInTheUrlNeverReachesTheDebugLog) {
  ASSERT_TRUE(debug::clear_log(false));
  debug::set_enabled(true);
  const std::string url = "https://ada:s3cret-token@127.0.0.1:" +
                          std::to_string(korvane::testing::closed_port()) + "/x.git";
  auto refs = ls_remote_refs(url);
  debug::set_enabled(false);
  ASSERT_FALSE(refs);
  const std::string log = korvane::testing::read_text(debug::log_file_path(false));
  EXPECT_NE(log.find("ls-remote"), std::string::npos) << log;
  EXPECT_NE(log.find("https://***@127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret-token"), std::string::npos) << log;
  EXPECT_EQ(refs.error().message().find("s3cret-token"), std::string::npos) << refs.error().message();
}

}  // namespace remote_refs_test
}  // namespace
}  // namespace korvane::remote_refs
