/*
 * Drives the analyze, preview and execute restore commands against throwaway git repositories and
 * checks the JSON answers against what git itself then reports. Most tests build a history, pick a
 * target commit, send it through the shared client, and read back refs, files, stash entries and
 * the event log. The analysis, the preview and the execution are expected to agree: a preview
 * embeds the analysis unchanged, and an execution carries out the steps the preview names. Order
 * matters in the setups, because hashes are taken before a restore moves HEAD and a remote's
 * position decides what counts as pushed.
 */
#include "app/commands/timemachine/restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/timemachine/timemachine.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/settings/config.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace restore_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

// Registers the timeline commands beside the restore ones, because some tests take a restore's
// arguments from a timeline event or check the quick undo next to the preview. The two overloads
// of call hide the base class's version, so commands with other arguments must be sent through
// CommandClient::call by its qualified name.
class Commands : public korvane::testing::CommandClient {
 public:
  Commands()
      : CommandClient([](Registry& r, RepoPool&) {
          register_restore_commands(r);
          register_timemachine_commands(r);
        }) {}
  // Without switchTo the restore moves the current branch to the target, so its commits can leave
  // the branch.
  Answer call(const std::string& command, const std::string& repo,
              const std::string& target) const {
    return CommandClient::call(command, {{"repoPath", repo}, {"targetHash", target}});
  }
  // With switchTo the restore checks out the named branch, or detaches HEAD at the target, and
  // leaves the branches where they are. The checkout tests rely on this difference.
  Answer call(const std::string& command, const std::string& repo, const std::string& target,
              const std::string& switch_to) const {
    return CommandClient::call(
        command, {{"repoPath", repo}, {"targetHash", target}, {"switchTo", switch_to}});
  }
};

// The commands that take the same repository and target. Refusal tests loop over this list so that
// a bad target gets the same code from the analysis, the preview and the execution; a new command
// with these arguments belongs here too.
const char* const kCommands[] = {"tm_analyze_safety", "tm_preview_restore", "tm_execute_restore"};

// Builds one entry of a report's reasons. Key order inside the object does not matter to the
// comparison, but the tests compare whole arrays of these, so the order of the reasons does.
json reason(const char* level, const std::string& message) {
  return json{{"level", level}, {"message", message}};
}

// Failure tests expect this to be empty, since an event may be recorded only once a restore has
// gone through.
std::vector<json> events(const TempRepo& repo) {
  return timemachine::read_log_events(repo.dir());
}

// Full ids, newest first. Comparing the result with a single id therefore also proves that no
// auto-stash entry was left on top of the user's own.
std::string stash_ids(TempRepo& repo) { return repo.git({"stash", "list", "--format=%H"}); }

// main: base (a.txt "base", b.txt "one"), then "two" changing b.txt.
TempRepo two_commits() {
  // a.txt is the same in both commits while b.txt differs. Uncommitted work on a.txt can thus be
  // put back after a reset to HEAD~1, whereas work on b.txt collides with the target's version.
  TempRepo repo;
  repo.write("a.txt", "base\n").write("b.txt", "one\n").commit("base");
  repo.commit("b.txt", "two\n", "two");
  return repo;
}

// An unrelated stash entry the user made earlier, on a.txt.
std::string older_stash(TempRepo& repo) {
  // The push puts a.txt back to its committed content, so the tree is clean again on return. The
  // id lets a test prove that this very entry survived, even when an auto-stash has pushed it down
  // to stash@{1}.
  repo.write("a.txt", "older work\n");
  repo.git({"stash", "push", "-m", "older work"});
  return repo.rev("refs/stash");
}

// The same fields set up the repository and state the expected answer: after, pushed and dirty are
// compared with commitsAfterCount, hasPushedCommits and hasUncommittedChanges.
struct SafetyCase {
  const char* name;
  const char* branch;
  int after;  // commits made after the target
  bool pushed;
  bool dirty;
  const char* level;
  std::vector<json> reasons;
};

TEST(RestoreSafety, LevelAndReasonsFollowTheTreeTheBranchAndWhatOriginHolds) {
  const std::string stashed = "Uncommitted changes will be stashed before restore";
  // The 3 in this text and in the next one is the number of commits the table makes after the
  // target; a case with another count needs other texts.
  const std::string unpushed =
      "3 unpushed commits will be moved to the reflog (still recoverable)";
  const std::string pushed =
      "3 commits have been pushed to remote — restoring requires force-push";
  const std::string unmoved = "HEAD hasn't moved — only uncommitted changes exist";
  // The level is that of the gravest reason: a warning beside a safe note gives "warning", and one
  // dangerous reason gives "dangerous". Reasons are compared in order, with a pushed or protected
  // branch first and the stash after the commits. A protected branch whose commits are pushed gets
  // the pushed reasons without the protected one.
  const std::vector<SafetyCase> cases = {
      {"nothing since, clean", "topic", 0, false, false, "safe",
       {reason("safe", "No changes have been made since this point")}},
      {"nothing since, dirty", "topic", 0, false, true, "warning",
       {reason("warning", stashed), reason("safe", unmoved)}},
      {"nothing since, dirty, develop", "develop", 0, false, true, "dangerous",
       {reason("dangerous", "'develop' is a protected branch — restore with extreme caution"),
        reason("warning", stashed), reason("safe", unmoved)}},
      // origin still at the target, named by an abbreviated id: nothing of it was pushed.
      {"unpushed, clean", "topic", 3, false, false, "warning", {reason("warning", unpushed)}},
      {"unpushed, dirty", "topic", 3, false, true, "warning",
       {reason("warning", unpushed), reason("warning", stashed)}},
      {"unpushed, clean, main", "main", 3, false, false, "dangerous",
       {reason("dangerous", "'main' is a protected branch — restore with extreme caution"),
        reason("warning", unpushed)}},
      {"unpushed, dirty, main", "main", 3, false, true, "dangerous",
       {reason("dangerous", "'main' is a protected branch — restore with extreme caution"),
        reason("warning", unpushed), reason("warning", stashed)}},
      {"pushed, clean", "topic", 3, true, false, "dangerous",
       {reason("dangerous", pushed), reason("dangerous", "Pushed to origin/topic")}},
      {"pushed, dirty", "topic", 3, true, true, "dangerous",
       {reason("dangerous", pushed), reason("dangerous", "Pushed to origin/topic"),
        reason("warning", stashed)}},
      {"pushed, clean, main", "main", 3, true, false, "dangerous",
       {reason("dangerous", pushed), reason("dangerous", "Pushed to origin/main")}},
      {"pushed, dirty, main", "main", 3, true, true, "dangerous",
       {reason("dangerous", pushed), reason("dangerous", "Pushed to origin/main"),
        reason("warning", stashed)}},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo;
    repo.commit("a.txt", "base\n", "base");
    // The repository already starts on main, and checkout -b refuses a branch that exists.
    if (std::string(k.branch) != "main") repo.git({"checkout", "-q", "-b", k.branch});
    // The remote is set up while the branch is still at the target, so the commits made below stay
    // unpushed until the explicit push.
    repo.bare_remote();
    const std::string target = repo.head();
    std::vector<std::string> made;
    for (int i = 0; i < k.after; ++i) {
      repo.commit("f" + std::to_string(i) + ".txt", "x\n", "after " + std::to_string(i));
      // Inserted at the front because the report lists the newest commit first.
      made.insert(made.begin(), repo.head());
    }
    if (k.pushed) repo.git({"push", "-q", "origin", k.branch});
    // One tracked change and one untracked file, so both kinds of uncommitted work are present.
    if (k.dirty) repo.write("a.txt", "changed\n").write("new.txt", "untracked\n");

    // Eight characters of the hash are enough for git to find the commit here. The answer must
    // give back the target as it was sent, not the full id it resolves to.
    const std::string sent = target.substr(0, 8);
    const Answer a = c.call("tm_analyze_safety", repo.dir(), sent);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["level"], k.level);
    EXPECT_EQ(a.value["reasons"], json(k.reasons));
    EXPECT_EQ(a.value["hasPushedCommits"], k.pushed);
    EXPECT_EQ(a.value["hasUncommittedChanges"], k.dirty);
    // The table uses topic, develop and main, and topic is the one that is not protected.
    EXPECT_EQ(a.value["isProtectedBranch"], std::string(k.branch) != "topic");
    // None of the steps above resets, merges or rebases, so git has written no ORIG_HEAD. The test
    // with 130 commits covers the opposite case.
    EXPECT_EQ(a.value["origHeadAvailable"], false);
    EXPECT_EQ(a.value["canUndo"], true);
    EXPECT_EQ(a.value["targetHash"], sent);
    EXPECT_EQ(a.value["currentHead"], repo.head());
    EXPECT_EQ(a.value["commitsAfterCount"], k.after);
    std::vector<std::string> listed;
    for (const auto& commit : a.value["commitsAfter"]) listed.push_back(commit["hash"]);
    EXPECT_EQ(listed, made);
  }
}

// With 130 commits the total and the capped list must differ, which a smaller history could not
// show.
TEST(RestoreSafety, CountsEveryCommitAfterTheTargetAndListsAtMostAHundred) {
  TempRepo repo;
  repo.commit("a.txt", "base\n", "base");
  repo.git({"checkout", "-q", "-b", "topic"});
  const std::string target = repo.head();
  // One fast-import stream instead of 130 commits one by one.
  std::string stream;
  for (int i = 1; i <= 130; ++i) {
    const std::string body = "n" + std::to_string(i) + "\n";
    // Each data count must match the bytes that follow exactly: "step" with its newline is 5, and
    // for i = 7 the body "n7" with its newline is 3. The commit time grows by one second per
    // commit, which keeps the order definite. No author is given, so fast-import takes the
    // committer, and that is why the report must name Ada as author.
    stream += "commit refs/heads/topic\ncommitter Ada <ada@example.com> " +
              std::to_string(1700000000 + i) + " +0000\ndata 5\nstep\n" +
              "M 100644 inline n.txt\ndata " + std::to_string(body.size()) + "\n" + body + "\n";
    // Ties the first commit to the target; later ones in the same stream continue from the branch
    // tip fast-import already holds. The line must come before the file change, and at i = 1 the
    // stream holds just one commit, so the search finds the right place.
    if (i == 1) stream.insert(stream.find("M 100644"), "from " + target + "\n");
  }
  ASSERT_TRUE(repo.try_git({"fast-import", "--quiet"}, &stream).ok);
  // fast-import moves the branch but not the index or the work tree. Without this reset the tree
  // would differ from the new HEAD and the report would gain a reason about uncommitted changes.
  repo.git({"reset", "-q", "--hard", "topic"});
  // The reset left ORIG_HEAD behind.
  const Answer a = Commands().call("tm_analyze_safety", repo.dir(), target);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["commitsAfterCount"], 130);
  // Asserted, not expected, because the first element is read right after. The cap shortens the
  // list but not commitsAfterCount above.
  ASSERT_EQ(a.value["commitsAfter"].size(), 100u);
  const json& newest = a.value["commitsAfter"][0];
  EXPECT_EQ(newest["hash"], repo.head());
  EXPECT_EQ(newest["shortHash"], repo.git({"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(newest["message"], "step");
  EXPECT_EQ(newest["author"], "Ada");
  EXPECT_EQ(a.value["reasons"],
            (json{reason("warning",
                         "130 commits will be moved to the reflog (still recoverable); "
                         "'topic' has no upstream to compare with"),
                  reason("safe", "ORIG_HEAD is available for recovery")}));
}

// The unpushed count of a report is taken against the branch's upstream, whatever its
// remote and name, and over the very commits that leave the branch.
TEST(RestoreSafety, CountsTheLeavingCommitsTheBranchsUpstreamLacks) {
  // A case gives its setup as a function, since the position of the remote, the upstream and the
  // target differ too much between cases for flags. The function returns the target to send.
  struct Case {
    const char* name;
    // Leaves the repository on "topic" with commits after the answered target.
    std::function<std::string(TempRepo&)> make;
    std::string upstream;
    int after;
    int unpushed;
    std::vector<json> reasons;
  };
  // Counts are written out, so one commit reads in the singular.
  const auto pushed = [](const std::string& commits_have) {
    return reason("dangerous",
                  commits_have + " been pushed to remote — restoring requires force-push");
  };
  const auto on = [](const std::string& names) {
    return reason("dangerous", "Pushed to " + names);
  };
  const auto unpushed = [](const std::string& commits) {
    return reason("warning", commits + " will be moved to the reflog (still recoverable)");
  };
  // Each commit adds a file with its own name, so none of them is empty and refused by git.
  const auto commits = [](TempRepo& r, int n) {
    for (int i = 0; i < n; ++i) r.commit("t" + std::to_string(i) + ".txt", "x\n", "t" + std::to_string(i));
  };
  const std::vector<Case> cases = {
      {"all pushed, the target off the branch's history",
       [&](TempRepo& r) {
         // The target sits on side, which topic does not contain. The commits that leave are those
         // topic has and side lacks: the six made here, as the base commit is shared by both.
         r.git({"checkout", "-q", "-b", "side"});
         r.commit("s.txt", "s\n", "side");
         const std::string side = r.head();
         r.git({"checkout", "-q", "-b", "topic", "main"});
         commits(r, 6);
         r.git({"push", "-q", "-u", "origin", "topic"});
         return side;
       },
       "origin/topic", 6, 0, {pushed("6 commits have"), on("origin/topic")}},
      {"one of three pushed",
       [&](TempRepo& r) {
         r.git({"checkout", "-q", "-b", "topic"});
         const std::string target = r.head();
         commits(r, 3);
         // Of the commits t0, t1 and t2, HEAD~2 is t0. The remote thus holds one of the three,
         // which gives "1 commit has" been pushed and "2 unpushed commits" in the same report.
         r.git({"push", "-q", "origin", "HEAD~2:refs/heads/topic"});
         r.git({"branch", "-q", "--set-upstream-to=origin/topic"});
         return target;
       },
       "origin/topic", 3, 2, {pushed("1 commit has"), on("origin/topic"), unpushed("2 unpushed commits")}},
      {"none pushed",
       [&](TempRepo& r) {
         r.git({"checkout", "-q", "-b", "topic"});
         // Pushed before the commits are made, so the upstream stays at the target and all three
         // commits count as unpushed.
         r.git({"push", "-q", "-u", "origin", "topic"});
         const std::string target = r.head();
         commits(r, 3);
         return target;
       },
       "origin/topic", 3, 3, {unpushed("3 unpushed commits")}},
      // No origin/topic at all: only the upstream tells that every commit is pushed.
      {"all pushed to an upstream of another name on another remote",
       [&](TempRepo& r) {
         r.git({"checkout", "-q", "-b", "topic"});
         const std::string target = r.head();
         commits(r, 2);
         // Placed beside the repository rather than in it, where the bare folder would show up as
         // an untracked path and make the tree dirty.
         const std::string mirror = r.path().parent_path().string() + "/mirror.git";
         r.git({"init", "-q", "--bare", mirror});
         r.git({"remote", "add", "mirror", mirror});
         r.git({"push", "-q", "-u", "mirror", "topic:trunk"});
         return target;
       },
       "mirror/trunk", 2, 0, {pushed("2 commits have"), on("mirror/trunk")}},
      {"no upstream",
       [&](TempRepo& r) {
         // The origin remote exists here but topic has no upstream configured. With nothing to
         // compare against, both commits count as unpushed and the reason says why.
         r.git({"checkout", "-q", "-b", "topic"});
         const std::string target = r.head();
         commits(r, 2);
         return target;
       },
       "", 2, 2,
       {reason("warning",
               "2 commits will be moved to the reflog (still recoverable); 'topic' has no "
               "upstream to compare with")}},
      {"no upstream, detached",
       [&](TempRepo& r) {
         // A detached HEAD has no branch that could carry an upstream, so the reason is worded
         // differently and names no branch.
         r.git({"checkout", "-q", "--detach"});
         const std::string target = r.head();
         commits(r, 1);
         return target;
       },
       "", 1, 1,
       {reason("warning",
               "1 commit will be moved to the reflog (still recoverable); a detached HEAD "
               "has no upstream to compare with")}},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo;
    repo.commit("a.txt", "base\n", "base");
    repo.bare_remote();
    const std::string target = k.make(repo);
    const Answer a = c.call("tm_analyze_safety", repo.dir(), target);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["upstream"], k.upstream);
    EXPECT_EQ(a.value["commitsAfterCount"], k.after);
    EXPECT_EQ(a.value["unpushedCount"], k.unpushed);
    // Some commit is pushed exactly when the unpushed count is below the total: 2 of 3 gives true,
    // 3 of 3 gives false. The level below follows from the same comparison, as neither topic nor a
    // detached HEAD is protected.
    EXPECT_EQ(a.value["hasPushedCommits"], k.unpushed < k.after);
    EXPECT_EQ(a.value["reasons"], json(k.reasons));
    EXPECT_EQ(a.value["level"], std::string(k.unpushed < k.after ? "dangerous" : "warning"));
  }
}

// main: base, m1, m2; feature (from base): f1, f2; the last step went from feature to main.
struct SwitchedAway {
  TempRepo repo;
  std::string base;
  std::string main_tip;
  std::string feature_tip;
  std::vector<std::string> main_only;  // newest first
};

// feature is created before m1, so it starts at base and the two branches share that commit alone.
// The checkout of main must stay the last step: it is the newest entry of HEAD's reflog, and tests
// read it as the first timeline event.
SwitchedAway switched_away() {
  SwitchedAway s;
  s.repo.commit("a.txt", "base\n", "base");
  s.base = s.repo.head();
  s.repo.branch("feature");
  s.repo.commit("m.txt", "1\n", "m1");
  s.main_only.insert(s.main_only.begin(), s.repo.head());
  s.repo.commit("m.txt", "2\n", "m2");
  s.main_only.insert(s.main_only.begin(), s.repo.head());
  s.main_tip = s.repo.head();
  s.repo.checkout("feature");
  s.repo.commit("f.txt", "1\n", "f1").commit("f.txt", "2\n", "f2");
  s.feature_tip = s.repo.head();
  s.repo.checkout("main");
  return s;
}

// Keeps the report's order, so comparing with a list built newest first also checks the sorting.
std::vector<std::string> hashes(const json& commits) {
  std::vector<std::string> out;
  for (const auto& commit : commits) out.push_back(commit["hash"]);
  return out;
}

// A commit is pushed whenever a remote holds it, not only when the branch's upstream does:
// pushed with no upstream at all, to a second remote, or under another name. The quick undo
// is then withheld, and the restore to before it says it is dangerous and names where the
// commit is.
TEST(RestorePushed, ACommitAnyRemoteBranchHoldsIsNotOfferedAndThePreviewNamesWhereItIs) {
  struct Case {
    const char* name;
    bool upstream;  // main tracks origin/main, which stays at the commit before
    std::vector<std::string> push;  // after the commit; none: pushed nowhere
    std::vector<std::string> pushed_to;
  };
  const std::vector<Case> cases = {
      {"git push origin main, without an upstream", false, {"origin", "main"}, {"origin/main"}},
      {"pushed to a second remote", true, {"mirror", "main"}, {"mirror/main"}},
      {"pushed under another name", true, {"origin", "main:release"}, {"origin/release"}},
      {"pushed to two remotes, without an upstream", false, {"--all-remotes"},
       {"mirror/main", "origin/main"}},
      {"pushed nowhere", true, {}, {}},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo;
    repo.commit("a.txt", "base\n", "base");
    const std::string before = repo.head();
    // Both remotes receive main at the commit before, so having a main branch on a remote is not
    // yet enough: the new commit counts as pushed only if a later push carries it there.
    for (const char* remote : {"origin", "mirror"}) {
      const std::string bare = repo.path().parent_path().string() + "/" + remote + ".git";
      repo.git({"init", "-q", "--bare", bare});
      repo.git({"remote", "add", remote, bare});
      repo.git({"push", "-q", remote, "main"});
    }
    // The upstream is left at the earlier commit in the cases that set it. Comparing with the
    // upstream alone would call the new commit unpushed even when the mirror or the release branch
    // already holds it.
    if (k.upstream) repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
    repo.commit("a.txt", "next\n", "Next");
    // A marker of this table for pushing to both remotes; it is not handed to git.
    if (k.push == std::vector<std::string>{"--all-remotes"}) {
      repo.git({"push", "-q", "origin", "main"});
      repo.git({"push", "-q", "mirror", "main"});
    } else if (!k.push.empty()) {
      repo.git({"push", "-q", k.push[0], k.push[1]});
    }
    const bool pushed = !k.pushed_to.empty();

    const Answer undo = c.CommandClient::call("tm_get_quick_undo", {{"repoPath", repo.dir()}});
    ASSERT_TRUE(undo.ok) << undo.value;
    // Undoing a commit that some remote branch holds would rewrite shared history, so the offer
    // depends on the remotes and not on the upstream.
    EXPECT_EQ(undo.value["available"], !pushed) << undo.value;

    const Answer preview = c.call("tm_preview_restore", repo.dir(), before);
    ASSERT_TRUE(preview.ok) << preview.value;
    const json& safety = preview.value["safety"];
    EXPECT_EQ(hashes(safety["commitsAfter"]), (std::vector<std::string>{repo.head()}));
    EXPECT_EQ(safety["hasPushedCommits"], pushed);
    EXPECT_EQ(safety["pushedTo"], json(k.pushed_to));
    // Exactly one commit lies after the target, so the count is either 0 or 1.
    EXPECT_EQ(safety["unpushedCount"], pushed ? 0 : 1);
    EXPECT_EQ(safety["level"], "dangerous");  // main is protected either way
    if (pushed) {
      std::string names = k.pushed_to[0];
      // Several holders are joined into one reason, in the order of pushedTo, for example "Pushed
      // to mirror/main, origin/main".
      for (std::size_t i = 1; i < k.pushed_to.size(); ++i) names += ", " + k.pushed_to[i];
      EXPECT_EQ(safety["reasons"],
                (json{reason("dangerous",
                             "1 commit has been pushed to remote — restoring requires "
                             "force-push"),
                      reason("dangerous", "Pushed to " + names)}));
    } else {
      // The second reason, because the first says that main is a protected branch.
      EXPECT_EQ(safety["reasons"][1],
                reason("warning",
                       "1 unpushed commit will be moved to the reflog (still recoverable)"));
    }
    // The analysis alone says the same.
    const Answer analysis = c.call("tm_analyze_safety", repo.dir(), before);
    ASSERT_TRUE(analysis.ok) << analysis.value;
    EXPECT_EQ(analysis.value, safety);
  }
}

TEST(RestoreCheckout, GoesBackToTheBranchTheCheckoutLeftAndMovesNoBranch) {
  struct Case {
    const char* name;
    bool dirty;
  };
  const Commands c;
  for (const Case k : {Case{"clean", false}, Case{"with work", true}}) {
    SCOPED_TRACE(k.name);
    SwitchedAway s = switched_away();
    TempRepo& repo = s.repo;
    // a.txt has the same content on both branches and u.txt is tracked on neither, so the stash
    // goes back without a conflict after the switch.
    if (k.dirty) repo.write("a.txt", "mine\n").write("u.txt", "new\n");

    // The event as the timeline gives it.
    const Answer timeline = c.CommandClient::call(
        "tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 10}});
    ASSERT_TRUE(timeline.ok) << timeline.value;
    // The timeline lists the newest event first, and the last thing the setup did was to check out
    // main from feature.
    const json& checkout = timeline.value["events"][0];
    EXPECT_EQ(checkout["type"], "checkout");
    EXPECT_EQ(checkout["fromBranch"], "feature");
    EXPECT_EQ(checkout["beforeHash"], s.feature_tip);
    const std::string target = checkout["beforeHash"];
    const std::string back = checkout["fromBranch"];

    const Answer preview = c.call("tm_preview_restore", repo.dir(), target, back);
    ASSERT_TRUE(preview.ok) << preview.value;
    // Uncommitted work does not change this step; it is merely wrapped between a stash push and a
    // pop, so the clean case expects this one step alone.
    json switch_step = {{"command", "git checkout feature"},
                        {"description", "Switch back to branch feature (from main)"},
                        {"reversible", true}};
    EXPECT_EQ(preview.value["steps"],
              k.dirty ? json::array({{{"command",
                                       "git stash push --include-untracked -m 'Time Machine "
                                       "auto-stash'"},
                                      {"description", "Stash uncommitted changes"},
                                      {"reversible", true}},
                                     switch_step,
                                     {{"command", "git stash pop"},
                                      {"description", "Restore stashed changes"},
                                      {"reversible", true}}})
                      : json::array({switch_step}));
    EXPECT_EQ(preview.value["resultingState"],
              (json{{"branch", "feature"},
                    {"head", s.feature_tip},
                    {"workingTree", k.dirty ? "stashed" : "clean"}}));
    const json& safety = preview.value["safety"];
    EXPECT_EQ(safety["commitsAfter"], json::array()) << "no commit leaves any branch";
    EXPECT_EQ(safety["commitsAfterCount"], 0);
    EXPECT_EQ(safety["level"], k.dirty ? "warning" : "safe");
    // Checked by position because a dirty tree raises the level to "warning" through something
    // other than this reason, which stays "safe" and comes first.
    EXPECT_EQ(safety["reasons"][0],
              reason("safe", "'feature' is checked out again — no branch moves"));
    const Answer analyzed = c.call("tm_analyze_safety", repo.dir(), target, back);
    EXPECT_EQ(analyzed.value, safety);

    const Answer done = c.call("tm_execute_restore", repo.dir(), target, back);
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_EQ(done.value["stashApplied"], k.dirty);
    EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "feature");
    // Both tips must be unchanged: a restore that reset main to the target would end at the same
    // commit but lose m1 and m2 from the branch.
    EXPECT_EQ(repo.rev("main"), s.main_tip);
    EXPECT_EQ(repo.rev("feature"), s.feature_tip);
    if (k.dirty) {
      EXPECT_EQ(repo.read("a.txt"), "mine\n");
      EXPECT_EQ(repo.read("u.txt"), "new\n");
    }
    const auto logged = events(repo);
    ASSERT_EQ(logged.size(), 1u);
    // The event keeps both sides of the switch: "branch" is the one that was left and "switchedTo"
    // the one entered, with "from" and "to" holding their tips.
    EXPECT_EQ(logged[0]["from"], s.main_tip);
    EXPECT_EQ(logged[0]["to"], s.feature_tip);
    EXPECT_EQ(logged[0]["branch"], "main");
    EXPECT_EQ(logged[0]["switchedTo"], "feature");
  }
}

TEST(RestoreCheckout, DetachesAtTheTargetWhenTheLeftBranchIsGoneAndRefusesABadName) {
  SwitchedAway s = switched_away();
  TempRepo& repo = s.repo;
  // Forced, since f1 and f2 are merged nowhere. The commits stay reachable through HEAD's reflog,
  // so the target can still be resolved although the branch is gone.
  repo.git({"branch", "-q", "-D", "feature"});
  const Commands c;
  const Answer preview = c.call("tm_preview_restore", repo.dir(), s.feature_tip, "feature");
  ASSERT_TRUE(preview.ok) << preview.value;
  EXPECT_EQ(preview.value["steps"],
            json::array({{{"command", "git checkout --detach " + s.feature_tip},
                          {"description",
                           "Detach HEAD at " + s.feature_tip.substr(0, 7) + " (from main)"},
                          {"reversible", true}}}));
  EXPECT_EQ(preview.value["resultingState"]["branch"], "HEAD");
  // A restore made while HEAD was detached names "HEAD" as the state to go back to.
  const Answer detached = c.call("tm_preview_restore", repo.dir(), s.feature_tip, "HEAD");
  ASSERT_TRUE(detached.ok) << detached.value;
  EXPECT_EQ(detached.value["steps"], preview.value["steps"]);

  // None of these can be a branch name in git: one starts like an option, one contains two dots
  // and one a space. They are refused outright, while "feature" is a valid name that no longer
  // exists and falls back to a detached HEAD.
  for (const std::string bad : {"-f", "a..b", "x y"}) {
    const Answer refused = c.call("tm_execute_restore", repo.dir(), s.feature_tip, bad);
    ASSERT_FALSE(refused.ok) << bad;
    EXPECT_EQ(refused.code(), "BRANCH_NOT_FOUND") << bad;
  }
  // Checked before the successful restore below, to show that the refused calls left HEAD on main.
  EXPECT_EQ(repo.git({"symbolic-ref", "--short", "HEAD"}), "main");

  const Answer done = c.call("tm_execute_restore", repo.dir(), s.feature_tip, "feature");
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_EQ(repo.head(), s.feature_tip);
  // symbolic-ref fails when HEAD holds a commit id instead of a branch name, so the failure is the
  // proof of detachment.
  EXPECT_FALSE(repo.try_git({"symbolic-ref", "-q", "HEAD"}).ok) << "HEAD is detached";
  EXPECT_EQ(repo.rev("main"), s.main_tip);
}

// Resetting the current branch to a commit it never had takes its own commits off it: the
// report lists exactly those and says the target is not in the branch's history.
TEST(RestorePreview, ListsTheCommitsThatLeaveABranchMovedOffItsHistory) {
  SwitchedAway s = switched_away();
  const Commands c;
  // No switchTo is sent, so main itself would move to the tip of feature. That takes m2 and m1 off
  // main, which makes a count of 2 although the target is no ancestor of main.
  const Answer off = c.call("tm_preview_restore", s.repo.dir(), s.feature_tip);
  ASSERT_TRUE(off.ok) << off.value;
  EXPECT_EQ(hashes(off.value["safety"]["commitsAfter"]), s.main_only);
  EXPECT_EQ(off.value["safety"]["commitsAfterCount"], 2);
  EXPECT_EQ(off.value["safety"]["targetInHistory"], false);
  EXPECT_EQ(off.value["resultingState"]["branch"], "main");

  // Going back to base removes the same two commits, but this time the target is an ancestor, so
  // targetInHistory is the field that tells the two restores apart.
  const Answer back = c.call("tm_preview_restore", s.repo.dir(), s.base);
  ASSERT_TRUE(back.ok) << back.value;
  EXPECT_EQ(hashes(back.value["safety"]["commitsAfter"]), s.main_only);
  EXPECT_EQ(back.value["safety"]["targetInHistory"], true);
}

TEST(RestoreTargets, OptionLikeOrUnknownTargetsAreRefusedBeforeAnythingElseRuns) {
  TempRepo repo = two_commits();
  const std::string older = older_stash(repo);
  repo.write("b.txt", "dirty\n").write("u.txt", "untracked\n");
  const std::string head = repo.head();
  // git would create this file if it read the target as its --output option, so its absence at the
  // end shows that the text did not reach git as an option.
  const fs::path planted = repo.path().parent_path() / "planted.txt";
  // Not a repository: the folder is refused first, before any git run could read the option.
  const fs::path plain = repo.path().parent_path() / "plain";
  fs::create_directories(plain);

  struct Refused {
    std::string repo;
    std::string target;
    std::string code;
    std::string message;
  };
  const std::string option = "--output=" + planted.string();
  // "Invalid revision" is the answer to a target rejected for its form, empty or starting with a
  // dash. "unknown revision" is the answer to a well-formed one that leads to no commit, such as
  // HEAD~9 in a history of two.
  const std::vector<Refused> cases = {
      {repo.dir(), option, "BRANCH_NOT_FOUND", "Invalid revision: " + option},
      {plain.string(), option, "REPO_NOT_FOUND", "Not a git repository: " + plain.string()},
      {repo.dir(), "-n", "BRANCH_NOT_FOUND", "Invalid revision: -n"},
      {repo.dir(), "", "BRANCH_NOT_FOUND", "Invalid revision: "},
      {repo.dir(), "nosuchcommit", "BRANCH_NOT_FOUND", "unknown revision: nosuchcommit"},
      {repo.dir(), "HEAD~9", "BRANCH_NOT_FOUND", "unknown revision: HEAD~9"},
      // A tree is no commit to go back to.
      {repo.dir(), "HEAD^{tree}", "BRANCH_NOT_FOUND", "unknown revision: HEAD^{tree}"},
  };
  const Commands c;
  for (const char* command : kCommands) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(command) + " " + k.repo + " " + k.target);
      const Answer a = c.call(command, k.repo, k.target);
      ASSERT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.code(), k.code);
      EXPECT_EQ(a.message(), k.message);
    }
  }
  // Checked once, after all 21 calls (three commands, seven targets), since a single change by one
  // of them would remain visible here.
  EXPECT_FALSE(fs::exists(planted));
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(stash_ids(repo), older);
  EXPECT_EQ(repo.read("b.txt"), "dirty\n");
  EXPECT_TRUE(repo.exists("u.txt"));
  EXPECT_TRUE(events(repo).empty());
}

// stashed is what both the answer and the logged event must report. In these cases the two agree
// because the work goes back cleanly.
struct DirtyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> writes;  // path, content
  bool stashed;
};

TEST(RestoreExecute, KeepsTheWorkAndLeavesAnOlderStashAlone) {
  const std::vector<DirtyCase> cases = {
      {"clean", {}, false},
      {"tracked and untracked", {{"a.txt", "mine\n"}, {"u.txt", "new\n"}}, true},
      // Without the untracked files in it, the push makes no entry and a pop would take
      // the user's older one.
      {"untracked only", {{"u.txt", "new\n"}}, true},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo = two_commits();
    const std::string older = older_stash(repo);
    const std::string before = repo.head();
    // Resolved before the restore, because once HEAD has moved to base, HEAD~1 no longer names
    // this commit.
    const std::string target = repo.rev("HEAD~1");
    for (const auto& [path, content] : k.writes) repo.write(path, content);

    // A relative target: the log must name the commit it meant, not "HEAD~1" that names
    // another commit once HEAD has moved.
    const Answer a = c.call("tm_execute_restore", repo.dir(), "HEAD~1");
    ASSERT_TRUE(a.ok) << a.value;
    // The whole answer is compared, so an unexpected warning would fail the test as well.
    // restoredTo repeats the target as it was sent.
    EXPECT_EQ(a.value, (json{{"previousHead", before},
                             {"restoredTo", "HEAD~1"},
                             {"stashApplied", k.stashed},
                             {"success", true}}));
    EXPECT_EQ(repo.head(), target);
    EXPECT_EQ(repo.read("b.txt"), "one\n");
    for (const auto& [path, content] : k.writes) EXPECT_EQ(repo.read(path), content) << path;
    if (k.writes.empty()) {
      // With no work of one's own, popping a stash by mistake would bring "older work" into a.txt;
      // "base" shows that no pop took place.
      EXPECT_EQ(repo.read("a.txt"), "base\n");
    }
    EXPECT_EQ(stash_ids(repo), older);

    const auto logged = events(repo);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["op"], "time_machine_restore");
    EXPECT_EQ(logged[0]["from"], before);
    EXPECT_EQ(logged[0]["to"], target);
    EXPECT_EQ(logged[0]["branch"], "main");
    EXPECT_EQ(logged[0]["stashed"], k.stashed);
    EXPECT_TRUE(logged[0]["ts"].is_string());
  }
}

TEST(RestoreExecute, AnUntrackedFileTheTargetTracksStaysInTheStashWithAWarning) {
  TempRepo repo;
  repo.write("a.txt", "base\n").write("x.txt", "target's\n").commit("base");
  repo.remove("x.txt").commit("drop x");
  const std::string target = repo.rev("HEAD~1");
  // The hard reset would write the target's x.txt over this file.
  repo.write("x.txt", "my own x\n");

  const Answer a = Commands().call("tm_execute_restore", repo.dir(), target);
  ASSERT_TRUE(a.ok) << a.value;
  // stashApplied tells whether the work came back into the tree, while the event's "stashed" tells
  // whether an entry was made. Here the two differ: the entry exists but could not be put back.
  EXPECT_EQ(a.value["stashApplied"], false);
  EXPECT_EQ(a.value["warning"],
            "The restore is done, but your stashed changes could not be re-applied: x.txt "
            "conflicts. They are kept in the stash (stash@{0}).");
  EXPECT_EQ(repo.head(), target);
  EXPECT_EQ(repo.git({"stash", "list", "--format=%s"}), "On main: Time Machine auto-stash");
  // A stash made with untracked files keeps them in a third parent commit, so they are read from
  // ^3 and not from the entry's own tree.
  EXPECT_EQ(repo.git({"show", "stash@{0}^3:x.txt"}), "my own x");
  ASSERT_EQ(events(repo).size(), 1u);
  EXPECT_EQ(events(repo)[0]["stashed"], true);
}

TEST(RestoreExecute, WorkThatConflictsWithTheTargetIsNamedAndKeptInTheStash) {
  TempRepo repo;
  repo.write("a.txt", "base\n").write("b.txt", "base\n").write("c.txt", "base\n").commit("base");
  const std::string target = repo.head();
  repo.write("a.txt", "later\n").write("b.txt", "later\n").commit("later");
  const std::string older = older_stash(repo);  // on c.txt, left alone
  // Uncommitted work on top of "later": a.txt and b.txt cannot go back onto "base" cleanly.
  repo.write("a.txt", "mine\n").write("b.txt", "mine\n");

  const Answer a = Commands().call("tm_execute_restore", repo.dir(), target);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["stashApplied"], false);
  EXPECT_EQ(a.value["warning"],
            "The restore is done, but your stashed changes could not be re-applied: a.txt, "
            "b.txt conflict. They are kept in the stash (stash@{0}).");
  EXPECT_EQ(repo.head(), target);
  EXPECT_EQ(repo.git({"stash", "list", "--format=%s"}),
            "On main: Time Machine auto-stash\nOn main: older work");
  // Tracked changes are in the tree of the stash entry itself, unlike untracked files, which need
  // its third parent.
  EXPECT_EQ(repo.git({"show", "stash@{0}:a.txt"}), "mine");
  EXPECT_EQ(repo.rev("stash@{1}"), older);
  // Lists the paths git holds as unmerged. For a.txt the stash was made on "later", the tree now
  // has "base" and the stash has "mine": both sides differ from the common version, so the pop
  // stops with a conflict in each file.
  EXPECT_EQ(repo.git({"diff", "--name-only", "--diff-filter=U"}), "a.txt\nb.txt");
  ASSERT_EQ(events(repo).size(), 1u);
  EXPECT_EQ(events(repo)[0]["stashed"], true);
}

// The rows of a timeline: a step's summary, an event's op.
std::vector<std::string> timeline_rows(const Commands& c, TempRepo& repo) {
  const Answer a =
      c.CommandClient::call("tm_get_timeline", {{"repoPath", repo.dir()}, {"limit", 100}});
  // Expected rather than asserted, as gtest's ASSERT macros can be used only in functions that
  // return void.
  EXPECT_TRUE(a.ok) << a.value;
  std::vector<std::string> rows;
  for (const auto& e : a.value["events"]) {
    rows.push_back(e.contains("op") ? e["op"].get<std::string>() : e["summary"].get<std::string>());
  }
  return rows;
}

// The reset a restore makes is git's reflog entry of the restore itself: the timeline lists
// the restore once, as the restore. A reset the user makes between the same two commits
// stays a step of its own.
TEST(RestoreTimeline, ARestoreIsOneRowOfTheTimeline) {
  TempRepo repo = two_commits();
  repo.commit("a.txt", "three\n", "three");
  const std::string target = repo.rev("HEAD~2");
  const std::string before = repo.head();
  const Commands c;
  ASSERT_TRUE(c.call("tm_execute_restore", repo.dir(), target).ok);
  ASSERT_EQ(events(repo).size(), 1u);
  // The time of the reflog entry the restore's reset made. With it the timeline can tie the event
  // to that entry and leave out the plain reset row.
  EXPECT_TRUE(events(repo)[0]["reflogTime"].is_number_integer()) << events(repo)[0];

  // HEAD's reflog has four entries here, three commits and one reset. The reset appears as the
  // restore's row, so there are four rows and not five.
  EXPECT_EQ(timeline_rows(c, repo),
            (std::vector<std::string>{"time_machine_restore", "Commit: three", "Commit: two",
                                      "Initial commit: base"}));
  // The quick undo offered now takes that reset back: it is named as the restore it was.
  const auto undo = c.CommandClient::call("tm_get_quick_undo", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(undo.ok) << undo;
  EXPECT_EQ(undo.value["description"], "Undo restore") << undo;

  // Back and forth between the restore's own two commits. The second reset has the same ends as
  // the restore, so matching by commits alone could wrongly absorb it into the restore's row.
  repo.git({"reset", "-q", "--hard", before});
  repo.git({"reset", "-q", "--hard", target});
  const std::string reset_to_target = "Reset to " + target.substr(0, 7);
  const std::string reset_to_before = "Reset to " + before.substr(0, 7);
  auto rows = timeline_rows(c, repo);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "time_machine_restore"), 1) << ::testing::PrintToString(rows);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), reset_to_target), 1) << ::testing::PrintToString(rows);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), reset_to_before), 1) << ::testing::PrintToString(rows);
  // The four rows from before plus the two resets.
  EXPECT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows);

  // A restore recorded before events kept the entry's time: matched to the reset or
  // checkout between its two commits a little before the event was written.
  const std::int64_t reset_time =
      std::stoll(repo.git({"reflog", "-1", "--date=unix", "--format=%gd"}).substr(6));
  // This event has no reflogTime, so it has to be matched through its commits and its own time,
  // written two seconds after the user's last reset from before to target.
  ASSERT_TRUE(timemachine::record_event(
      repo.dir(), json{{"op", "time_machine_restore"}, {"from", before}, {"to", target},
                       {"ts", korvane::testing::iso_utc(reset_time + 2)}, {"branch", "main"}, {"stashed", false}}));
  rows = timeline_rows(c, repo);
  // The added event takes over the row of the last reset. There are now two restores and no "Reset
  // to" row for the target, and the total stays at six.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "time_machine_restore"), 2) << ::testing::PrintToString(rows);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), reset_to_target), 0) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows);
}

// base: a.txt, .env and keys/id committed; then both secrets untracked and ignored, with
// *.log. The live copies of the secrets differ from the committed ones.
TempRepo secrets_once_committed() {
  TempRepo repo;
  repo.write("a.txt", "base\n").write(".env", "committed\n").write("keys/id", "old key\n");
  repo.commit("base");
  // --cached takes the files out of the index but leaves them on disk. The history then has a
  // first commit that tracks both secrets and a second that does not.
  repo.git({"rm", "-q", "--cached", ".env", "keys/id"});
  // The ignore rules must be in place before the commit, since committing picks up new files from
  // the work tree and would otherwise track both secrets again.
  repo.write(".gitignore", ".env\nkeys/\n*.log\n").commit("ignore secrets");
  repo.write(".env", "live secret\n").write("keys/id", "live key\n").write("run.log", "log\n");
  return repo;
}

TEST(RestoreExecute, IgnoredFilesTheTargetTracksAreNamedAndKeptInAStashEntryOfTheirOwn) {
  struct Case {
    const char* name;
    bool work;  // an uncommitted change to a tracked file as well
  };
  const Commands c;
  for (const Case k : {Case{"only ignored files", false}, Case{"with work", true}}) {
    SCOPED_TRACE(k.name);
    TempRepo repo = secrets_once_committed();
    const std::string older = older_stash(repo);
    const std::string target = repo.rev("HEAD~1");
    // Adds a second reason to stash. The work must come back after the reset, while the ignored
    // files must stay in an entry of their own.
    if (k.work) repo.write("a.txt", "mine\n");

    const Answer preview = c.call("tm_preview_restore", repo.dir(), target);
    ASSERT_TRUE(preview.ok) << preview.value;
    EXPECT_EQ(preview.value["safety"]["replacedFiles"],
              (json{{{"ignored", true}, {"path", ".env"}},
                    {{"ignored", true}, {"path", "keys/id"}}}));
    EXPECT_EQ(preview.value["safety"]["level"], "dangerous");  // on main
    // Searched for instead of read by position, because the reasons before it change with the
    // uncommitted work.
    const json& reasons = preview.value["safety"]["reasons"];
    EXPECT_NE(std::find(reasons.begin(), reasons.end(),
                        reason("warning",
                               "Ignored files this commit tracks will be replaced by its "
                               "version; yours are kept in the stash: .env, keys/id")),
              reasons.end())
        << reasons;
    // This stash comes first, since the reset would overwrite the files. --all is needed because
    // --include-untracked skips ignored files, and the listed paths keep others such as run.log
    // out of the entry.
    EXPECT_EQ(preview.value["steps"][0]["command"],
              "git stash push --all -m 'Time Machine auto-stash (ignored files)' -- '.env' "
              "'keys/id'");

    const Answer a = c.call("tm_execute_restore", repo.dir(), target);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(repo.head(), target);
    // Refers to the uncommitted work alone. The stashed ignored files are reported through the
    // warning, so with only those present this is false.
    EXPECT_EQ(a.value["stashApplied"], k.work);
    EXPECT_EQ(a.value["warning"],
              "Restored successfully. The restored commit's version replaced your ignored "
              "files; yours are in the stash (\"Time Machine auto-stash (ignored files)\"): "
              ".env, keys/id");
    EXPECT_EQ(repo.read(".env"), "committed\n");
    EXPECT_EQ(repo.read("a.txt"), k.work ? "mine\n" : "base\n");
    // An ignored file the target does not track is left where it is.
    EXPECT_EQ(repo.read("run.log"), "log\n");
    // The entry made for the work is gone after its pop, even in the case that had one, so the
    // ignored files' entry is again on top of the user's older one.
    EXPECT_EQ(repo.git({"stash", "list", "--format=%s"}),
              "On main: Time Machine auto-stash (ignored files)\nOn main: older work");
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:.env"}), "live secret");
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:keys/id"}), "live key");
    // Exactly the two replaced files. run.log is ignored as well, but the target does not track
    // it, so it must not be moved away.
    EXPECT_EQ(repo.git({"ls-tree", "-r", "--name-only", "stash@{0}^3"}), ".env\nkeys/id");
    EXPECT_EQ(repo.rev("stash@{1}"), older);
    ASSERT_EQ(events(repo).size(), 1u);
    EXPECT_EQ(events(repo)[0]["stashed"], true);
  }
}

TEST(RestoreExecute, FilesInADirectoryWhereTheTargetHasAFileAreListedAndKeptInTheStash) {
  struct Case {
    const char* name;
    std::string path;  // the one file in a/
    bool ignored;
    std::string entry;  // the stash entry that keeps it
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"untracked", "a/x.txt", false, "On main: Time Machine auto-stash",
       "The restore is done, but your stashed changes could not be re-applied: a/x.txt "
       "conflicts. They are kept in the stash (stash@{0})."},
      // Only an ignored file in it: the work tree counts as clean, so nothing else would
      // have kept it from the reset.
      {"ignored", "a/data.bin", true, "On main: Time Machine auto-stash (ignored files)",
       "Restored successfully. The restored commit's version replaced your ignored files; "
       "yours are in the stash (\"Time Machine auto-stash (ignored files)\"): a/data.bin"},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo;
    repo.write("a", "target's a\n").write("b.txt", "base\n").commit("base");
    // Frees the name "a" so that a directory can take its place, and ignores *.bin, which makes
    // a/data.bin an ignored file while a/x.txt stays a plain untracked one.
    repo.remove("a").write(".gitignore", "*.bin\n").commit("drop a");
    const std::string target = repo.rev("HEAD~1");
    // Turns "a" into a directory. To bring back the file of that name, the reset has to remove the
    // directory with everything in it, although the target tracks neither of the paths inside.
    repo.write(k.path, "mine\n");

    const Answer preview = c.call("tm_preview_restore", repo.dir(), target);
    ASSERT_TRUE(preview.ok) << preview.value;
    EXPECT_EQ(preview.value["safety"]["replacedFiles"],
              (json{{{"ignored", k.ignored}, {"path", k.path}}}));

    const Answer a = c.call("tm_execute_restore", repo.dir(), target);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(repo.head(), target);
    EXPECT_EQ(repo.read("a"), "target's a\n");
    // False for two reasons: the untracked file cannot go back while "a" is a file, and the
    // ignored one was never part of the work to be re-applied.
    EXPECT_EQ(a.value["stashApplied"], false);
    // Read with a default, so that a missing warning shows up as a failed comparison instead of an
    // access to a key that is not there.
    EXPECT_EQ(a.value.value("warning", json()), k.warning);
    EXPECT_EQ(repo.git({"stash", "list", "--format=%s"}), k.entry);
    EXPECT_EQ(repo.git({"show", "stash@{0}^3:" + k.path}), "mine");
  }
}

// Refuses every change of a branch or HEAD (a reset's last step), not a rewrite to the
// same id (the stash's own reset of the tree).
void refuse_moving_head(TempRepo& repo) {
  // git runs this hook when refs are about to change and drops the whole update if the hook fails
  // in the "prepared" state. refs/stash does not match the pattern, so stashing still works while
  // the reset's move of the branch is refused.
  const fs::path hook = repo.path() / ".git" / "hooks" / "reference-transaction";
  fs::create_directories(hook.parent_path());
  std::ofstream(hook) << "#!/bin/sh\n"
                         "[ \"$1\" = prepared ] || exit 0\n"
                         "while read old new ref; do\n"
                         "  [ \"$old\" = \"$new\" ] && continue\n"
                         "  case \"$ref\" in HEAD|refs/heads/*) exit 1;; esac\n"
                         "done\n"
                         "exit 0\n";
  // git skips a hook that is not executable. The stream above is a temporary, closed at the end of
  // its statement, so the script is complete by now.
  fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
}

TEST(RestoreExecute, AFailedResetRecordsNoEventAndGivesTheWorkBackOrSaysWhereItIs) {
  struct Case {
    const char* name;
    std::string path;  // the uncommitted change
    bool given_back;
  };
  const std::vector<Case> cases = {
      {"change the target does not touch", "a.txt", true},
      // The reset moved the tree before its ref update was refused: the change to b.txt
      // no longer applies.
      {"change the target rewrites", "b.txt", false},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo = two_commits();
    const std::string older = older_stash(repo);
    const std::string head = repo.head();
    const std::string target = repo.rev("HEAD~1");
    repo.write(k.path, "mine\n");
    // Installed last, because from here on the repository accepts no further commit.
    refuse_moving_head(repo);

    const Answer a = c.call("tm_execute_restore", repo.dir(), target);
    ASSERT_FALSE(a.ok) << a.value;
    // Only the start and the end of the message are fixed; between them stands git's own text,
    // which this test leaves open.
    const std::string prefix = "Failed to reset to " + target + ": git failed: ";
    EXPECT_EQ(a.message().substr(0, prefix.size()), prefix) << a.message();
    const std::string suffix = "; your changes are in the stash";
    // The length is checked first because the subtraction is unsigned: on a shorter message it
    // would wrap to a huge position and substr would throw.
    const bool says_stash = a.message().size() > suffix.size() &&
                            a.message().substr(a.message().size() - suffix.size()) == suffix;
    EXPECT_EQ(says_stash, !k.given_back) << a.message();
    EXPECT_EQ(repo.head(), head);
    EXPECT_TRUE(events(repo).empty());
    if (k.given_back) {
      EXPECT_EQ(repo.read(k.path), "mine\n");
      // The work was popped again, so the user's older entry must be the only one left.
      EXPECT_EQ(stash_ids(repo), older);
    } else {
      EXPECT_EQ(repo.git({"stash", "list", "--format=%s"}),
                "On main: Time Machine auto-stash\nOn main: older work");
      EXPECT_EQ(repo.git({"show", "stash@{0}:" + k.path}), "mine");
    }
  }
}

TEST(RestoreExecute, AFailedResetLeavesIgnoredFilesInTheStashAndSaysSo) {
  TempRepo repo = secrets_once_committed();
  const std::string head = repo.head();
  // The setup's commits are done by now; the hook would have refused them too.
  refuse_moving_head(repo);

  const Answer a = Commands().call("tm_execute_restore", repo.dir(), repo.rev("HEAD~1"));
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(repo.head(), head);
  EXPECT_TRUE(events(repo).empty());
  // The refused reset wrote the target's files before its ref update: the entry cannot
  // come back over them and stays, and the message says so.
  EXPECT_TRUE(a.message().ends_with("; your changes are in the stash")) << a.message();
  EXPECT_EQ(repo.git({"stash", "list", "--format=%s"}),
            "On main: Time Machine auto-stash (ignored files)");
  // The live copies can be lost only if this entry lacks them, since the refused reset has already
  // put the committed versions into the work tree.
  EXPECT_EQ(repo.git({"show", "stash@{0}^3:.env"}), "live secret");
  EXPECT_EQ(repo.git({"show", "stash@{0}^3:keys/id"}), "live key");
}

// What a restore would change; read without any git run that may refresh the index.
struct Snapshot {
  std::string refs;
  std::string index;
  fs::file_time_type index_time;
  std::vector<std::pair<std::string, std::string>> files;
  bool data_dir = false;

  static Snapshot of(TempRepo& repo) {
    Snapshot s;
    // for-each-ref also lists refs/stash, so a stash entry made by a preview would show up here.
    // HEAD's commit is added because it is not among the listed refs.
    s.refs = repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}) + "\n" + repo.head();
    std::ifstream in(repo.path() / ".git" / "index", std::ios::binary);
    s.index.assign(std::istreambuf_iterator<char>(in), {});
    // Compared beside the bytes, so that an index rewritten with identical content is noticed too.
    s.index_time = fs::last_write_time(repo.path() / ".git" / "index");
    for (const char* f : {"a.txt", "b.txt", "u.txt"}) {
      // A missing file gets a marker, so that a file appearing or disappearing counts as a
      // difference.
      s.files.emplace_back(f, repo.exists(f) ? repo.read(f) : "(none)");
    }
    // Reading commands must not even create the folder that holds the repository's own data.
    s.data_dir = fs::exists(config::repo_data_dir(repo.dir()));
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

TEST(RestorePreview, ShowsTheStepsAndTheSafetyAndWritesNothing) {
  struct Case {
    const char* name;
    bool dirty;
    std::string target;
    json steps;
  };
  // The steps repeat the target as the caller wrote it, so a relative HEAD~1 is shown and not the
  // hash it stands for.
  const json reset_step = {{"command", "git reset --hard HEAD~1"},
                           {"description", "Reset HEAD to HEAD~1"},
                           {"reversible", true}};
  const std::vector<Case> cases = {
      {"clean", false, "HEAD~1", json::array({reset_step})},
      {"dirty", true, "HEAD~1",
       json::array({{{"command", "git stash push --include-untracked -m 'Time Machine auto-stash'"},
                     {"description", "Stash uncommitted changes"},
                     {"reversible", true}},
                    reset_step,
                    {{"command", "git stash pop"},
                     {"description", "Restore stashed changes"},
                     {"reversible", true}}})},
  };
  const Commands c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo = two_commits();
    older_stash(repo);
    if (k.dirty) repo.write("b.txt", "mine\n").write("u.txt", "new\n");
    // Same content, newer time: a status that may write would refresh the index now.
    fs::last_write_time(repo.path() / "a.txt",
                        fs::last_write_time(repo.path() / "a.txt") + std::chrono::seconds(5));
    const Snapshot before = Snapshot::of(repo);

    const Answer a = c.call("tm_preview_restore", repo.dir(), k.target);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["steps"], k.steps);
    EXPECT_EQ(a.value["resultingState"],
              (json{{"branch", "main"},
                    {"head", k.target},
                    {"workingTree", k.dirty ? "stashed" : "clean"}}));
    // Also called between the two snapshots, so the comparison below covers the analysis as well
    // as the preview.
    const Answer safety = c.call("tm_analyze_safety", repo.dir(), k.target);
    ASSERT_TRUE(safety.ok) << safety.value;
    EXPECT_EQ(a.value["safety"], safety.value);
    EXPECT_EQ(Snapshot::of(repo), before);
  }
}

TEST(RestorePreview, AShortTargetIsDescribedWhole) {
  TempRepo repo = two_commits();
  // Five characters, fewer than the seven a full hash is shortened to in a description. The short
  // form must be shown whole, while the full id below is cut to seven.
  const std::string abbreviated = repo.rev("HEAD~1").substr(0, 5);
  const Answer a = Commands().call("tm_preview_restore", repo.dir(), abbreviated);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["steps"][0]["description"], "Reset HEAD to " + abbreviated);
  const Answer full = Commands().call("tm_preview_restore", repo.dir(), repo.rev("HEAD~1"));
  EXPECT_EQ(full.value["steps"][0]["description"],
            "Reset HEAD to " + repo.rev("HEAD~1").substr(0, 7));
}

TEST(RestoreExecute, ARepositoryWithoutCommitsFailsAndChangesNothing) {
  TempRepo repo;
  repo.write("a.txt", "x\n");
  const Commands c;
  // HEAD points to a branch without a commit here, so it resolves to nothing and gets the same
  // code as an unknown target.
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    const Answer a = c.call(command, repo.dir(), "HEAD");
    ASSERT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
  }
  // The untracked file must still be in place: the target is refused before any work is stashed.
  EXPECT_TRUE(repo.exists("a.txt"));
  EXPECT_TRUE(events(repo).empty());
}

}  // namespace restore_commands_test
}  // namespace
}  // namespace korvane::app::commands
