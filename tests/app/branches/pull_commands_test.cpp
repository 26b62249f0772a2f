/*
 * Exercises the pull and fetch commands against a real origin shared by two clones, "mine", where
 * the commands run, and "colleague", which moves the origin. A test sets up a history and local
 * changes, calls a command by name, then compares the answer with the heads, files and stash list
 * of the clone. Much of it is about autostash: changes are stashed, the pull runs, and the stash
 * is popped or kept and named in the error. The rest covers rebasing with local merges, names that
 * must be refused before git runs, and the recorded fetch time.
 */
#include "app/commands/branches/pull.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace pull_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_pull_commands>;

// Subjects of the stash list, newest first.
std::vector<std::string> stash_subjects(TempRepo& repo) {
  // An empty stash list gives an empty text and so an empty vector. For "a\nb" the loop takes "a"
  // with end 1, moves to 2, takes "b" with end 3 and stops at 4.
  std::vector<std::string> out;
  const std::string text = repo.git({"stash", "list", "--format=%gs"});
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may have no newline after it; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

using Shared = korvane::testing::SharedOrigin;

// Tests find this text in the stash list after git's own "On main: " prefix, so it is tied to the
// branch main.
const std::string kStashMessage = "Auto-stash before pull on main";
// The escapes are the UTF-8 bytes of the curly quotes U+201C and U+201D. This constant is built
// from kStashMessage and must stay below it, as namespace-scope strings in one file are
// initialised in order of definition.
const std::string kQuotedStash = "\xE2\x80\x9C" + kStashMessage + "\xE2\x80\x9D";
// The escape is the UTF-8 form of an em dash, U+2014. The same text serves as an error message and
// as the popError detail.
const std::string kRebaseBusy = "rebase in progress \xE2\x80\x94 resolve or abort it first";

TEST(PullCommands, FastForwardsTheCurrentBranchAndRecordsTheFetchTime) {
  Shared s;
  s.colleague_pushes("b.txt", "theirs\n");
  const Commands c;
  // No time is recorded before the first pull, so the value found afterwards must come from that
  // pull.
  ASSERT_FALSE(read_fetch_timestamp(s.mine.dir()).has_value());

  const Answer a = c.call("pull_current_branch", {{"repoPath", s.mine.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Pulled main");
  // Equal commit ids show a fast-forward: a merge or a replayed commit would have given mine a
  // different head.
  EXPECT_EQ(s.mine.head(), s.colleague.head());
  EXPECT_EQ(s.mine.read("b.txt"), "theirs\n");
  EXPECT_TRUE(read_fetch_timestamp(s.mine.dir()).has_value());

  s.colleague_pushes("c.txt", "more\n");
  // Naming the branch that is checked out gives the same result and wording as pulling the current
  // one.
  const Answer named = c.call("pull_branch", {{"repoPath", s.mine.dir()}, {"branch", "main"}});
  ASSERT_TRUE(named.ok) << named.value;
  EXPECT_EQ(named.value, "Pulled main");
  EXPECT_EQ(s.mine.head(), s.colleague.head());
}

TEST(PullCommands, UpdatesAnotherBranchFromOriginWithoutCheckingItOut) {
  Shared s;
  s.mine.branch("topic");
  // The -u records origin/topic as the upstream of topic, which the later pull of that branch can
  // follow.
  s.mine.git({"push", "-u", "origin", "topic"});
  s.colleague.git({"fetch", "origin"});
  s.colleague.git({"checkout", "-b", "topic", "origin/topic"});
  s.colleague.commit("t.txt", "topic work\n");
  s.colleague.git({"push", "origin", "topic"});
  const std::string main_before = s.mine.head();
  const Commands c;

  const Answer a = c.call("pull_branch",
                          {{"repoPath", s.mine.dir()}, {"branch", "topic"}, {"autostash", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Pulled topic");
  // The local branch ref itself has moved, not merely origin/topic, while HEAD and the work tree
  // stay on main.
  EXPECT_EQ(s.mine.rev("refs/heads/topic"), s.colleague.head());
  EXPECT_EQ(s.mine.head(), main_before);
  EXPECT_EQ(s.mine.git({"branch", "--show-current"}), "main");
}

TEST(PullCommands, RefusesAPullBlockedByLocalChangesAsADirtyWorkingTree) {
  Shared s;
  s.colleague_pushes("a.txt", "theirs\n");
  // The same file is changed by the incoming commit, so git cannot update it without losing this
  // edit.
  s.mine.write("a.txt", "mine, not committed\n");
  const Commands c;

  const Answer a = c.call("pull_current_branch", {{"repoPath", s.mine.dir()}});
  ASSERT_FALSE(a.ok);
  // The whole object is compared, so an added or missing key fails the test as well as a changed
  // text.
  EXPECT_EQ(a.value, (json{{"code", "DIRTY_WORKING_TREE"},
                           {"message", "Pull blocked by uncommitted changes"},
                           {"operation", "pull"},
                           {"details", {{"branch", "main"}}}}));
  EXPECT_EQ(s.mine.read("a.txt"), "mine, not committed\n");
}

TEST(PullCommands, AutostashPutsTrackedAndUntrackedChangesBackAfterThePull) {
  Shared s;
  s.colleague_pushes("b.txt", "theirs\n");
  // One tracked and one untracked change, neither of them in the file the colleague pushed, so
  // putting them back cannot conflict.
  s.mine.write("a.txt", "mine, not committed\n").write("new.txt", "untracked\n");
  const Commands c;

  const Answer a =
      c.call("pull_current_branch", {{"repoPath", s.mine.dir()}, {"autostash", true}});
  ASSERT_TRUE(a.ok) << a.value;
  // The wording differs from the plain "Pulled main" only when changes were really stashed and put
  // back.
  EXPECT_EQ(a.value, "Pulled main and re-applied your changes");
  EXPECT_EQ(s.mine.head(), s.colleague.head());
  EXPECT_EQ(s.mine.read("a.txt"), "mine, not committed\n");
  EXPECT_EQ(s.mine.read("new.txt"), "untracked\n");
  // After a clean pop the entry is gone; a leftover would offer the user the same changes twice.
  EXPECT_TRUE(stash_subjects(s.mine).empty());
}

TEST(PullCommands, AutostashWithNothingToStashLeavesAnOlderStashAlone) {
  struct Case {
    const char* command;
    json extra;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"pull_current_branch", json::object(), "Pulled main"},
      {"pull_branch", {{"branch", "main"}}, "Pulled main"},
      {"pull_remote_into_current",
       {{"remote", "origin"}, {"remoteBranch", "main"}},
       "Pulled origin/main into main"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    Shared s;
    s.mine.write("a.txt", "older unrelated work\n");
    // git stash push makes no entry when nothing has changed. A pop that assumed one had been made
    // would take this older entry and put unrelated work into the tree.
    s.mine.git({"stash", "push", "-m", "older work"});
    s.colleague_pushes("b.txt", "theirs\n");
    const Commands c;

    json payload = k.extra;
    payload["repoPath"] = s.mine.dir();
    payload["autostash"] = true;
    const Answer a = c.call(k.command, payload);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, k.answer);
    // "one" is the committed text, so the older stash was not applied; the list below shows it was
    // not dropped either.
    EXPECT_EQ(s.mine.read("a.txt"), "one\n");
    EXPECT_EQ(stash_subjects(s.mine), std::vector<std::string>{"On main: older work"});
  }
}

TEST(PullCommands, AFailedPullRestoresTheStashedChangesWhenNothingBlocksThem) {
  Shared s;
  s.mine.branch("local-only").checkout("local-only");
  // It tracks a branch origin does not have.
  s.mine.git({"config", "branch.local-only.remote", "origin"});
  s.mine.git({"config", "branch.local-only.merge", "refs/heads/local-only"});
  s.mine.write("a.txt", "mine, not committed\n");
  // Both the older entry and the new change touch a.txt with different texts, so popping the wrong
  // one would show in the file.
  s.mine.git({"stash", "push", "-m", "older work"});
  s.mine.write("a.txt", "mine again\n");
  const Commands c;

  // origin has no branch "local-only": the pull fails before touching the work tree.
  const Answer a = c.call("pull_current_branch", {{"repoPath", s.mine.dir()}, {"autostash", true}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "GIT_FAILURE");
  EXPECT_EQ(a.value.value("operation", ""), "pull");
  // Only the start is compared, because git's own error text follows it.
  EXPECT_EQ(a.message().rfind("Pull failed; your changes were restored. ", 0), 0u) << a.value;
  EXPECT_EQ(s.mine.read("a.txt"), "mine again\n");
  EXPECT_EQ(stash_subjects(s.mine), std::vector<std::string>{"On local-only: older work"});
}

TEST(PullCommands, AFailedPullThatStopsARebaseSaysTheChangesAreInTheStashList) {
  Shared s;
  s.colleague_pushes("a.txt", "theirs\n");
  // Both sides now have a commit that changes a.txt, so replaying ours on top of theirs stops on a
  // conflict.
  s.mine.commit("a.txt", "ours\n");
  // An untracked file in another path: it has nothing to do with the conflict and still has to be
  // accounted for.
  s.mine.write("notes.txt", "local notes\n");
  const Commands c;

  const Answer a = c.call("pull_current_branch", {{"repoPath", s.mine.dir()}, {"autostash", true}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "GIT_FAILURE");
  EXPECT_EQ(a.value.value("operation", ""), "pull");
  // The message must not claim a restore, as the stash cannot be popped while the rebase is
  // stopped.
  EXPECT_EQ(a.message().find("restored"), std::string::npos) << a.value;
  EXPECT_NE(a.message().find("safe in the stash list as " + kQuotedStash + "."),
            std::string::npos)
      << a.value;
  ASSERT_TRUE(a.value.contains("details")) << a.value;
  EXPECT_EQ(a.value["details"]["branch"], "main");
  EXPECT_EQ(a.value["details"]["stashMessage"], kStashMessage);
  // The reason for not popping is the unfinished rebase itself, given in the same words as the
  // refusal of later pulls.
  EXPECT_EQ(a.value["details"]["popError"], kRebaseBusy);
  EXPECT_EQ(stash_subjects(s.mine), std::vector<std::string>{"On main: " + kStashMessage});
  // The file is missing from the work tree, which shows that autostash takes untracked files too
  // and that the stash now holds them.
  EXPECT_FALSE(s.mine.exists("notes.txt"));

  // The stopped rebase now blocks every pull of the current branch before git runs.
  for (const json& payload :
       {json{{"repoPath", s.mine.dir()}}, json{{"repoPath", s.mine.dir()}, {"branch", "main"}},
        json{{"repoPath", s.mine.dir()}, {"remote", "origin"}, {"remoteBranch", "main"}}}) {
    // The payload's keys choose the command: "branch" means pull_branch, "remoteBranch" means
    // pull_remote_into_current, and neither means the current branch.
    const char* command = payload.contains("branch")         ? "pull_branch"
                          : payload.contains("remoteBranch") ? "pull_remote_into_current"
                                                             : "pull_current_branch";
    SCOPED_TRACE(command);
    const Answer busy = c.call(command, payload);
    ASSERT_FALSE(busy.ok);
    EXPECT_EQ(busy.value, (json{{"code", "IN_PROGRESS_OP"},
                                {"message", kRebaseBusy},
                                {"details", {{"operation", "rebase"}}}}));
  }
  EXPECT_EQ(stash_subjects(s.mine).size(), 1u);
}

TEST(PullCommands, APopConflictAfterASuccessfulPullKeepsTheStashAndNamesIt) {
  Shared s;
  s.colleague_pushes("a.txt", "theirs\n");
  // The same starting point as the blocked pull, but with autostash: the edit is moved away, main
  // fast-forwards, and the clash appears when the edit comes back.
  s.mine.write("a.txt", "mine, not committed\n");
  const Commands c;

  const Answer a = c.call("pull_current_branch", {{"repoPath", s.mine.dir()}, {"autostash", true}});
  ASSERT_FALSE(a.ok);
  // An error even though the pull itself went through, so a caller must not conclude from the
  // failure that HEAD has not moved.
  EXPECT_EQ(a.code(), "MERGE_CONFLICT");
  EXPECT_EQ(a.message(), "Pulled main, but re-applying your changes hit a conflict. Your work "
                           "is safe in the stash list as " +
                               kQuotedStash + ".");
  EXPECT_EQ(a.value.value("operation", ""), "pull");
  EXPECT_EQ(a.value["details"]["branch"], "main");
  EXPECT_EQ(a.value["details"]["stashMessage"], kStashMessage);
  // The text comes from git, so the test asks only that there is one.
  EXPECT_FALSE(a.value["details"]["popError"].get<std::string>().empty());
  EXPECT_EQ(s.mine.head(), s.colleague.head());
  // git keeps a stash entry when its pop conflicts, which is what makes the promise in the message
  // true.
  EXPECT_EQ(stash_subjects(s.mine), std::vector<std::string>{"On main: " + kStashMessage});
}

// A pull rebases, but a merge made locally stays a merge: flattened, its branch's commits
// would be replayed one by one and a conflict the merge already settled asked again.
TEST(PullCommands, KeepsLocalMergeCommitsAndNeverAsksAResolvedMergeAgain) {
  struct Case {
    const char* name;
    // Builds the local history; answers the local merge's second parent.
    std::function<std::string(Shared&)> setup;
    bool upstream_moves_after;  // the colleague pushes once more before the pull
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      // The user pulled by merging, settled the conflict by hand, then pulls again.
      {"resolved merge of the upstream",
       [](Shared& s) {
         // Both sides change a.txt, so the merge has to stop and the text "both" can only come
         // from the resolution by hand.
         s.colleague_pushes("a.txt", "theirs\n");
         s.mine.commit("a.txt", "ours\n");
         s.mine.git({"fetch", "origin"});
         EXPECT_FALSE(s.mine.try_git({"merge", "origin/main"}).ok);  // stops on a.txt
         s.mine.write("a.txt", "both\n").git({"add", "a.txt"});
         // --no-edit takes the prepared merge message, so no editor opens and blocks the test.
         s.mine.git({"commit", "--no-edit"});
         return s.colleague.head();
       },
       false, "a.txt", "both\n"},
      // A topic branch merged locally while the upstream moved on.
      {"topic merge under new upstream work",
       [](Shared& s) {
         s.mine.branch("topic").checkout("topic").commit("t.txt", "topic\n");
         const std::string topic = s.mine.head();
         // A commit on main as well makes the two lines diverge, so merging topic yields a merge
         // with two parents instead of a fast-forward.
         s.mine.checkout("main").commit("m.txt", "mine\n");
         s.mine.merge("topic");
         return topic;
       },
       true, "t.txt", "topic\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Shared s;
    const std::string second_parent = k.setup(s);
    const std::string merge = s.mine.head();
    // This must follow the setup: the new upstream commit is then absent from the local merge and
    // forces a real rebase of it.
    if (k.upstream_moves_after) s.colleague_pushes("c.txt", "theirs\n");
    const Commands c;

    const Answer a = c.call("pull_current_branch", {{"repoPath", s.mine.dir()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, "Pulled main");
    // git keeps this directory while a rebase is stopped, so its absence means the pull ran to the
    // end.
    EXPECT_FALSE(s.mine.exists(".git/rebase-merge"));
    EXPECT_EQ(s.mine.git({"status", "--porcelain"}), "");
    // HEAD is still a merge of the same two lines of work, on top of everything pulled.
    const std::string parents = s.mine.git({"rev-list", "--parents", "-n", "1", "HEAD"});
    // The commit's own id comes first, then one space before each parent, so a merge of two lines
    // gives 2.
    ASSERT_EQ(std::count(parents.begin(), parents.end(), ' '), 2) << parents;
    // A rebase gives the commits it replays new ids, so the second parent is recognised by its
    // subject rather than by its id.
    EXPECT_EQ(s.mine.git({"log", "-1", "--format=%s", "HEAD^2"}),
              s.mine.git({"log", "-1", "--format=%s", second_parent}));
    // The colleague's tip must be reachable from HEAD, otherwise the pull would have left
    // something out.
    EXPECT_TRUE(s.mine.try_git({"merge-base", "--is-ancestor", s.colleague.head(), "HEAD"}).ok);
    EXPECT_EQ(s.mine.read(k.file), k.content);
    if (!k.upstream_moves_after) {
      EXPECT_EQ(s.mine.head(), merge);  // nothing new came: the merge itself stays
    }
  }
}

TEST(PullCommands, MergesABranchOfAChosenRemoteIntoTheCurrentBranch) {
  Shared s;
  s.colleague.branch("feature").checkout("feature");
  // The feature commit adds a new file, so the uncommitted edit to a.txt can be stashed and put
  // back without a clash.
  s.colleague.commit("f.txt", "feature\n");
  s.colleague.git({"push", "origin", "feature"});
  s.mine.write("a.txt", "mine, not committed\n");
  const Commands c;

  const Answer a = c.call("pull_remote_into_current", {{"repoPath", s.mine.dir()},
                                                        {"remote", "origin"},
                                                        {"remoteBranch", "feature"},
                                                        {"autostash", true}});
  ASSERT_TRUE(a.ok) << a.value;
  // The answer names the chosen remote branch and the local one it went into, as the two differ
  // here.
  EXPECT_EQ(a.value, "Pulled origin/feature into main and re-applied your changes");
  EXPECT_EQ(s.mine.read("f.txt"), "feature\n");
  EXPECT_EQ(s.mine.read("a.txt"), "mine, not committed\n");
  EXPECT_TRUE(stash_subjects(s.mine).empty());
}

TEST(PullCommands, RefusesOptionLikeAndUnknownNamesBeforeAnyGitRuns) {
  Shared s;
  s.colleague_pushes("b.txt", "theirs\n");
  const std::string before = s.mine.head();
  const Commands c;
  const std::vector<std::string> bad = {"--upload-pack=touch pwned", "--exec=touch pwned",
                                        "--output=pwned", "-D"};
  std::vector<std::pair<std::string, json>> calls;
  // Each name is tried in the three places where a caller's text could end up on git's command
  // line: the remote, the remote branch and the local branch.
  for (const auto& name : bad) {
    calls.push_back({"pull_remote_into_current", {{"remote", name}, {"remoteBranch", "main"}}});
    calls.push_back({"pull_remote_into_current", {{"remote", "origin"}, {"remoteBranch", name}}});
    calls.push_back({"pull_branch", {{"branch", name}}});
  }
  // Well-formed, but not a configured remote: git would fetch from it as a path or URL.
  calls.push_back({"pull_remote_into_current",
                   {{"remote", "upstream"}, {"remoteBranch", "main"}}});
  for (auto& [command, payload] : calls) {
    SCOPED_TRACE(command + " " + payload.dump());
    payload["repoPath"] = s.mine.dir();
    // Autostash is on, so a stash made before the names were checked could show up in the list at
    // the end.
    payload["autostash"] = true;
    const Answer a = c.call(command, payload);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << a.value;
  }
  // A command smuggled in through an option could run in the clone, in the origin or in the test's
  // own directory, so all three are searched for the file.
  for (const fs::path& dir : {s.mine.path(), s.mine.remote_path(), fs::current_path()}) {
    EXPECT_FALSE(fs::exists(dir / "pwned")) << dir;
  }
  EXPECT_EQ(s.mine.head(), before);
  EXPECT_TRUE(stash_subjects(s.mine).empty());
}

TEST(FetchCommands, FetchesWithPruningRecordsTheTimeAndTakesTagsOnlyWhenAsked) {
  Shared s;
  s.mine.branch("old");
  s.mine.git({"push", "origin", "old"});
  // This makes sure mine knows origin/old before the colleague deletes it, so that there is
  // something to prune.
  s.mine.git({"fetch", "origin"});
  s.colleague.git({"push", "origin", "--delete", "old"});
  s.colleague.branch("fresh");
  s.colleague.git({"push", "origin", "fresh"});
  // The tag points at a commit within the fetched history. git's default is to bring such tags
  // along, so its absence after the first fetch means tags were actively left out.
  s.colleague.tag("v1");
  s.colleague.git({"push", "origin", "refs/tags/v1:refs/tags/v1"});
  const Commands c;
  // The start is in milliseconds since the epoch. A stamp recorded in seconds would be about a
  // thousand times smaller and fail the comparison below.
  const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  const Answer a = c.call("fetch_remote", {{"repoPath", s.mine.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Fetched");
  EXPECT_TRUE(s.mine.try_git({"rev-parse", "--verify", "refs/remotes/origin/fresh"}).ok);
  EXPECT_FALSE(s.mine.try_git({"rev-parse", "--verify", "refs/remotes/origin/old"}).ok);
  EXPECT_FALSE(s.mine.try_git({"rev-parse", "--verify", "refs/tags/v1"}).ok);
  const auto stamp = read_fetch_timestamp(s.mine.dir());
  ASSERT_TRUE(stamp.has_value());
  EXPECT_GE(static_cast<std::int64_t>(*stamp), start);

  // The same fetch with fetchTags set; without that key tags stay behind.
  const Answer tags = c.call("fetch_remote", {{"repoPath", s.mine.dir()}, {"fetchTags", true}});
  ASSERT_TRUE(tags.ok) << tags.value;
  EXPECT_TRUE(s.mine.try_git({"rev-parse", "--verify", "refs/tags/v1"}).ok);
}

TEST(FetchCommands, AFailedFetchRecordsNoTime) {
  TempRepo lonely;
  lonely.commit("a.txt", "one\n");
  // The remote is configured but its path does not exist, so the name passes and the failure comes
  // from git.
  lonely.git({"remote", "add", "origin", (lonely.path() / "missing").string()});
  const Commands c;

  const Answer a = c.call("fetch_remote", {{"repoPath", lonely.dir()}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "GIT_FAILURE");
  EXPECT_EQ(a.message().rfind("git failed: ", 0), 0u) << a.value;
  // The time may be written only after a successful fetch, or the user would be told the remote
  // was seen when it was not.
  EXPECT_FALSE(read_fetch_timestamp(lonely.dir()).has_value());
}

TEST(PullCommands, RecognisesGitsDirtyTreeMessages) {
  // The second text has capitals where git writes small letters, so the match must ignore case.
  for (const char* yes :
       {"error: cannot pull with rebase: You have unstaged changes.",
        "Your local changes to the following files WOULD BE OVERWRITTEN by merge",
        "Please commit your changes or stash them before you merge.",
        "error: cannot rebase: You have unstaged changes.", "It has uncommitted changes."}) {
    EXPECT_TRUE(is_dirty_tree_error(yes)) << yes;
  }
  // The first of these shares its opening words with a real message, so "please commit" alone must
  // not count. A merge conflict is not a dirty tree either.
  for (const char* no : {"Please commit your work first", "fatal: couldn't find remote ref x",
                         "CONFLICT (content): Merge conflict in a.txt"}) {
    EXPECT_FALSE(is_dirty_tree_error(no)) << no;
  }
}

}  // namespace pull_commands_test
}  // namespace
}  // namespace korvane::app::commands
