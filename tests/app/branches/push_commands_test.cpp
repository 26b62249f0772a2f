/*
 * Checks the push commands against a real origin with two clones, where "mine" pushes and
 * "colleague" gets there first. Each test shapes the histories, calls a command through Commands
 * and then asks the remote itself which commit a branch holds. Three rules run through it: a
 * branch follows its upstream unless that leads into a protected branch of another name, a lease
 * push replaces only commits the pushed branch once contained, and names are not read as options
 * or forced refspecs. push_branch fails as a whole, while push_branches normally answers ok and
 * lists failures per branch.
 */
#include "app/commands/branches/push.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branch_safety.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace push_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_push_commands>;

using Shared = korvane::testing::SharedOrigin;

TEST(PushCommands, BranchGoesWhereItsUpstreamSaysExceptIntoAProtectedBranch) {
  Shared s;
  // A second remote whose "release" branch is not protected.
  TempRepo other = TempRepo::bare();
  s.mine.git({"remote", "add", "upstream", other.dir()});
  // This gives the second remote an existing release branch, an ancestor of the later "fix"
  // commit, so that push is a fast-forward.
  s.mine.git({"push", "-q", "upstream", "main:release"});

  struct Case {
    std::string branch;
    std::string remote;  // branch.<b>.remote, empty for none
    std::string merge;   // branch.<b>.merge, empty for none
    std::string message;
    std::string lands_on;  // "<remote>/<branch>" that must now hold the commit
    std::string new_upstream;  // upstream afterwards
  };
  // The UTF-8 bytes of the rightwards arrow, U+2192. The messages show it only when the push went
  // to an existing upstream name or was redirected, not for a branch reported as new.
  const std::string arrow = " \xE2\x86\x92 ";
  // Among the less obvious rows, "half" has a remote but no merge entry, and "bare-prefix" has a
  // merge entry with nothing after refs/heads/. Both count as having no upstream, and the branch
  // goes to its own name on origin.
  const std::vector<Case> cases = {
      {"fresh", "", "", "Pushed fresh (new remote branch on origin)", "origin/fresh",
       "origin/fresh"},
      {"half", "origin", "", "Pushed half (new remote branch on origin)", "origin/half",
       "origin/half"},
      {"bare-prefix", "origin", "refs/heads/", "Pushed bare-prefix (new remote branch on origin)",
       "origin/bare-prefix", "origin/bare-prefix"},
      {"dev", "origin", "refs/heads/dev", "Pushed dev" + arrow + "origin/dev", "origin/dev",
       "origin/dev"},
      {"feature", "origin", "refs/heads/main",
       "Pushed feature" + arrow +
           "origin/feature (its upstream was the protected branch 'main', so it was pushed to "
           "its own branch instead, not 'main')",
       "origin/feature", "origin/feature"},
      {"fix", "upstream", "refs/heads/release", "Pushed fix" + arrow + "upstream/release",
       "upstream/release", "upstream/release"},
      // Protection compares names exactly.
      {"caps", "origin", "refs/heads/Main", "Pushed caps" + arrow + "origin/Main", "origin/Main",
       "origin/Main"},
  };
  const Commands c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.branch);
    // Every case starts again from main, so each branch carries just its own commit and no case
    // depends on the one before.
    s.mine.git({"checkout", "-q", "-b", k.branch, "main"});
    s.mine.commit(k.branch + ".txt", "work\n");
    // Writing the settings directly allows half-filled and odd upstreams that git's own commands
    // would not normally leave behind.
    if (!k.remote.empty()) s.mine.git({"config", "branch." + k.branch + ".remote", k.remote});
    if (!k.merge.empty()) s.mine.git({"config", "branch." + k.branch + ".merge", k.merge});
    const std::string tip = s.mine.head();
    // Read before each push, as the comparison afterwards must show that this very push left
    // origin's main alone.
    const std::string main_on_origin = s.on_origin("main");

    const Answer a = c.call("push_branch", {{"repoPath", s.mine.dir()}, {"branch", k.branch}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, k.message);
    // The text is split at the first slash, which is enough because the remote names here contain
    // none: "upstream/release" gives "upstream" and "release".
    const std::string remote = k.lands_on.substr(0, k.lands_on.find('/'));
    const std::string target = k.lands_on.substr(k.lands_on.find('/') + 1);
    // ls-remote asks the remote itself; the local tracking refs could be out of date or updated
    // without a real push.
    const std::string listed = s.mine.git({"ls-remote", remote, "refs/heads/" + target});
    // The line starts with the commit id, 40 hex digits in a SHA-1 repository, followed by a tab
    // and the ref name.
    EXPECT_EQ(listed.substr(0, 40), tip);
    EXPECT_EQ(s.on_origin("main"), main_on_origin) << "a protected branch was pushed into";
    // The push also sets the upstream. For "feature" this replaces origin/main, so the next push
    // no longer needs to be redirected.
    EXPECT_EQ(s.mine.git({"rev-parse", "--abbrev-ref", k.branch + "@{upstream}"}), k.new_upstream);
  }
}

TEST(PushCommands, CurrentBranchPushAndItsFailures) {
  Shared s;
  s.mine.git({"checkout", "-q", "-b", "topic"});
  s.mine.commit("t.txt", "topic\n");
  const Commands c;

  const Answer a = c.call("push_current_branch", {{"repoPath", s.mine.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Pushed topic (new remote branch on origin)");
  EXPECT_EQ(s.on_origin("topic"), s.mine.head());

  // Rejected (the colleague moved main): the git text reaches the page and nothing moves.
  s.colleague_pushes("c.txt", "theirs\n");
  s.mine.git({"checkout", "-q", "main"});
  // This commit is made without the colleague's, so the two mains have diverged and a plain push
  // cannot fast-forward.
  s.mine.commit("m.txt", "mine\n");
  const Answer rejected = c.call("push_current_branch", {{"repoPath", s.mine.dir()}});
  ASSERT_FALSE(rejected.ok);
  EXPECT_NE(rejected.value.value("message", std::string()).find("rejected"), std::string::npos)
      << rejected.value;
  EXPECT_EQ(s.on_origin("main"), s.colleague.head());

  // With HEAD detached there is no branch name to push, which has its own code instead of a git
  // failure.
  s.mine.git({"checkout", "-q", "--detach"});
  const Answer detached = c.call("push_current_branch", {{"repoPath", s.mine.dir()}});
  ASSERT_FALSE(detached.ok);
  EXPECT_EQ(detached.code(), "DETACHED_HEAD");
}

// A refused push says why and where it went, so the page can offer a pull or a lease push to
// the same destination; the lease push replaces only what we last saw of the remote branch.
TEST(PushCommands, RefusedPushNamesItsCauseAndTheLeasePushReplacesOnlyOurOwnHistory) {
  Shared s;
  const Commands c;
  const std::string repo = s.mine.dir();
  const auto push = [&](const std::string& branch, bool lease) {
    json args = {{"repoPath", repo}, {"branch", branch}};
    // The key is added only when asked for, so the plain pushes also cover the default, which is
    // not to force.
    if (lease) args["forceWithLease"] = true;
    return c.call("push_branch", args);
  };
  const auto expect_refused = [&](const Answer& a, const std::string& why, const std::string& branch,
                                  const std::string& remote_branch) {
    // An ASSERT inside this lambda leaves the lambda alone; the test itself goes on to its next
    // step.
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), "GIT_FAILURE");
    EXPECT_NE(a.value.value("message", std::string()).find("[rejected]"), std::string::npos) << a.value;
    EXPECT_EQ(a.value.value("operation", std::string()), "push");
    // These fields name the real destination, which the caller cannot derive from the local branch
    // name when the upstream is called something else.
    EXPECT_EQ(a.value["details"], (json{{"rejected", why},
                                        {"branch", branch},
                                        {"remote", "origin"},
                                        {"remoteBranch", remote_branch}}))
        << a.value;
  };

  // Our pushed branch, rebased onto a main that moved: the histories diverge.
  s.mine.git({"checkout", "-q", "-b", "topic"});
  s.mine.commit("t.txt", "topic\n");
  ASSERT_TRUE(push("topic", false).ok);
  const std::string pushed_tip = s.mine.head();
  s.mine.git({"checkout", "-q", "main"});
  s.mine.commit("m.txt", "main moves\n");
  s.mine.git({"checkout", "-q", "topic"});
  // The rebase gives topic's commit a new id on top of the new main, so the tip on origin is no
  // longer an ancestor of topic.
  s.mine.git({"rebase", "-q", "main"});
  // git says "non-fast-forward" here because the remote's tip is a commit we have locally: it is
  // our own earlier one.
  expect_refused(push("topic", false), "non-fast-forward", "topic", "topic");
  EXPECT_EQ(s.on_origin("topic"), pushed_tip);

  // The lease holds: origin still has the tip we pushed, and topic itself contained that commit
  // before the rebase.
  const Answer leased = push("topic", true);
  ASSERT_TRUE(leased.ok) << leased.value;
  EXPECT_EQ(s.on_origin("topic"), s.mine.head());
  EXPECT_EQ(s.mine.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic");

  // A colleague pushed to main first: "fetch first", and the lease does not hold either,
  // since we never saw their commit.
  s.colleague_pushes("c.txt", "theirs\n");
  s.mine.git({"checkout", "-q", "main"});
  s.mine.git({"branch", "-q", "--set-upstream-to=origin/main"});
  s.mine.commit("m2.txt", "mine\n");
  // "fetch-first" differs from the earlier refusal in that origin's main is at a commit this clone
  // does not have at all.
  expect_refused(push("main", false), "fetch-first", "main", "main");
  expect_refused(push("main", true), "stale-lease", "main", "main");
  EXPECT_EQ(s.on_origin("main"), s.colleague.head());

  // Fetched, but not taken into our branch: the lease matches, yet their commit was never
  // ours, so it still stays.
  s.mine.git({"fetch", "-q", "origin"});
  // After a fetch origin/main equals the remote's main, so a lease that compared just those two
  // would let the push through. The further check is whether main ever contained that commit.
  const Answer after_fetch = push("main", true);
  ASSERT_FALSE(after_fetch.ok) << after_fetch.value;
  EXPECT_EQ(s.on_origin("main"), s.colleague.head());
  EXPECT_EQ(after_fetch.value["details"].value("rejected", std::string()), "stale-lease") << after_fetch.value;

  // Other failures carry no refusal details.
  s.mine.git({"remote", "set-url", "origin", repo + "/no-such-origin"});
  const Answer unreachable = push("main", false);
  ASSERT_FALSE(unreachable.ok);
  EXPECT_FALSE(unreachable.value.contains("details")) << unreachable.value;
}

// The lease is judged against the branch pushed, not against a local branch named like
// the destination (here there is no local "release" at all).
TEST(PushCommands, LeasePushToAnUpstreamOfAnotherNameJudgesThePushedBranch) {
  Shared s;
  TempRepo other = TempRepo::bare();
  s.mine.git({"remote", "add", "upstream", other.dir()});
  s.mine.git({"push", "-q", "upstream", "main:release"});
  s.mine.git({"fetch", "-q", "upstream"});
  // The local name is "fix" and the destination "release", so a check that looked up a local
  // branch by the destination's name would find nothing.
  s.mine.git({"checkout", "-q", "-b", "fix", "--track", "upstream/release"});
  s.mine.commit("fix.txt", "fix\n");
  const Commands c;
  const json args = {{"repoPath", s.mine.dir()}, {"branch", "fix"}, {"forceWithLease", true}};
  const auto on_release = [&] {
    // The first 40 characters are the commit id; the ref name after them is cut off.
    return s.mine.git({"ls-remote", "upstream", "refs/heads/release"}).substr(0, 40);
  };
  // A plain push comes first, so that fix has once contained the tip now on release.
  ASSERT_TRUE(c.call("push_branch", {{"repoPath", s.mine.dir()}, {"branch", "fix"}}).ok);

  // A new message alone gives the commit a new id, so the next push has to replace the old one.
  s.mine.git({"commit", "-q", "--amend", "-m", "fix, reworded"});
  const Answer rewritten = c.call("push_branch", args);
  ASSERT_TRUE(rewritten.ok) << rewritten.value;
  EXPECT_EQ(on_release(), s.mine.head());

  // Someone else's commit on release, fetched but never in fix.
  s.mine.git({"checkout", "-q", "-b", "side"});
  s.mine.commit("side.txt", "side\n");
  // The commit is built on top of fix and so fast-forwards release. The refspec sends it there
  // without fix ever holding it.
  s.mine.git({"push", "-q", "upstream", "side:release"});
  const std::string theirs = s.mine.head();
  s.mine.git({"checkout", "-q", "fix"});
  // The side branch must go, or a local branch would still contain the commit. git does not delete
  // a branch that is checked out, hence the switch to fix first.
  s.mine.git({"branch", "-q", "-D", "side"});
  // Now the tracking ref matches the remote, so the refusal below cannot be put down to an
  // out-of-date view.
  s.mine.git({"fetch", "-q", "upstream"});
  s.mine.git({"commit", "-q", "--amend", "-m", "fix, reworded again"});
  const Answer refused = c.call("push_branch", args);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.code(), "GIT_FAILURE");
  // The message names the destination as remote and branch and the pushed branch by its local
  // name, so the user can see which side has the extra commits.
  EXPECT_NE(refused.message().find("upstream/release has commits that fix never contained"),
            std::string::npos)
      << refused.value;
  EXPECT_EQ(refused.value["details"], (json{{"rejected", "stale-lease"},
                                            {"branch", "fix"},
                                            {"remote", "upstream"},
                                            {"remoteBranch", "release"}}));
  EXPECT_EQ(on_release(), theirs);
}

TEST(PushCommands, SuccessfulPushDropsTheRemoteHeadsListing) {
  Shared s;
  const std::string repo = s.mine.dir();
  // This first reading has to come before the push: if an old listing were kept and handed out
  // again, the count afterwards would still be 0.
  const auto before = branch_safety::get_remote_refs(repo, "origin");
  ASSERT_EQ(before.count("refs/heads/topic"), 0u);
  s.mine.branch("topic");
  const Commands c;
  ASSERT_TRUE(c.call("push_branch", {{"repoPath", repo}, {"branch", "topic"}}).ok);
  EXPECT_EQ(branch_safety::get_remote_refs(repo, "origin").count("refs/heads/topic"), 1u);

  s.mine.branch("listed");
  // The same check for the other command, whose push must make the listing fresh as well. The
  // listing read just above does not contain "listed" yet.
  const Answer a = c.call("push_branches", {{"repoPath", repo},
                                            {"remote", "origin"},
                                            {"branches", {"listed"}},
                                            {"pushTags", false},
                                            {"forceWithLease", false}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(branch_safety::get_remote_refs(repo, "origin").count("refs/heads/listed"), 1u);
}

TEST(PushCommands, PushBranchesReportsEachBranchAndTheTags) {
  Shared s;
  const Commands c;
  // An empty list of branches with no tags gives two empty lists, not an error and not a push of
  // everything.
  const json empty = c.call("push_branches", {{"repoPath", s.mine.dir()},
                                              {"remote", "origin"},
                                              {"branches", json::array()},
                                              {"pushTags", false},
                                              {"forceWithLease", true}})
                         .value;
  EXPECT_EQ(empty, (json{{"errors", json::array()}, {"pushed", json::array()}}));

  // main is rejected (the colleague pushed first); "second" still goes, and the tags too.
  s.colleague_pushes("c.txt", "theirs\n");
  s.mine.commit("m.txt", "mine\n");
  // "second" points at the same commit as main. It is new on origin, so nothing stands in its way
  // there, while main is refused for the very same commit.
  s.mine.branch("second");
  s.mine.tag("v1");
  const Answer a = c.call("push_branches", {{"repoPath", s.mine.dir()},
                                            {"remote", "origin"},
                                            {"branches", {"main", "second"}},
                                            {"pushTags", true},
                                            {"forceWithLease", false}});
  // The call as a whole is ok although main failed; callers have to read the errors list.
  ASSERT_TRUE(a.ok) << a.value;
  // The tags share one entry, placed after the branches, whatever their number.
  EXPECT_EQ(a.value["pushed"], (json{"second", "(all tags)"}));
  ASSERT_EQ(a.value["errors"].size(), 1u);
  // An entry starts with the branch name, then git's error, so a user can tell which branch it is
  // about.
  EXPECT_EQ(a.value["errors"][0].get<std::string>().rfind("main: git failed: ", 0), 0u)
      << a.value;
  EXPECT_EQ(s.on_origin("main"), s.colleague.head());
  EXPECT_EQ(s.on_origin("second"), s.mine.head());
  // A branch pushed through the list gets its upstream set too.
  EXPECT_EQ(s.mine.git({"rev-parse", "--abbrev-ref", "second@{upstream}"}), "origin/second");
  EXPECT_NE(s.origin_refs().find("refs/tags/v1"), std::string::npos);
}

TEST(PushCommands, LeaseNeverOverwritesACommitPushedAfterOurLastFetch) {
  Shared s;
  s.mine.git({"checkout", "-q", "-b", "topic"});
  s.mine.commit("t.txt", "v1\n");
  s.mine.git({"push", "-q", "-u", "origin", "topic"});

  // We rewrite our own pushed commit: the forced push is what the user asked for.
  s.mine.write("t.txt", "v1 amended\n");
  // The amended commit replaces the one on origin instead of following it, so an ordinary push
  // would be refused.
  s.mine.git({"commit", "-q", "-a", "--amend", "-m", "amended"});
  const Commands c;
  const json args = {{"repoPath", s.mine.dir()},
                     {"remote", "origin"},
                     {"branches", {"topic"}},
                     {"pushTags", false},
                     {"forceWithLease", true}};
  Answer a = c.call("push_branches", args);
  ASSERT_TRUE(a.ok) << a.value;
  // With braces, json{"topic"} is an array holding one string, which is the shape of the pushed
  // list.
  EXPECT_EQ(a.value["pushed"], json{"topic"}) << a.value;
  EXPECT_EQ(s.on_origin("topic"), s.mine.head());

  // The colleague builds on it and pushes; we rewrite again without having seen that.
  s.colleague.git({"fetch", "-q", "origin"});
  // The colleague starts from the amended commit just pushed, so their work follows ours and their
  // own push is a fast-forward.
  s.colleague.git({"checkout", "-q", "-b", "topic", "origin/topic"});
  s.colleague.commit("c.txt", "colleague\n");
  s.colleague.git({"push", "-q", "origin", "topic"});
  s.mine.write("t.txt", "v2\n");
  // Our tracking ref still names our amended commit while origin is one commit further on. That
  // difference is what the lease has to notice.
  s.mine.git({"commit", "-q", "-a", "--amend", "-m", "rewritten"});

  a = c.call("push_branches", args);
  ASSERT_TRUE(a.ok) << a.value;
  // The refusal shows in the lists and not in ok, since the command itself ran.
  EXPECT_EQ(a.value["pushed"], json::array()) << a.value;
  ASSERT_EQ(a.value["errors"].size(), 1u) << a.value;
  EXPECT_EQ(s.on_origin("topic"), s.colleague.head()) << "the colleague's commit was lost";
}

// A fetch (the automatic one, or the user's) moves the remote-tracking ref to whatever the
// remote holds, a colleague's commits included; a lease push replaces only a tip the branch
// has contained, whenever it was fetched.
TEST(PushCommands, LeaseAfterAFetchReplacesOnlyWhatTheBranchContained) {
  struct Case {
    const char* what;
    bool colleague_pushes;  // on top of our pushed commit, before we fetch
    bool merged_in;         // we merge the fetched main after amending
    bool pushed;
  };
  // The first and third rows have the same commit on the remote and differ only in whether main
  // took it in, so that alone must decide the outcome.
  const Case cases[] = {
      {"a colleague's commit, fetched but never ours", true, false, false},
      {"nothing new on the remote", false, false, true},
      {"a colleague's commit, merged into our branch", true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Shared s;
    s.mine.commit("m.txt", "mine\n");
    s.mine.git({"push", "-q", "origin", "main"});
    if (k.colleague_pushes) {
      // The colleague needs our commit first; otherwise their push would not be a fast-forward and
      // origin would reject it.
      s.colleague.git({"pull", "-q", "--ff-only", "origin", "main"});
      s.colleague_pushes("c.txt", "theirs\n");
    }
    // The amended commit takes the place of the pushed one, so main and origin's main diverge in
    // each case until something is merged.
    s.mine.git({"commit", "-q", "--amend", "-m", "mine, reworded"});
    s.mine.git({"fetch", "-q", "origin"});
    // The merge makes origin's tip an ancestor of main, so this push loses nothing.
    if (k.merged_in) s.mine.git({"merge", "-q", "--no-edit", "origin/main"});
    const std::string before = s.on_origin("main");

    const Answer a = Commands().call("push_branches", {{"repoPath", s.mine.dir()},
                                                       {"remote", "origin"},
                                                       {"branches", {"main"}},
                                                       {"pushTags", false},
                                                       {"forceWithLease", true}});
    ASSERT_TRUE(a.ok) << a.value;
    if (k.pushed) {
      // The replaced tip is our own earlier commit, or one that is still part of main through the
      // merge.
      EXPECT_EQ(a.value["pushed"], json{"main"}) << a.value;
      EXPECT_EQ(a.value["errors"], json::array()) << a.value;
      EXPECT_EQ(s.on_origin("main"), s.mine.head());
      continue;
    }
    EXPECT_EQ(a.value["pushed"], json::array()) << a.value;
    ASSERT_EQ(a.value["errors"].size(), 1u) << a.value;
    const std::string error = a.value["errors"][0];
    EXPECT_EQ(error.rfind("main: ", 0), 0u) << error;
    // The text separates this refusal from git's own rejection: the lease itself matched, but main
    // never held those commits.
    EXPECT_NE(error.find("origin/main has commits that main never contained"), std::string::npos)
        << error;
    EXPECT_EQ(s.on_origin("main"), before) << "the colleague's commit was lost";
    // The tip that survived is the colleague's, so the comparison above is not simply of our own
    // commit with itself.
    EXPECT_EQ(before, s.colleague.head());
  }
}

// The lease is what we knew of the remote before the push fetched: a branch a colleague
// created there that we never fetched is not ours to replace.
TEST(PushCommands, LeaseNeverReplacesABranchWeNeverSawOnTheRemote) {
  Shared s;
  s.colleague.git({"checkout", "-q", "-b", "topic"});
  s.colleague.commit("c.txt", "colleague\n");
  s.colleague.git({"push", "-q", "origin", "topic"});
  // Both clones create the name topic independently, and mine has no origin/topic at this point.
  s.mine.git({"checkout", "-q", "-b", "topic"});
  s.mine.commit("t.txt", "mine\n");

  const Commands c;
  const Answer a = c.call("push_branches", {{"repoPath", s.mine.dir()},
                                            {"remote", "origin"},
                                            {"branches", {"topic"}},
                                            {"pushTags", false},
                                            {"forceWithLease", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["pushed"], json::array()) << a.value;
  ASSERT_EQ(a.value["errors"].size(), 1u) << a.value;
  // Nothing was known of this branch, so there is no tip that the lease could allow to be
  // replaced. Taking the expected value after the push had fetched would have accepted the
  // colleague's tip.
  EXPECT_EQ(s.on_origin("topic"), s.colleague.head()) << "the colleague's branch was replaced";
  // The refusal leaves the remote's branch fetched, for the log to show.
  EXPECT_EQ(s.mine.git({"rev-parse", "origin/topic"}), s.colleague.head());
}

TEST(PushCommands, NamesAreNeverReadAsOptionsOrForcedRefspecs) {
  Shared s;
  // Diverge from origin's main so that any forced push of main would show.
  s.colleague_pushes("c.txt", "theirs\n");
  s.mine.commit("m.txt", "mine\n");
  // "+main" is a legal branch name; as a bare refspec it would force-push main.
  s.mine.branch("+main");
  // A snapshot of origin's refs before the first push. It is compared again at the end, so the
  // pushes of "+main" in between have to be undone.
  const std::string refs_before = s.origin_refs();
  const Commands c;

  const Answer plus = c.call("push_branch", {{"repoPath", s.mine.dir()}, {"branch", "+main"}});
  ASSERT_TRUE(plus.ok) << plus.value;
  EXPECT_EQ(s.on_origin("main"), s.colleague.head());
  // The plus sign has to remain part of the name on the remote; origin's main staying put shows
  // that it was not taken as a force mark.
  EXPECT_EQ(s.on_origin("+main"), s.mine.head());
  // The full ref name addresses the branch "+main" itself, and deleting it brings origin back to
  // the snapshot.
  s.mine.git({"push", "-q", "origin", "--delete", "refs/heads/+main"});

  // The list command takes its names by another route, so the same name is tried there as well.
  const Answer plus_list = c.call("push_branches", {{"repoPath", s.mine.dir()},
                                                    {"remote", "origin"},
                                                    {"branches", {"+main"}},
                                                    {"pushTags", false},
                                                    {"forceWithLease", false}});
  ASSERT_TRUE(plus_list.ok) << plus_list.value;
  EXPECT_EQ(s.on_origin("main"), s.colleague.head());
  s.mine.git({"push", "-q", "origin", "--delete", "refs/heads/+main"});

  const fs::path marker = s.mine.path() / "pwned";
  for (const std::string hostile : {"--mirror", "-D", "--exec=touch pwned",
                                    "--upload-pack=touch pwned", "--output=pwned"}) {
    SCOPED_TRACE(hostile);
    const Answer by_name =
        c.call("push_branch", {{"repoPath", s.mine.dir()}, {"branch", hostile}});
    EXPECT_FALSE(by_name.ok);
    // The name is refused before a push is tried, hence this code and not a git failure.
    EXPECT_EQ(by_name.code(), "BRANCH_NOT_FOUND");
    // As the remote, the bad name spoils the whole call, with tags and the lease turned on as
    // well.
    const Answer as_remote = c.call("push_branches", {{"repoPath", s.mine.dir()},
                                                      {"remote", hostile},
                                                      {"branches", {"main"}},
                                                      {"pushTags", true},
                                                      {"forceWithLease", true}});
    EXPECT_FALSE(as_remote.ok);
    const Answer as_branch = c.call("push_branches", {{"repoPath", s.mine.dir()},
                                                      {"remote", "origin"},
                                                      {"branches", {hostile}},
                                                      {"pushTags", false},
                                                      {"forceWithLease", false}});
    // As one branch in a list it costs only that entry: the call is ok and the reason stands in
    // errors.
    ASSERT_TRUE(as_branch.ok);
    EXPECT_EQ(as_branch.value["pushed"], json::array());
    EXPECT_EQ(as_branch.value["errors"][0], hostile + ": Invalid branch name: " + hostile);
    // This would exist in the clone if git had run the touch command from one of the names.
    EXPECT_FALSE(fs::exists(marker));
  }
  // A configured upstream remote that is not a remote at all is refused, not handed to git.
  s.mine.git({"config", "branch.main.remote", "--mirror"});
  const Answer configured = c.call("push_branch", {{"repoPath", s.mine.dir()}, {"branch", "main"}});
  EXPECT_FALSE(configured.ok);
  // Origin's refs are as they were at the start, so none of the refused calls created, moved or
  // deleted a branch or tag there.
  EXPECT_EQ(s.origin_refs(), refs_before);
}

}  // namespace push_commands_test
}  // namespace
}  // namespace korvane::app::commands
