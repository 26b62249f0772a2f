/*
 * Checks that a forced push or a remote deletion does not drop commits the local branch never
 * held. Two clones, mine and colleague, share one origin; the colleague pushes at a chosen moment,
 * and the test looks at the lease or at the remote's answer. The push lease is compared with the
 * remote-tracking ref, while a deletion starts with remote_tip and hands the hash it read to
 * delete_on_remote.
 */
#include "core/branches/push_lease.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/branches/branches.hpp"
#include "core/branches/sync.hpp"
#include "core/git/git_backend_cli.hpp"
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
         // The amend gives main a new commit with the same parent, so main no longer contains
         // origin/main. It did hold that commit before, which is enough for a lease.
         s.mine.commit("m.txt", "mine\n");
         s.mine.git({"push", "-q", "origin", "main"});
         s.mine.git({"commit", "-q", "--amend", "-m", "reworded"});
       },
       "main", Want::TrackingTip},
      {"a colleague's commit, fetched only",
       [](SharedOrigin& s) {
         // Fetching moves origin/main but not main. Having seen the commit is not the same as
         // having had it in the branch, so the lease is refused.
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
         // topic starts at our HEAD rather than at origin/topic: the same name, but a history
         // without the colleague's commit.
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
        // Nothing after the colon makes git expect that the ref does not exist, so a push with
        // this lease fails if someone creates the branch in the meantime.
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

// The check that a remote branch may be deleted reads the remote, not the remote-tracking
// ref, and the deletion's lease holds it to that reading: a push landing between the two is
// refused by the remote itself.
TEST(DeletionLease, ChecksTheRemotesOwnTipAndLosesNothingPushedAfterTheCheck) {
  SharedOrigin s;
  s.mine.branch("topic").checkout("topic").commit("t.txt", "ours\n");
  s.mine.git({"push", "-q", "-u", "origin", "topic"});
  // With main checked out, the containment below has to come from the branch named in the call and
  // not from HEAD.
  s.mine.checkout("main");

  auto ours = remote_tip(s.mine.dir(), "origin", "topic", std::string("topic"));
  ASSERT_TRUE(ours) << ours.error().message();
  EXPECT_EQ(ours->tip, s.mine.rev("topic"));
  EXPECT_TRUE(ours->contained());
  // Every local branch together: main lacks the commit, topic has it.
  auto anywhere = remote_tip(s.mine.dir(), "origin", "topic", std::nullopt);
  ASSERT_TRUE(anywhere);
  EXPECT_TRUE(anywhere->contained());

  // A colleague pushes right after the check; our remote-tracking ref never sees it.
  s.colleague.git({"fetch", "-q", "origin"});
  s.colleague.git({"checkout", "-q", "-b", "topic", "origin/topic"});
  s.colleague.commit("x.txt", "theirs\n");
  s.colleague.git({"push", "-q", "origin", "topic"});
  const std::string theirs = s.colleague.head();

  const CliBackend backend(s.mine.dir());
  // The hash in ours was read before the colleague's push. Origin has moved on by one commit
  // since, so the lease no longer matches and the branch stays.
  auto deleted = branches::delete_on_remote(backend, "origin", "topic", *ours->tip);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(sync::push_refusal(deleted.error().message()), sync::PushRefusal::StaleLease)
      << deleted.error().message();
  EXPECT_EQ(s.on_origin("topic"), theirs);

  // Read again, the remote's tip is theirs, never fetched here.
  auto now = remote_tip(s.mine.dir(), "origin", "topic", std::string("topic"));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->tip, theirs);
  // The remote reports a hash whose commit is not in our object store, so the missing commits
  // cannot be counted and the text below gives no number.
  EXPECT_FALSE(now->fetched);
  EXPECT_FALSE(now->contained());
  EXPECT_EQ(uncontained_text(*now, std::string("topic")),
            "origin/topic holds commits that were never fetched here, so topic does not contain them");
  s.mine.git({"fetch", "-q", "origin"});
  now = remote_tip(s.mine.dir(), "origin", "topic", std::nullopt);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->fetched);
  // Our own commit beneath it is in topic, which leaves the colleague's one. After the fetch
  // origin/topic holds it too, but a remote-tracking ref does not count as a local branch.
  EXPECT_EQ(now->missing, 1u);
  EXPECT_EQ(uncontained_text(*now, std::nullopt),
            "origin/topic has 1 commit by Ada Tester that no local branch contains");

  // Gone from the remote: nothing there to lose.
  s.colleague.git({"push", "-q", "origin", "--delete", "topic"});
  auto gone = remote_tip(s.mine.dir(), "origin", "topic", std::string("topic"));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->tip);
  // True even without a tip, so contained() does not promise that tip can be dereferenced.
  EXPECT_TRUE(gone->contained());
}

}  // namespace push_lease_test
}  // namespace
}  // namespace korvane::push_lease
