/*
 * Pins the name checks of `git_args` from two sides. Full ref names are judged twice, by
 * `is_valid_ref_name` and by running git, and the two verdicts must agree. The `check_*` functions
 * are compared with fixed answers, where `std::nullopt` means accepted and a string is the exact
 * refusal message. The ref-name test therefore needs a git program that can be started.
 */
#include "core/git/git_args.hpp"

#include <gtest/gtest.h>

#include "core/git/process.hpp"

namespace korvane::git {
namespace {
namespace git_args_test {

// git itself is the oracle for ref-name rules.
bool git_accepts_ref(const std::string& full_name) {
  // A run that could not start counts as a refusal, just like a failing exit status.
  process::Spec s;
  s.program = "git";
  s.args = {"check-ref-format", full_name};
  auto r = process::run(s);
  return r && r->success();
}

TEST(RefNames, AgreeWithGitCheckRefFormat) {
  const std::string names[] = {
      "main", "feature/x", "release/1.2.3", "a.b", "caf\xC3\xA9", "x-y_z", "@", "a@b", "a@{b",
      "a..b", ".hidden", "dir/.hidden", "x.lock", "dir/x.lock/y", "trailing.", "trailing/",
      "/leading", "double//slash", "sp ace", "tab\tx", "ti~lde", "ca^ret", "co:lon", "q?",
      "st*ar", "br[acket", "back\\slash", "ctl\x01", "del\x7f", "-dash", "x.lock.y", "..",
      "a/./b", "a/../b", "ok.", "lock", ".lock", "a.lock/b",
  };
  // The prefix is part of what is judged: "-dash" is tested as "refs/heads/-dash", so looking like
  // an option plays no role here.
  for (const auto& n : names) {
    const std::string full = "refs/heads/" + n;
    EXPECT_EQ(is_valid_ref_name(full), git_accepts_ref(full)) << n;
  }
}

TEST(NameChecks, RefuseOptionLikeAndInvalidNamesWithTheirMessage) {
  EXPECT_EQ(check_branch_name("feature/x"), std::nullopt);
  EXPECT_EQ(check_branch_name("-D"), "Invalid branch name: -D");
  EXPECT_EQ(check_branch_name("HEAD"), "Invalid branch name: HEAD");
  EXPECT_EQ(check_branch_name(""), "Invalid branch name: ");
  EXPECT_EQ(check_tag_name("v1.0.0"), std::nullopt);
  EXPECT_EQ(check_tag_name("--mirror"), "Invalid tag name: --mirror");
  EXPECT_EQ(check_remote_name("origin"), std::nullopt);
  EXPECT_EQ(check_remote_name("team/fork"), std::nullopt);
  EXPECT_EQ(check_remote_name("--upload-pack=x"), "Invalid remote name: --upload-pack=x");
  EXPECT_EQ(check_config_key("commit.gpgsign"), std::nullopt);
  EXPECT_EQ(check_config_key("branch.feature/x.remote"), std::nullopt);
  EXPECT_EQ(check_config_key("--file=/etc/passwd"), "Invalid config key: --file=/etc/passwd");
  EXPECT_EQ(check_config_key("nodot"), "Invalid config key: nodot");
}

TEST(NameChecks, RevisionsMayBeAnyExpressionButNeverAnOption) {
  for (const char* ok : {"HEAD", "HEAD~2", "main@{upstream}", "v1.0^{commit}", ":/fix bug",
                         "abc123", "HEAD@{2.days.ago}"}) {
    EXPECT_EQ(check_revision(ok), std::nullopt) << ok;
  }
  for (const char* bad : {"", "-x", "--output=/tmp/x", "--all"}) {
    EXPECT_EQ(check_revision(bad), "Invalid revision: " + std::string(bad)) << bad;
  }
  // Control characters are refused too. The explicit length 3 keeps the NUL inside the string;
  // without it the argument would end as plain "a".
  EXPECT_TRUE(check_revision(std::string("a\nb")));
  EXPECT_TRUE(check_revision(std::string("a\0b", 3)));
}

}  // namespace git_args_test
}  // namespace
}  // namespace korvane::git
