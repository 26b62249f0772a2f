#include "core/branches/push_lease.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/temp_repo.hpp"

namespace korvane::push_lease {
namespace {
namespace push_lease_test {

using korvane::testing::SharedOrigin;

enum class Want { TrackingTip, Absent, Refused };

TEST(PushLease, NamesTheRemoteTipOnlyWhenTheBranchContainsItOrOnceDid) {
  struct Case {
    const char* what;
    std::function<void(SharedOrigin&)> arrange;
    std::string branch;
    Want want;
  };
  const Case cases[] = {
      {"new work on top of the remote tip",
       [](SharedOrigin& s) { s.mine.commit("m.txt", "mine\n"); }, "main", Want::TrackingTip},
      {"our pushed commit, amended",
       [](SharedOrigin& s) {
         s.mine.commit("m.txt", "mine\n");
         s.mine.git({"push", "-q", "origin", "main"});
         s.mine.git({"commit", "-q", "--amend", "-m", "reworded"});
       },
       "main", Want::TrackingTip},
      {"a colleague's commit, fetched only",
       [](SharedOrigin& s) {
         s.colleague_pushes("c.txt", "theirs\n");
         s.mine.git({"fetch", "-q", "origin"});
       },
       "main", Want::Refused},
      {"a colleague's commit, pulled in and then reset away",
       [](SharedOrigin& s) {
         s.colleague_pushes("c.txt", "theirs\n");
         s.mine.git({"pull", "-q", "--ff-only", "origin", "main"});
         s.mine.git({"reset", "-q", "--hard", "HEAD~1"});
       },
       "main", Want::TrackingTip},
      {"a colleague's commit, fetched into a branch that never had it",
       [](SharedOrigin& s) {
         s.colleague.git({"checkout", "-q", "-b", "topic"});
         s.colleague.commit("t.txt", "theirs\n");
         s.colleague.git({"push", "-q", "origin", "topic"});
         s.mine.git({"fetch", "-q", "origin"});
         s.mine.branch("topic");
       },
       "topic", Want::Refused},
      {"a branch never seen on the remote", [](SharedOrigin& s) { s.mine.branch("fresh"); },
       "fresh", Want::Absent},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SharedOrigin s;
    k.arrange(s);
    const std::string destination = "refs/heads/" + k.branch;
    const auto got = lease(s.mine.dir(), k.branch, "origin", destination);
    switch (k.want) {
      case Want::TrackingTip:
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, destination + ":" + s.mine.rev("origin/" + k.branch));
        break;
      case Want::Absent:
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, destination + ":");
        break;
      case Want::Refused:
        ASSERT_FALSE(got) << *got;
        EXPECT_EQ(got.error().kind(), GitErrorKind::Failed);
        EXPECT_TRUE(is_refusal(got.error().message())) << got.error().message();
        EXPECT_NE(got.error().message().find("origin/" + k.branch + " has commits that " +
                                             k.branch + " never contained"),
                  std::string::npos)
            << got.error().message();
        break;
    }
  }
}

}  // namespace push_lease_test
}  // namespace
}  // namespace korvane::push_lease
