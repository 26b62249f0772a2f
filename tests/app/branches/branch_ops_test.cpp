/*
 * Runs the commands that create, check out, delete and rename branches against real temporary git
 * repositories, then checks both the JSON answer and the state git is left in. Most tests start
 * from with_origin(), and their expected results depend on its exact history. Local state is read
 * through has_branch and current, the bare origin through remote_has_branch, and refusals go
 * through expect_error. Tests about stacks write the stacks file before the command and compare
 * the whole file afterwards. The LFS test also swaps the installed event sink and has to put it
 * back.
 */
#include "app/commands/branches/branch_ops.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/stacks/stack_file.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/event_recorder.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace branch_ops_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_branch_ops_commands>;

using Recorder = korvane::testing::EventRecorder;

// Asks for the full ref, so a tag or a remote-tracking branch of the same name does not count. A
// missing branch makes rev-parse exit with an error, which is the "no" answer here; hence try_git
// and its ok flag.
bool has_branch(TempRepo& repo, const std::string& name) {
  return repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/" + name}).ok;
}

// Asks the remote itself rather than the local tracking refs, which can be stale. ls-remote also
// succeeds when nothing matches, so the output has to be non-empty as well.
bool remote_has_branch(TempRepo& repo, const std::string& name) {
  auto out = repo.try_git({"ls-remote", "--heads", "origin", "refs/heads/" + name});
  return out.ok && !out.out.empty();
}

// Git prints nothing on a detached HEAD, so comparing the result with a branch name fails in that
// state too.
std::string current(TempRepo& repo) { return repo.git({"branch", "--show-current"}); }

// main with two commits, "merged" (already in main) and "topic" (one commit of its own),
// all pushed to a bare origin.
TempRepo with_origin() {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // Both branches start at the first commit. Main then gains b.txt and topic gains t.txt, so
  // "merged" is an ancestor of main while topic and main have diverged.
  repo.branch("merged");
  repo.branch("topic");
  repo.checkout("topic").commit("t.txt", "topic\n").checkout("main");
  repo.commit("b.txt", "b\n");
  // Has to come last, so that origin gets the finished branches. A branch that a test makes
  // afterwards, such as "wip" or "local-only", exists only locally.
  repo.bare_remote();
  return repo;
}

// Checks a refusal by its code, the start of its message and, if one is given, its operation. Only
// the start is compared because text produced by git may follow it.
void expect_error(const Answer& a, const std::string& code, const std::string& message_start,
                  const std::string& operation = {}) {
  // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
  ASSERT_FALSE(a.ok) << a.value.dump();
  ASSERT_TRUE(a.value.is_object()) << a.value.dump();
  EXPECT_EQ(a.value["code"], code) << a.value.dump();
  // rfind with position 0 can match only at the very start, so a result of 0 means "starts with
  // message_start".
  EXPECT_EQ(a.value["message"].get<std::string>().rfind(message_start, 0), 0u) << a.value.dump();
  if (!operation.empty()) {
    // The answer is const, and operator[] must not be used on a const json for a key that is
    // absent. value() turns a missing operation into a failed comparison instead.
    EXPECT_EQ(a.value.value("operation", ""), operation);
  }
}

// Builds the stacks file content and names the stacks by position. {{"topic"}, {"main", "topic"}}
// gives s1 with topic and s2 with main and topic, so a test can tell which stack survived.
json stacks_of(const std::vector<std::vector<std::string>>& members) {
  json stacks = json::array();
  int n = 0;
  for (const auto& branches : members) {
    stacks.push_back({{"name", "s" + std::to_string(++n)}, {"branches", branches}});
  }
  return json{{"stacks", stacks}};
}

TEST(BranchOps, CreatesAtTheSourceAndSwitchesOnlyWhenAsked) {
  TempRepo repo = with_origin();
  Commands c;
  // Topic and main point at different commits, so finding "stay" at this one proves that the
  // source was used and not HEAD.
  const std::string topic = repo.rev("topic");

  auto a = c.call("create_branch",
                  {{"repoPath", repo.dir()}, {"name", "stay"}, {"source", "topic"},
                   {"checkout", false}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Created branch stay");
  EXPECT_EQ(repo.rev("stay"), topic);
  EXPECT_EQ(current(repo), "main");

  // HEAD is still main here because the first call did not switch, so "go" has to land on main's
  // commit.
  a = c.call("create_branch",
             {{"repoPath", repo.dir()}, {"name", "go"}, {"source", "HEAD"}, {"checkout", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Created and switched to go");
  EXPECT_EQ(current(repo), "go");
  EXPECT_EQ(repo.rev("go"), repo.rev("main"));
}

TEST(BranchOps, CreateFromUnknownSourceAnswersBranchNotFoundAndCreatesNothing) {
  TempRepo repo = with_origin();
  Commands c;
  // The new name is valid, so the refusal comes from the source alone, and the message quotes the
  // source rather than the name.
  auto a = c.call("create_branch", {{"repoPath", repo.dir()}, {"name", "x"},
                                    {"source", "no-such-rev"}, {"checkout", false}});
  expect_error(a, "BRANCH_NOT_FOUND", "Branch not found: no-such-rev");
  EXPECT_FALSE(has_branch(repo, "x"));
}

TEST(BranchOps, CreateKeepsTheBranchWhenItsCheckoutIsRefused) {
  TempRepo repo = with_origin();
  // t.txt is untracked on main but tracked on topic, so git refuses a switch that would overwrite
  // it. Creating the branch does not touch the work tree and still succeeds.
  repo.write("t.txt", "local edit that topic would overwrite\n");
  Commands c;
  auto a = c.call("create_branch", {{"repoPath", repo.dir()}, {"name", "from-topic"},
                                    {"source", "topic"}, {"checkout", true}});
  // The answer says which step failed: the branch is there, the switch to it is not, with
  // the checkout's own code and files for the page's hint.
  expect_error(a, "CHECKOUT_CONFLICT",
               "Created branch from-topic, but could not switch to it: Checkout conflict in 1 files (t.txt)",
               "create-branch");
  // The extra parentheses keep the braced value together as one macro argument; its commas would
  // otherwise split it.
  EXPECT_EQ(a.value["details"], (json{{"conflicts", {"t.txt"}}, {"createdBranch", "from-topic"}}));
  EXPECT_TRUE(has_branch(repo, "from-topic"));
  EXPECT_EQ(current(repo), "main");
  EXPECT_EQ(repo.read("t.txt"), "local edit that topic would overwrite\n");

  // A tracked change the new branch's commit would overwrite is the same refusal.
  repo.git({"add", "t.txt"});
  repo.git({"commit", "-qm", "t on main"});
  // Main now tracks t.txt with content that differs from topic's, so this edit blocks the switch
  // as a change to a tracked file, not as an untracked file. The call below needs a new name
  // because "from-topic" already exists.
  repo.write("t.txt", "uncommitted\n");
  a = c.call("create_branch", {{"repoPath", repo.dir()}, {"name", "second"},
                               {"source", "topic"}, {"checkout", true}});
  expect_error(a, "CHECKOUT_CONFLICT", "Created branch second, but could not switch to it: ",
               "create-branch");
  EXPECT_EQ(a.value["details"]["createdBranch"], "second");
  EXPECT_TRUE(has_branch(repo, "second"));
  EXPECT_EQ(current(repo), "main");
}

TEST(BranchOps, ChecksOutLocalAndRemoteOnlyBranches) {
  TempRepo repo = with_origin();
  // The branch is made and pushed from a second clone, so after the fetch this repository knows it
  // only as origin/shared.
  TempRepo colleague = repo.clone_remote();
  colleague.branch("shared").checkout("shared").commit("s.txt", "s\n");
  colleague.git({"push", "origin", "shared"});
  repo.git({"fetch", "origin"});
  Commands c;

  auto a = c.call("checkout_branch", {{"repoPath", repo.dir()}, {"branch", "topic"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Switched to topic");
  EXPECT_EQ(current(repo), "topic");

  // There is no local "shared" yet. The checkout has to create it at the remote's commit and set
  // its upstream, which the checks below confirm.
  a = c.call("checkout_branch", {{"repoPath", repo.dir()}, {"branch", "shared"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(current(repo), "shared");
  EXPECT_EQ(repo.rev("shared"), colleague.rev("shared"));
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "shared@{upstream}"}), "origin/shared");
}

TEST(BranchOps, CheckoutOfABranchNamedLikeAModifiedFileKeepsTheFile) {
  TempRepo repo;
  // The file and the branch share one name, so a checkout of "notes" could also be read as a path.
  // That reading would restore "original" and lose the edit. Both branches sit on the same commit,
  // so a real switch leaves the modified file alone.
  repo.commit("notes", "original\n");
  repo.branch("notes");
  repo.write("notes", "unsaved work\n");
  Commands c;
  auto a = c.call("checkout_branch", {{"repoPath", repo.dir()}, {"branch", "notes"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(current(repo), "notes");
  EXPECT_EQ(repo.read("notes"), "unsaved work\n");
}

TEST(BranchOps, CheckoutReportsLfsPointersWhoseContentIsMissing) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.branch("assets").checkout("assets");
  repo.write(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  // Committed without the LFS filter: the pointer text is what lands in the work tree.
  repo.write("big.bin",
             "version https://git-lfs.github.com/spec/v1\n"
             "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\n"
             "size 12345\n");
  repo.commit("add pointer");
  repo.checkout("main");

  Recorder sink;
  EventSink* const saved_sink = event_sink();
  // install_shell sets the control and the sink together, so the current control is read first and
  // passed back unchanged.
  ShellControl* const saved_control = shell();
  install_shell(saved_control, &sink);
  Commands c;
  auto a = c.call("checkout_branch", {{"repoPath", repo.dir()}, {"branch", "assets"}});
  // Restored before the first ASSERT: a failed one returns from the test, and the process would
  // then keep a pointer to the local recorder after its destruction.
  install_shell(saved_control, saved_sink);

  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Switched to assets");
  const auto events = sink.events();
  // Missing LFS content does not fail the checkout. It is announced in exactly one event, which
  // has to be sent by the time the call returns.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "lfs-stale-pointers");
  EXPECT_EQ(events[0].second, (json{{"count", 1}, {"files", {"big.bin"}}}));
}

TEST(BranchOps, DeleteRefusesAnUnmergedBranchUnlessForced) {
  TempRepo repo = with_origin();
  // Not pushed, so git judges it against HEAD only.
  repo.branch("wip").checkout("wip").commit("w.txt", "w\n").checkout("main");
  Commands c;
  // "merged" is an ancestor of main, so it can go without force.
  auto a = c.call("delete_branch", {{"repoPath", repo.dir()}, {"branch", "merged"},
                                    {"force", false}, {"deleteRemote", false}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Deleted branch 'merged'");
  EXPECT_FALSE(has_branch(repo, "merged"));
  // With deleteRemote false, the copy on origin has to outlive the local branch.
  EXPECT_TRUE(remote_has_branch(repo, "merged"));

  a = c.call("delete_branch", {{"repoPath", repo.dir()}, {"branch", "wip"}, {"force", false},
                               {"deleteRemote", false}});
  expect_error(a, "GIT_FAILURE", "Failed to delete local branch 'wip': ", "delete-branch");
  EXPECT_TRUE(has_branch(repo, "wip"));

  // Only the force flag differs from the refused call, so the flag alone decides the outcome.
  a = c.call("delete_branch", {{"repoPath", repo.dir()}, {"branch", "wip"}, {"force", true},
                               {"deleteRemote", false}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_FALSE(has_branch(repo, "wip"));
}

TEST(BranchOps, DeleteWithRemoteRemovesItFromItsConfiguredRemoteAndFromStacks) {
  TempRepo repo = with_origin();
  // Topic is the sole member of s1 and shares s2 with main, which covers both a stack that becomes
  // empty and one that shrinks. The deletion below needs force because topic is not merged.
  ASSERT_TRUE(stack::write_stacks_file(repo.dir(), stacks_of({{"topic"}, {"main", "topic"}})));
  Commands c;
  auto a = c.call("delete_branch", {{"repoPath", repo.dir()}, {"branch", "topic"},
                                    {"force", true}, {"deleteRemote", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_FALSE(has_branch(repo, "topic"));
  EXPECT_FALSE(remote_has_branch(repo, "topic"));
  // Another branch on the same remote stays, so the remote deletion is limited to the one name.
  EXPECT_TRUE(remote_has_branch(repo, "merged"));
  // The stack that only held the branch is gone; the other keeps its remaining member.
  EXPECT_EQ(stack::read_stacks_file(repo.dir()),
            (json{{"stacks", {{{"name", "s2"}, {"branches", {"main"}}}}}}));
}

TEST(BranchOps, FailedRemoteDeletionStillTakesTheBranchOutOfStacks) {
  TempRepo repo = with_origin();
  repo.branch("local-only");
  ASSERT_TRUE(stack::write_stacks_file(repo.dir(), stacks_of({{"local-only", "topic"}})));
  Commands c;
  // The branch was never pushed, so the local deletion succeeds and the remote one then fails. The
  // answer is an error, yet the stacks still have to be updated; returning early would leave s1
  // naming a branch that no longer exists.
  auto a = c.call("delete_branch", {{"repoPath", repo.dir()}, {"branch", "local-only"},
                                    {"force", true}, {"deleteRemote", true}});
  expect_error(a, "GIT_FAILURE", "Local branch 'local-only' deleted, but failed to delete remote: ",
               "delete-branch");
  EXPECT_FALSE(has_branch(repo, "local-only"));
  EXPECT_EQ(stack::read_stacks_file(repo.dir()),
            (json{{"stacks", {{{"name", "s1"}, {"branches", {"topic"}}}}}}));
}

TEST(BranchOps, DeleteBranchesAnswersPerNameAndTouchesNoRemote) {
  TempRepo repo = with_origin();
  ASSERT_TRUE(stack::write_stacks_file(repo.dir(), stacks_of({{"topic", "main"}})));
  Commands c;
  // The four names cover an unmerged branch, the checked-out branch, a name that looks like an
  // option and a merged branch. One failure does not stop the names after it.
  auto a = c.call("delete_branches",
                  {{"repoPath", repo.dir()}, {"branches", {"topic", "main", "-D", "merged"}}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Deleted names keep the order of the request.
  EXPECT_EQ(a.value["deleted"], (json{"topic", "merged"}));
  ASSERT_EQ(a.value["failed"].size(), 2u) << a.value.dump();
  // Git does not delete the checked-out branch. The reason may be git's own wording, so it only
  // has to be non-empty, while the refusal of "-D" has a fixed text and is compared whole.
  EXPECT_EQ(a.value["failed"][0]["branch"], "main");
  EXPECT_FALSE(a.value["failed"][0]["error"].get<std::string>().empty());
  EXPECT_EQ(a.value["failed"][1], (json{{"branch", "-D"}, {"error", "Invalid branch name: -D"}}));
  EXPECT_TRUE(has_branch(repo, "main"));
  EXPECT_FALSE(has_branch(repo, "topic"));  // unmerged, but this command always forces
  EXPECT_TRUE(remote_has_branch(repo, "topic"));
  // Main stays in s1 because its deletion failed: only names that were really deleted leave the
  // stacks.
  EXPECT_EQ(stack::read_stacks_file(repo.dir()),
            (json{{"stacks", {{{"name", "s1"}, {"branches", {"main"}}}}}}));

  a = c.call("delete_branches", {{"repoPath", repo.dir()}, {"branches", json::array()}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // An empty request succeeds with two empty lists; it is not an error.
  EXPECT_EQ(a.value, (json{{"deleted", json::array()}, {"failed", json::array()}}));
}

TEST(BranchOps, RenamesLocallyAndRefusesAnExistingTarget) {
  TempRepo repo = with_origin();
  Commands c;
  // The target exists, so the local rename fails and "merged" keeps its name even though a remote
  // rename was requested.
  auto a = c.call("rename_branch", {{"repoPath", repo.dir()}, {"oldName", "merged"},
                                    {"newName", "topic"}, {"renameRemote", true}});
  expect_error(a, "GIT_FAILURE", "git failed: ", "rename-branch");
  EXPECT_TRUE(has_branch(repo, "merged"));

  a = c.call("rename_branch", {{"repoPath", repo.dir()}, {"oldName", "merged"},
                               {"newName", "renamed"}, {"renameRemote", false}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Renamed 'merged' to 'renamed'");
  EXPECT_FALSE(has_branch(repo, "merged"));
  EXPECT_TRUE(has_branch(repo, "renamed"));
  // Without renameRemote, origin keeps the old name and never sees the new one.
  EXPECT_TRUE(remote_has_branch(repo, "merged"));
  EXPECT_FALSE(remote_has_branch(repo, "renamed"));
}

TEST(BranchOps, RenameWithRemoteMovesTheRemoteBranchAndTheUpstream) {
  TempRepo repo = with_origin();
  Commands c;
  auto a = c.call("rename_branch", {{"repoPath", repo.dir()}, {"oldName", "topic"},
                                    {"newName", "feature/topic"}, {"renameRemote", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "Renamed 'topic' to 'feature/topic'");
  EXPECT_FALSE(remote_has_branch(repo, "topic"));
  EXPECT_TRUE(remote_has_branch(repo, "feature/topic"));
  // The upstream has to follow the rename; otherwise the branch would go on tracking the name just
  // removed from origin.
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "feature/topic@{upstream}"}),
            "origin/feature/topic");

  // Never pushed: the old remote branch cannot be deleted, which is only a warning.
  repo.branch("fresh");
  a = c.call("rename_branch", {{"repoPath", repo.dir()}, {"oldName", "fresh"},
                               {"newName", "fresher"}, {"renameRemote", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(remote_has_branch(repo, "fresher"));

  // "+main" is a legal name; pushed as a bare refspec it would force local main somewhere.
  const std::string main_before = repo.git({"ls-remote", "origin", "refs/heads/main"});
  // Main has to be checked out so that the next commit puts it ahead of origin. Only then would a
  // push of main show up as a changed id in the last check.
  repo.git({"checkout", "-q", "main"});
  repo.commit("unpushed.txt", "local only\n");
  a = c.call("rename_branch", {{"repoPath", repo.dir()}, {"oldName", "fresher"},
                               {"newName", "+main"}, {"renameRemote", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_TRUE(remote_has_branch(repo, "+main"));
  // ls-remote prints the id, a tab and the ref name; the first 40 characters are the SHA-1 id.
  EXPECT_EQ(repo.git({"ls-remote", "origin", "refs/heads/+main"}).substr(0, 40),
            repo.rev("+main"));
  EXPECT_EQ(repo.git({"ls-remote", "origin", "refs/heads/main"}), main_before);
}

// Remotes read from the repository's configuration are content of a clone as well.
TEST(BranchOps, RefusesAConfiguredRemoteThatIsNotARemote) {
  TempRepo repo = with_origin();
  // This file would appear if the configured value were taken as an option and its command run.
  const fs::path marker = repo.path() / "pwned";
  const std::string hostile = "--upload-pack=touch " + marker.string();
  repo.git({"config", "branch.topic.remote", hostile});
  Commands c;
  auto a = c.call("delete_branch", {{"repoPath", repo.dir()}, {"branch", "topic"},
                                    {"force", true}, {"deleteRemote", true}});
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(has_branch(repo, "topic"));  // refused before anything was deleted

  // Deletion checks the remote before it touches anything, whereas rename finishes the local step
  // first and fails at the push. Its message therefore has to say that the local branch already
  // has the new name.
  a = c.call("rename_branch", {{"repoPath", repo.dir()}, {"oldName", "topic"},
                               {"newName", "topic2"}, {"renameRemote", true}});
  expect_error(a, "GIT_FAILURE", "Local branch renamed to 'topic2', but failed to push to remote: ",
               "rename-branch");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(remote_has_branch(repo, "topic"));
}

TEST(BranchOps, RefusesOptionLikeNamesInEveryCommand) {
  TempRepo repo = with_origin();
  const fs::path marker = repo.path() / "pwned";
  // The first three names carry the marker path, so acting on one of them could leave a file
  // behind. The last two are options that could change refs instead.
  const std::vector<std::string> names = {"--exec=touch " + marker.string(),
                                          "--upload-pack=touch " + marker.string(),
                                          "--output=" + marker.string(), "--mirror", "-D"};
  // Lists every ref, so the comparison at the end notices a change to any branch, tag or
  // remote-tracking ref.
  const std::string before = repo.git({"for-each-ref"});
  Commands c;
  for (const std::string& bad : names) {
    SCOPED_TRACE(bad);
    // Each call puts the bad name in one argument and keeps the others valid, so the refusal can
    // only come from that argument. Commands that take two names are called once for each
    // position.
    const std::vector<std::pair<std::string, json>> calls = {
        {"create_branch", {{"name", bad}, {"source", "HEAD"}, {"checkout", true}}},
        {"create_branch", {{"name", "ok"}, {"source", bad}, {"checkout", true}}},
        {"checkout_branch", {{"branch", bad}}},
        {"delete_branch", {{"branch", bad}, {"force", true}, {"deleteRemote", true}}},
        {"rename_branch", {{"oldName", bad}, {"newName", "ok"}, {"renameRemote", true}}},
        {"rename_branch", {{"oldName", "topic"}, {"newName", bad}, {"renameRemote", true}}},
    };
    // Copies each entry because the table is const and the payload still needs its repoPath.
    for (auto [command, payload] : calls) {
      payload["repoPath"] = repo.dir();
      auto a = c.call(command, payload);
      SCOPED_TRACE(command);
      ASSERT_FALSE(a.ok) << a.value.dump();
      EXPECT_EQ(a.value["code"], "BRANCH_NOT_FOUND") << a.value.dump();
      // Only the end is compared, so the words before the name may differ between commands.
      EXPECT_TRUE(a.value["message"].get<std::string>().ends_with(": " + bad)) << a.value.dump();
    }
    // The batch command succeeds as a whole and lists the bad name under "failed", unlike the
    // single commands above.
    auto a = c.call("delete_branches", {{"repoPath", repo.dir()}, {"branches", {bad}}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["failed"],
              (json{{{"branch", bad}, {"error", "Invalid branch name: " + bad}}}));
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(repo.git({"for-each-ref"}), before);
  EXPECT_EQ(current(repo), "main");
}

}  // namespace branch_ops_test
}  // namespace
}  // namespace korvane::app::commands
