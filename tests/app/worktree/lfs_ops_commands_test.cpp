/*
 * Runs the LFS commands through the command client against temporary repositories and checks their
 * answers together with what they leave behind. Transfers go through call_recording, which swaps
 * the shared event sink for a recorder during one call, so that the order of progress and
 * completion events can be compared. The tracking tests read .gitattributes and the index instead,
 * because tracking first edits that file and stages it as a last step. The setup test changes the
 * smudge switch and reads it back through lfs_info.
 */
#include "app/commands/worktree/lfs_ops.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/events.hpp"
#include "app/dispatch/ipc.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/event_recorder.hpp"
#include "tests/support/files.hpp"
#include "tests/support/lfs_pair.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace lfs_ops_commands_test {

namespace fs = std::filesystem;
using korvane::testing::LfsPair;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;
using Commands = korvane::testing::FamilyClient<register_lfs_ops_commands>;

using Recorder = korvane::testing::EventRecorder;

// Calls one command with the recorder installed as the page.
struct Recorded {
  Answer answer;
  // Event name and payload, in the order they were sent.
  std::vector<std::pair<std::string, json>> events;
};
// The recorder is a local object while the installed sink is shared state, so the earlier sink has
// to be put back before this function returns; otherwise later events would go to a destroyed
// object. The shell control is passed through unchanged because install_shell sets both pointers
// at once.
Recorded call_recording(const Commands& c, const std::string& command, const json& payload) {
  Recorder sink;
  EventSink* const saved_sink = event_sink();
  ShellControl* const saved_control = shell();
  install_shell(saved_control, &sink);
  Answer answer = c.call(command, payload);
  install_shell(saved_control, saved_sink);
  return {std::move(answer), sink.events()};
}

// Lists the paths whose index entry differs from HEAD, so an edit that was made but not staged
// does not show up.
std::string staged(TempRepo& repo) { return repo.git({"diff", "--cached", "--name-only"}); }

TEST(LfsTransfers, PushAndPullSendProgressThenCompletionBeforeTheAnswer) {
  LfsPair pair;
  Commands c;
  const Recorded push = call_recording(c, "lfs_push", {{"repoPath", pair.mine.dir()}, {"remote", "origin"}});
  ASSERT_TRUE(push.answer.ok) << push.answer;
  EXPECT_TRUE(push.answer.value.contains("output"));
  // Must be an assertion that stops the test: the code below indexes size() - 2, which would wrap
  // around with fewer than two events.
  ASSERT_GE(push.events.size(), 2u);
  // Covers all events but the last one. Writing i + 1 < size() avoids subtracting from an unsigned
  // size.
  for (std::size_t i = 0; i + 1 < push.events.size(); ++i) {
    EXPECT_EQ(push.events[i].first, "lfs-progress");
    EXPECT_EQ(push.events[i].second["phase"], "uploading");
  }
  // The event just before completion must report the finished state, 2 of 2 objects and 100
  // percent, so a progress display does not stop short.
  EXPECT_EQ(push.events[push.events.size() - 2].second,
            (json{{"current", 2}, {"percent", 100}, {"phase", "uploading"}, {"total", 2}}));
  EXPECT_EQ(push.events.back(), (std::pair<std::string, json>{"lfs-complete", {{"operation", "push"}}}));

  const fs::path clone = pair.pointer_clone();
  // The include list goes in as an array of patterns; "*.bin" is the one that covers b.bin, whose
  // content is checked below.
  const Recorded pull = call_recording(
      c, "lfs_pull", {{"repoPath", clone.string()}, {"include", {"*.bin", "other/**"}}});
  ASSERT_TRUE(pull.answer.ok) << pull.answer;
  ASSERT_GE(pull.events.size(), 2u);
  EXPECT_EQ(pull.events.front().first, "lfs-progress");
  EXPECT_EQ(pull.events.front().second["phase"], "downloading");
  EXPECT_EQ(pull.events.back(), (std::pair<std::string, json>{"lfs-complete", {{"operation", "pull"}}}));
  // Reading the real content shows that the pull replaced the pointer text in the work tree, not
  // merely that events were sent.
  EXPECT_EQ(read_text(clone / "b.bin"), LfsPair::kB);
}

TEST(LfsTransfers, AFailureAnswersItsKindAndMessageAndSendsNoCompletion) {
  LfsPair pair;
  Commands c;
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(korvane::testing::closed_port()) + "/r.git";
  // Only a remote the repository lists is pushed to; this one refuses connections.
  pair.mine.git({"remote", "add", "closed", refused});
  const Recorded failed =
      call_recording(c, "lfs_push", {{"repoPath", pair.mine.dir()}, {"remote", "closed"}});
  ASSERT_FALSE(failed.answer.ok);
  EXPECT_EQ(failed.answer.code(), "INTERNAL");
  EXPECT_FALSE(failed.answer.value.contains("details"));
  // The error message is itself JSON text with a kind and a message, while the outer code stays
  // INTERNAL. The page therefore learns of a network failure from the parsed kind, not from the
  // code.
  const json body = json::parse(failed.answer.message());
  EXPECT_EQ(body["kind"], "network");
  EXPECT_NE(body["message"].get<std::string>().find("connection refused"), std::string::npos);
  // Compact, kind first: the page reads it as it stands.
  EXPECT_EQ(failed.answer.message().rfind("{\"kind\":\"network\",\"message\":\"", 0), 0u)
      << failed.answer.message();
  // Progress events may have been sent before the connection failed; only the completion is ruled
  // out.
  for (const auto& [event, payload] : failed.events) EXPECT_NE(event, "lfs-complete");

  const struct {
    const char* command;
    json payload;
    const char* code;
    const char* message;
  } refusals[] = {
      // Refused like every name that is not there, before git-lfs runs.
      {"lfs_push", {{"repoPath", pair.mine.dir()}, {"remote", "--upload-pack=touch x"}},
       "BRANCH_NOT_FOUND", "Invalid remote name: --upload-pack=touch x"},
      // A folder that is gone is named as such, not as git-lfs failing to start.
      {"lfs_fetch", {{"repoPath", "/nonexistent/korvane"}}, "REPO_NOT_FOUND",
       "Not a git repository: /nonexistent/korvane (No such file or directory)"},
  };
  for (const auto& r : refusals) {
    const Recorded a = call_recording(c, r.command, r.payload);
    EXPECT_FALSE(a.answer.ok);
    EXPECT_EQ(a.answer.code(), r.code);
    EXPECT_EQ(a.answer.message(), r.message);
    // These refusals come before the transfer starts, so not even a progress event may appear.
    EXPECT_TRUE(a.events.empty());
  }
}

TEST(LfsTracking, TracksEachPatternThenStagesTheAttributes) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  Commands c;
  const Answer a = c.call("lfs_track", {{"repoPath", repo.dir()}, {"patterns", {"*.psd", "assets/**"}}});
  ASSERT_TRUE(a.ok) << a;
  // The two lists differ in shape: patternsAdded repeats the request as plain strings, while
  // trackedPatterns holds one object with a "glob" key for each pattern in force after the call.
  EXPECT_EQ(a.value, (json{{"patternsAdded", {"*.psd", "assets/**"}},
                           {"trackedPatterns", {{{"glob", "*.psd"}}, {{"glob", "assets/**"}}}}}));
  EXPECT_EQ(staged(repo), ".gitattributes");

  const Answer removed = c.call("lfs_untrack", {{"repoPath", repo.dir()}, {"patterns", {"*.psd"}}});
  ASSERT_TRUE(removed.ok) << removed;
  // Only the named pattern goes; the answer lists what is still tracked.
  EXPECT_EQ(removed.value, (json{{"patternsRemoved", {"*.psd"}},
                                 {"trackedPatterns", {{{"glob", "assets/**"}}}}}));
}

// In each case the failing pattern stands between two good ones. The one before it stays in
// .gitattributes, since earlier work is not rolled back, and the one after it is never reached.
TEST(LfsTracking, TheFirstFailingPatternStopsTheRestAndNothingIsStaged) {
  const struct {
    std::vector<std::string> patterns;
    std::string message_start;
    const char* code;
  } cases[] = {
      // git-lfs itself refuses a pattern outside the repository: a failed git run.
      {{"*.psd", "../outside", "*.zip"}, "Failed to track '../outside': git failed: ", "GIT_FAILURE"},
      // Never an option, whatever git-lfs would make of it; refused before anything runs.
      {{"*.psd", "--help", "*.zip"}, "Failed to track '--help': ", "INTERNAL"},
      // A line break would write attribute lines of the text's choosing.
      {{"*.psd", "x\n* -text", "*.zip"}, "Failed to track 'x\n* -text': ", "INTERNAL"},
  };
  for (const auto& t : cases) {
    TempRepo repo;
    repo.commit("a.txt", "a\n");
    Commands c;
    const Answer a = c.call("lfs_track", {{"repoPath", repo.dir()}, {"patterns", t.patterns}});
    ASSERT_FALSE(a.ok) << t.patterns[1];
    EXPECT_EQ(a.code(), t.code) << t.patterns[1];
    EXPECT_EQ(a.message().rfind(t.message_start, 0), 0u) << a.message();
    const std::string attributes = read_text(repo.path() / ".gitattributes");
    EXPECT_NE(attributes.find("*.psd"), std::string::npos) << t.patterns[1];
    EXPECT_EQ(attributes.find("*.zip"), std::string::npos) << t.patterns[1];
    EXPECT_EQ(attributes.find("* -text"), std::string::npos) << t.patterns[1];
    // Staging comes after the last pattern, so a failure on the way leaves the edit in the work
    // tree and the index untouched.
    EXPECT_EQ(staged(repo), "") << t.patterns[1];
  }
}

TEST(LfsTracking, NoPatternsOnlyStagesAndFailsWhenThereIsNothingToStage) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  Commands c;
  // With an empty list the command goes straight to staging, which fails because no .gitattributes
  // exists yet.
  const Answer a = c.call("lfs_track", {{"repoPath", repo.dir()}, {"patterns", json::array()}});
  EXPECT_FALSE(a.ok);
  // git's "pathspec … did not match" here is a missing file, never a missing branch.
  EXPECT_EQ(a.code(), "INTERNAL");
  EXPECT_EQ(a.message().rfind("Failed to stage .gitattributes: git failed: ", 0), 0u) << a.message();

  // Once the file exists the same call succeeds. Nothing is added, and "*.bin" is reported because
  // trackedPatterns reflects the attributes file and not the request.
  repo.write(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  const Answer b = c.call("lfs_track", {{"repoPath", repo.dir()}, {"patterns", json::array()}});
  ASSERT_TRUE(b.ok) << b;
  EXPECT_EQ(b.value, (json{{"patternsAdded", json::array()}, {"trackedPatterns", {{{"glob", "*.bin"}}}}}));
}

TEST(LfsTracking, ALockedIndexAnswersLockContentionWithTheSameText) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // Git takes the index lock by creating this file, so its mere existence, even when empty, makes
  // a write to the index fail.
  repo.write(".git/index.lock", "");
  Commands c;
  const Answer a = c.call("lfs_track", {{"repoPath", repo.dir()}, {"patterns", {"*.psd"}}});
  ASSERT_FALSE(a.ok);
  // The message begins just like the one for a missing .gitattributes, so the code is what tells a
  // caller that another git process may hold the lock.
  EXPECT_EQ(a.code(), "LOCK_CONTENTION") << a.message();
  EXPECT_EQ(a.message().rfind("Failed to stage .gitattributes: git failed: ", 0), 0u) << a.message();
  EXPECT_NE(a.message().find("index.lock"), std::string::npos) << a.message();
}

TEST(LfsSetup, SmudgeSwitchShowsInTheInfoAndInfoFailsOnlyWithoutARepository) {
  LfsPair pair;
  Commands c;
  // The smudge filter is what turns LFS pointers into real content on checkout. The switch is
  // tested in both directions, each time read back through a separate lfs_info call.
  const Answer off = c.call("lfs_set_smudge", {{"repoPath", pair.mine.dir()}, {"enabled", false}});
  ASSERT_TRUE(off.ok) << off;
  EXPECT_EQ(off.value, (json{{"enabled", false}}));
  Answer info = c.call("lfs_info", {{"repoPath", pair.mine.dir()}});
  ASSERT_TRUE(info.ok) << info;
  EXPECT_EQ(info.value["smudgeFilterEnabled"], false);
  // Here the patterns are plain strings, unlike the objects with a "glob" key that lfs_track and
  // lfs_untrack answer.
  EXPECT_EQ(info.value["trackedPatterns"], (json{"*.bin"}));
  EXPECT_EQ(info.value["totalTrackedFiles"], 2);

  ASSERT_TRUE(c.call("lfs_set_smudge", {{"repoPath", pair.mine.dir()}, {"enabled", true}}).ok);
  EXPECT_EQ(c.call("lfs_info", {{"repoPath", pair.mine.dir()}}).value["smudgeFilterEnabled"], true);

  // A repository without LFS is all empty values; a folder without a repository is not such
  // a repository, and says so.
  TempRepo plain_repo;
  plain_repo.commit("a.txt", "a\n");
  info = c.call("lfs_info", {{"repoPath", plain_repo.dir()}});
  ASSERT_TRUE(info.ok) << info;
  // The whole object is compared, so each key must be present with a zero, false or empty array
  // even when LFS is not in use.
  EXPECT_EQ(info.value, (json{{"downloadedFiles", 0},
                              {"localCacheBytes", 0},
                              {"missingFiles", json::array()},
                              {"smudgeFilterEnabled", false},
                              {"totalTrackedFiles", 0},
                              {"trackedPatterns", json::array()}}));
  info = c.call("lfs_info", {{"repoPath", "/nonexistent/korvane"}});
  ASSERT_FALSE(info.ok) << info;
  EXPECT_EQ(info.code(), "REPO_NOT_FOUND");

  const Answer pruned = c.call("lfs_prune", {{"repoPath", pair.mine.dir()}});
  ASSERT_TRUE(pruned.ok) << pruned;
  // Only the type is checked, because the text is git-lfs's own and may vary.
  EXPECT_TRUE(pruned.value["output"].is_string());
}

}  // namespace lfs_ops_commands_test
}  // namespace
}  // namespace korvane::app::commands
