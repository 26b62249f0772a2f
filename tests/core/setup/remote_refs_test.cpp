#include "core/setup/remote_refs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/base/debug.hpp"
#include "tests/support/files.hpp"

namespace korvane::remote_refs {
namespace {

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

}  // namespace
}  // namespace korvane::remote_refs
