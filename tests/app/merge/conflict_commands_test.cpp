/*
 * Runs the conflict command family against real temporary Git repositories and compares its JSON
 * answers, the work tree and the index with exact expectations. Most tests build diverging
 * branches, let a Git operation stop on a conflict, then dispatch a command by name through a
 * registry and look at the repository again. Some also call the shared conflict helpers directly.
 * Order matters throughout: the operation must have stopped before a command is sent, and a
 * "before" snapshot must be read ahead of the call it guards. The last group checks the saved
 * merge state, a JSON file in the repository's data directory rather than in Git.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/merge/conflict.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/file_diff.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace conflict_commands_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait;

using Answer = korvane::testing::CommandAnswer;

// Dispatches through a registry holding only this family, as the page would call it.
class Commands {
 public:
  // Both members are already built when this body runs. The pool is declared before the registry,
  // so the registry is destroyed first and its handlers never outlive the pool they were
  // registered with.
  Commands() { register_conflict_commands(registry_, pool_); }

  Answer call(const std::string& command, const json& payload) const {
    // Shorter than the default: a git step waiting for an editor or a terminal never answers.
    const auto a = dispatch_and_wait(registry_, command, payload, {.timeout = 30s});
    return {a.ok, a.value};
  }

  // Takes the payload by value, so adding the repository path changes a private copy and a caller
  // can reuse its arguments for the next call. A "repoPath" already in the payload is overwritten.
  Answer call(const std::string& command, const TempRepo& repo,
              json payload = json::object()) const {
    payload["repoPath"] = repo.dir();
    return call(command, payload);
  }

 private:
  RepoPool pool_;
  Registry registry_;
};

// "main" changed `file` to `ours`, "topic" changed it to `theirs`; main is checked out.
void diverge(TempRepo& repo, const std::string& file, const std::string& base,
             const std::string& ours, const std::string& theirs) {
  // The base commit is made before the branch, so both tips share it as their merge base. Each
  // side then changes the same file, which is what makes a later merge, rebase or cherry-pick
  // stop. All three texts must differ, or Git would settle the file by itself.
  repo.commit(file, base, "base");
  repo.branch("topic").checkout("topic").commit(file, theirs, "theirs");
  repo.checkout("main").commit(file, ours, "ours");
}

// Leaves `op` stopped on a conflict in "f.txt".
void stop_on_conflict(TempRepo& repo, const std::string& op) {
  // Revert needs no second branch. Undoing "two" means going from "two" back to "one", but the
  // file already says "three", so the change cannot be applied and Git stops.
  if (op == "revert") {
    repo.commit("f.txt", "one\n", "one");
    repo.commit("f.txt", "two\n", "two");
    repo.commit("f.txt", "three\n", "three");
    // ASSERT_* returns from the current function only, so a failure here ends this helper and not
    // the test that called it. It also requires the helper to return void.
    ASSERT_FALSE(repo.try_git({"revert", "--no-edit", "HEAD~1"}).ok);
    return;
  }
  diverge(repo, "f.txt", "base\n", "ours\n", "theirs\n");
  if (op == "merge") {
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
  } else if (op == "rebase") {
    // Rebase moves the branch that is checked out, so topic has to be current for its commit
    // "theirs" to be replayed onto main. The other operations start from main.
    repo.checkout("topic");
    ASSERT_FALSE(repo.try_git({"rebase", "main"}).ok);
  } else if (op == "cherry-pick") {
    ASSERT_FALSE(repo.try_git({"cherry-pick", "topic"}).ok);
  }
}

// Uses EXPECT rather than ASSERT because the function returns a value. On a failed command the
// error JSON is returned, and the caller's own comparison then fails as well.
json state_of(const Commands& c, const TempRepo& repo) {
  const Answer a = c.call("check_operation_state", repo);
  EXPECT_TRUE(a.ok) << a.value;
  return a.value;
}

// Compared as a whole, so an extra key in the answer fails a test just as a wrong value does.
const json kNoOperation = {{"conflicts", json::array()},
                           {"inMerge", false},
                           {"inProgressOp", nullptr},
                           {"inRebase", false}};

// ---- ConflictResult: the shared answer of merge, rebase, cherry-pick and revert -----------

TEST(ConflictResult, TurnsAFailureThatLeftUnmergedPathsIntoTheOperationsAnswer) {
  TempRepo repo;
  stop_on_conflict(repo, "cherry-pick");
  // The error passed in is only the fallback. The repository itself decides the outcome: f.txt is
  // unmerged here, so the error is replaced by a conflict answer.
  const auto answer =
      conflict_or_error(repo.dir(), ConflictOperation::CherryPick,
                        CommandError::structured(ErrorCode::Internal, "git failed"));
  ASSERT_TRUE(answer.has_value());
  // Comparing the dumped text is stable because nlohmann's default object keeps its keys sorted,
  // whatever order they were set in. "UU" is Git's status for a path both sides modified.
  EXPECT_EQ(answer->dump(),
            R"({"conflicts":[{"file":"f.txt","status":"UU"}],"message":"Cherry-pick conflicts )"
            R"(detected","operation":"cherry-pick","success":false})");
}

TEST(ConflictResult, PassesTheErrorOnWhenNoPathIsUnmerged) {
  TempRepo repo;
  repo.commit("f.txt", "x\n");
  // Same call in a repository with nothing unmerged: the error must come back with its own
  // message, so that an ordinary Git failure is not shown as a conflict.
  const auto answer =
      conflict_or_error(repo.dir(), ConflictOperation::Merge,
                        CommandError::structured(ErrorCode::Internal, "git failed: no"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "git failed: no");
}

TEST(ConflictResult, NamesEveryOperationWithItsMessage) {
  const std::vector<std::tuple<ConflictOperation, std::string, std::string>> table = {
      {ConflictOperation::Merge, "merge", "Merge conflicts detected"},
      {ConflictOperation::Rebase, "rebase", "Rebase conflicts detected"},
      {ConflictOperation::CherryPick, "cherry-pick", "Cherry-pick conflicts detected"},
      {ConflictOperation::Revert, "revert", "Revert conflicts detected"},
  };
  for (const auto& [op, name, message] : table) {
    // Builds the result by hand, without a repository, so only the conversion to JSON is tested.
    // The path holds a space and the status is "AA", which shows both are passed through as they
    // are.
    const json j = to_json(ConflictResult{op, {{"a b.txt", "AA"}}});
    EXPECT_EQ(j, (json{{"conflicts", json::array({{{"file", "a b.txt"}, {"status", "AA"}}})},
                       {"message", message},
                       {"operation", name},
                       {"success", false}}));
  }
}

TEST(ConflictResult, RefusesToStartWhileAnOperationOrUnmergedPathsRemain) {
  TempRepo clean;
  clean.commit("f.txt", "x\n");
  // An empty optional means the way is free; a value is the error to answer with.
  EXPECT_FALSE(refuse_if_in_progress(clean.dir()).has_value());

  TempRepo rebasing;
  stop_on_conflict(rebasing, "rebase");
  auto busy = refuse_if_in_progress(rebasing.dir());
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->code(), ErrorCode::InProgressOp);
  // The three escaped bytes are the UTF-8 form of an em dash. The operation's name appears both in
  // this text and under "details", where a caller can read it without parsing the message.
  EXPECT_EQ(busy->message(), "rebase in progress \xE2\x80\x94 resolve or abort it first");
  EXPECT_EQ(busy->to_json()["details"], (json{{"operation", "rebase"}}));

  // A conflicting squash merge leaves unmerged paths but no operation marker.
  TempRepo squashed;
  diverge(squashed, "f.txt", "base\n", "ours\n", "theirs\n");
  // Git records no MERGE_HEAD for a squash merge, so a check that looked only for operation
  // markers would let a new operation start on top of these conflicts.
  ASSERT_FALSE(squashed.try_git({"merge", "--squash", "topic"}).ok);
  busy = refuse_if_in_progress(squashed.dir());
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->code(), ErrorCode::InProgressOp);
}

// ---- OperationState: check, continue and abort ---------------------------------------------

TEST(OperationState, ReportsEachStoppedOperationWithItsUnmergedPaths) {
  const Commands c;
  for (const std::string op : {"merge", "rebase", "cherry-pick", "revert"}) {
    SCOPED_TRACE(op);
    TempRepo repo;
    stop_on_conflict(repo, op);
    // The two flags cover merge and rebase alone. For a cherry-pick or a revert both are false,
    // and "inProgressOp" is the one field that tells the operation.
    EXPECT_EQ(state_of(c, repo),
              (json{{"conflicts", json::array({{{"file", "f.txt"}, {"status", "UU"}}})},
                    {"inMerge", op == "merge"},
                    {"inProgressOp", op},
                    {"inRebase", op == "rebase"}}));
  }
}

TEST(OperationState, NamesTheSidesOfEachStoppedOperationForTheEditorsHeader) {
  const Commands c;
  for (const std::string op : {"merge", "rebase", "cherry-pick", "revert"}) {
    SCOPED_TRACE(op);
    TempRepo repo;
    stop_on_conflict(repo, op);
    const Answer a = c.call("get_operation_sides", repo);
    ASSERT_TRUE(a.ok) << a.value;
    std::string short_id;
    if (op == "cherry-pick" || op == "revert") {
      // CHERRY_PICK_HEAD and REVERT_HEAD name the commit being applied or undone. Its hash differs
      // from run to run, so the expected short id has to be read from the repository while the
      // operation is still stopped.
      short_id = repo.git({"rev-parse", "--short", op == "revert" ? "REVERT_HEAD" : "CHERRY_PICK_HEAD"});
      while (!short_id.empty() && short_id.back() == '\n') short_id.pop_back();
    }
    // Merge and rebase bring in a branch, so the incoming side is its name and has no subject.
    // Cherry-pick and revert bring in one commit, shown by short id and subject; for the revert
    // that is "two", the commit being undone. During the rebase HEAD is detached, yet the answer
    // must still give topic and main.
    const json expected =
        op == "merge"    ? json{{"incoming", "topic"}, {"incomingSubject", nullptr}, {"target", "main"}}
        : op == "rebase" ? json{{"incoming", "topic"}, {"incomingSubject", nullptr}, {"target", "main"}}
        : op == "cherry-pick"
            ? json{{"incoming", short_id}, {"incomingSubject", "theirs"}, {"target", "main"}}
            : json{{"incoming", short_id}, {"incomingSubject", "two"}, {"target", "main"}};
    json want = expected;
    want["operation"] = op;
    EXPECT_EQ(a.value, want);
  }

  TempRepo idle;
  idle.commit("f.txt", "x\n");
  // Having no operation is a successful answer with all four keys present and null, not an error.
  const Answer none = c.call("get_operation_sides", idle);
  ASSERT_TRUE(none.ok) << none.value;
  EXPECT_EQ(none.value, (json{{"incoming", nullptr}, {"incomingSubject", nullptr}, {"operation", nullptr},
                              {"target", nullptr}}));
}

TEST(OperationState, AnswersNothingInProgressForACleanRepositoryAndNoRepositoryForAPlainFolder) {
  const Commands c;
  TempRepo repo;
  repo.commit("f.txt", "x\n");
  EXPECT_EQ(state_of(c, repo), kNoOperation);

  // A folder without a repository is not a clean repository: "nothing in progress" there
  // would hide that the tab points nowhere.
  const fs::path plain = repo.path().parent_path() / (repo.path().filename().string() + "-plain");
  // The folder is made beside the repository, not inside it: Git searches upwards through parent
  // directories and would find the repository from a subfolder.
  fs::create_directories(plain);
  const Answer a = c.call("check_operation_state", {{"repoPath", plain.string()}});
  // Removed before the assertions, since a failing ASSERT leaves the test at once and would leave
  // the folder behind.
  fs::remove_all(plain);
  ASSERT_FALSE(a.ok) << a.value;
  EXPECT_EQ(a.value["code"], "REPO_NOT_FOUND");
  EXPECT_EQ(a.value["details"], (json{{"path", plain.string()}}));
}

TEST(OperationState, ContinuesEachOperationWithoutATerminalOrEditor) {
  // An editor that fails: a continue step that asks for one fails instead of hanging.
  const ScopedEnv editor("GIT_EDITOR", "false");
  // Git looks at VISUAL after GIT_EDITOR and core.editor, so this covers a step that runs without
  // the first variable.
  const ScopedEnv visual("VISUAL", "false");
  const Commands c;
  // Each row holds the operation, the text the command answers with, and the subject the new
  // commit must carry.
  const std::vector<std::tuple<std::string, std::string, std::string>> table = {
      {"merge", "Merge completed", "Merge branch 'topic'"},
      {"rebase", "Rebase continued", "theirs"},
      {"cherry-pick", "Cherry-pick continued", "theirs"},
      {"revert", "Revert continued", "Revert \"two\""},
  };
  for (const auto& [op, text, subject] : table) {
    SCOPED_TRACE(op);
    TempRepo repo;
    stop_on_conflict(repo, op);
    // Read while the operation is stopped. For the cherry-pick this is "ours" and the finished
    // commit says "theirs"; the difference shows that continuing really made a commit.
    const std::string subject_before = repo.git({"log", "-1", "--format=%s"});
    repo.write("f.txt", "resolved\n");
    // Staging is what marks the path as resolved for Git. Without it the continue step would fail
    // on an unmerged path.
    repo.git({"add", "--", "f.txt"});

    const Answer a = c.call("continue_operation", repo);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, text);
    EXPECT_EQ(state_of(c, repo), kNoOperation);
    EXPECT_EQ(repo.read("f.txt"), "resolved\n");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    // git's prepared message was kept, and a new commit made.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), subject);
    EXPECT_NE(subject, subject_before);
  }
}

TEST(OperationState, ContinueWithPathsStillUnmergedFailsAndKeepsTheOperation) {
  const Commands c;
  TempRepo repo;
  stop_on_conflict(repo, "merge");
  const Answer a = c.call("continue_operation", repo);
  ASSERT_FALSE(a.ok);
  // git names the unmerged paths, and the page points at the conflict view.
  EXPECT_EQ(a.code(), "MERGE_CONFLICT");
  // rfind with position 0 can match only at the very start, so this tests for a prefix. The rest
  // of the message is Git's own text and is not pinned down.
  EXPECT_EQ(a.message().rfind("git failed: ", 0), 0u) << a.value;
  const json state = state_of(c, repo);
  EXPECT_EQ(state["inProgressOp"], "merge");
  EXPECT_EQ(state["conflicts"].size(), 1u);
}

TEST(OperationState, ARebaseThatCannotGoOnSaysWhyInItsDetails) {
  // The rebase stops on "break"; the todo line left after it is what the continue meets.
  const ScopedEnv sequence("GIT_SEQUENCE_EDITOR", "sh -c 'echo break > \"$1\"' --");
  const Commands c;
  struct Case {
    std::string name;
    std::function<std::string(TempRepo&)> todo;  // the line after "break"
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"a pick of a merge commit",
       [](TempRepo& repo) {
         // Gives main and side one commit each and joins them with a real merge commit. That
         // commit is then HEAD, so its id goes into the "pick" line, and Git cannot replay a merge
         // commit with a plain pick.
         repo.branch("side").checkout("side").commit("s.txt", "s\n", "side");
         repo.checkout("main").commit("m.txt", "m\n", "main");
         repo.git({"merge", "--no-ff", "--no-edit", "side"});
         return "pick " + repo.head();
       },
       "mergeCommitNotReplayable"},
      {"a line git cannot read", [](TempRepo&) { return std::string("frobnicate x"); },
       "todoError"},
      // An ordinary refusal carries no reason.
      {"a failing exec line", [](TempRepo&) { return std::string("exec false"); }, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo;
    repo.commit("f.txt", "base\n", "base");
    // Has to run before the rebase starts, because the first case adds commits and a merge of its
    // own.
    const std::string line = k.todo(repo);
    repo.git({"rebase", "-i", "HEAD"});
    // Guards the setup. If the rebase had run to its end, the continue below would fail too, but
    // for a reason this test is not about.
    ASSERT_TRUE(fs::exists(fs::path(repo.dir()) / ".git/rebase-merge")) << "no rebase under way";
    // The unnamed stream is destroyed at the end of this statement, so the line is flushed and the
    // file closed before Git reads it. Opening it also empties the old list.
    std::ofstream(fs::path(repo.dir()) / ".git/rebase-merge/git-rebase-todo") << line << "\n";

    const Answer a = c.call("continue_operation", repo);
    ASSERT_FALSE(a.ok) << a.value;
    if (k.reason) {
      // The default object turns a missing "details" into a failed comparison instead of an
      // exception, so the full answer is still printed.
      EXPECT_EQ(a.value.value("details", json::object()), (json{{"reason", *k.reason}})) << a.value;
    } else {
      EXPECT_FALSE(a.value.contains("details")) << a.value;
    }
    EXPECT_EQ(state_of(c, repo)["inProgressOp"], "rebase");
  }
}

TEST(OperationState, AbortsEachOperationBackToWhereItStarted) {
  const Commands c;
  const std::vector<std::pair<std::string, std::string>> table = {
      {"merge", "Merge aborted"},
      {"rebase", "Rebase aborted"},
      {"cherry-pick", "Cherry-pick aborted"},
      {"revert", "Revert aborted"},
  };
  for (const auto& [op, text] : table) {
    SCOPED_TRACE(op);
    TempRepo repo;
    // The rebase runs on topic, the other three on main, so this names the branch that must be
    // current again after the abort.
    const std::string before_branch = op == "rebase" ? "topic" : "main";
    stop_on_conflict(repo, op);
    // Reading the tip after the stop is still correct: a rebase works on a detached HEAD and moves
    // its branch only when it finishes. The other operations have not committed anything yet.
    const std::string before = repo.rev(before_branch);
    const std::string content = op == "rebase" ? "theirs\n" : op == "revert" ? "three\n" : "ours\n";

    const Answer a = c.call("abort_operation", repo);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, text);
    EXPECT_EQ(state_of(c, repo), kNoOperation);
    EXPECT_EQ(repo.head(), before);
    EXPECT_EQ(repo.read("f.txt"), content);
  }
}

TEST(OperationState, EndsABisectButNeverContinuesOne) {
  const Commands c;
  TempRepo repo;
  repo.commit("f.txt", "1\n").commit("f.txt", "2\n").commit("f.txt", "3\n");
  // HEAD is marked bad and HEAD~2 good, which leaves the middle commit to test, so the bisect
  // stays open.
  repo.git({"bisect", "start", "HEAD", "HEAD~2"});
  EXPECT_EQ(state_of(c, repo)["inProgressOp"], "bisect");

  // A bisect has no continue step, so the command answers as if nothing were running, although the
  // state check has just reported one.
  const Answer cont = c.call("continue_operation", repo);
  ASSERT_FALSE(cont.ok);
  EXPECT_EQ(cont.value,
            (json{{"code", "IN_PROGRESS_OP"}, {"message", "No operation in progress"}}));

  const Answer end = c.call("abort_operation", repo);
  ASSERT_TRUE(end.ok) << end.value;
  EXPECT_EQ(end.value, "Bisect ended");
  EXPECT_EQ(state_of(c, repo), kNoOperation);
}

TEST(OperationState, RefusesContinueAndAbortWithNothingInProgress) {
  const Commands c;
  TempRepo repo;
  repo.commit("f.txt", "x\n");
  for (const char* command : {"continue_operation", "abort_operation"}) {
    const Answer a = c.call(command, repo);
    ASSERT_FALSE(a.ok) << command;
    // The whole value is compared, so the refusal must hold a code and a message and nothing more.
    EXPECT_EQ(a.value, (json{{"code", "IN_PROGRESS_OP"}, {"message", "No operation in progress"}}));
  }
}

// ---- Conflicted files ------------------------------------------------------------------------

const std::string kOddName =
    "d\xC3\xAFr/\xC3\xBCn\xC3\xAF \"\xC3\xA7\xC3\xB8\x64\xC3\xA9\".txt";  // dïr/ünï "çødé".txt

// By default Git quotes and escapes such paths in its output, so the listing has to return the
// real bytes or the name could not be sent back in. In kOddName the letter d is written \x64
// because a hex escape takes in all hex digits that follow; a plain d after \xB8 would become part
// of it.
TEST(ConflictFiles, ListsAndReadsANonAsciiPathAndWritesItsResolutionBack) {
  const Commands c;
  TempRepo repo;
  diverge(repo, kOddName, "base\n", "ours\n", "theirs\n");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const Answer files = c.call("get_conflict_files", repo);
  ASSERT_TRUE(files.ok) << files.value;
  EXPECT_EQ(files.value, json::array({{{"file", kOddName}, {"status", "UU"}}}));

  // The listed path goes straight back in.
  const Answer versions = c.call("get_conflict_versions", repo, {{"file", kOddName}});
  ASSERT_TRUE(versions.ok) << versions.value;
  EXPECT_EQ(versions.value["base"], "base\n");
  EXPECT_EQ(versions.value["ours"], "ours\n");
  EXPECT_EQ(versions.value["theirs"], "theirs\n");
  EXPECT_EQ(versions.value["textMergeable"], true);
  // The working text is the file as Git left it, conflict markers included, unlike the three clean
  // versions above.
  EXPECT_EQ(versions.value["working"], repo.read(kOddName));
  EXPECT_NE(versions.value["working"].get<std::string>().find("<<<<<<<"), std::string::npos);

  const Answer written =
      c.call("write_resolved", repo, {{"file", kOddName}, {"content", "merged \xE2\x9C\x93\n"}});
  ASSERT_TRUE(written.ok) << written.value;
  EXPECT_EQ(written.value, "Resolved " + kOddName);
  EXPECT_EQ(repo.read(kOddName), "merged \xE2\x9C\x93\n");
  EXPECT_EQ(c.call("get_conflict_files", repo).value, json::array());
  // ":0:" reads stage 0 of the index, which exists for a path only once it is no longer unmerged.
  // The helper's output comes without the final newline, so the expected text has none.
  EXPECT_EQ(repo.git({"show", ":0:" + kOddName}), "merged \xE2\x9C\x93");
}

TEST(ConflictFiles, GivesEmptyTextsForStagesThatDoNotExist) {
  const Commands c;
  TempRepo repo;
  // An unrelated commit gives both branches a common parent without new.txt. Each side then adds
  // the file, so there are two versions but no base for it.
  repo.commit("other.txt", "x\n");
  repo.branch("topic").checkout("topic").commit("new.txt", "theirs\n");
  repo.checkout("main").commit("new.txt", "ours\n");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const Answer v = c.call("get_conflict_versions", repo, {{"file", "new.txt"}});
  ASSERT_TRUE(v.ok) << v.value;
  EXPECT_EQ(v.value["base"], "");
  EXPECT_EQ(v.value["ours"], "ours\n");
  EXPECT_EQ(v.value["theirs"], "theirs\n");
}

TEST(ConflictFiles, FlagsBinaryAndNonUtf8FilesAsNotTextMergeable) {
  const Commands c;
  // The NUL rows pass their length because a string built from a plain literal would end at the
  // first NUL. "a", NUL, "ours" and the newline make 7 bytes; with "theirs" it is 9.
  const std::vector<std::tuple<std::string, std::string, std::string>> table = {
      {"NUL bytes", std::string("a\0ours\n", 7), std::string("a\0theirs\n", 9)},
      {"Latin-1", "caf\xE9 ours\n", "caf\xE9 theirs\n"},
  };
  for (const auto& [label, ours, theirs] : table) {
    SCOPED_TRACE(label);
    TempRepo repo;
    diverge(repo, "data.bin", "base\n", ours, theirs);
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

    const Answer v = c.call("get_conflict_versions", repo, {{"file", "data.bin"}});
    ASSERT_TRUE(v.ok) << v.value;
    EXPECT_EQ(v.value["textMergeable"], false);
    if (label == "Latin-1") {
      // The byte E9 alone is not valid UTF-8 and cannot go into JSON, so it is answered as EF BF
      // BD, the replacement character. The original byte is lost in this text, which is why the
      // file is not text mergeable.
      EXPECT_EQ(v.value["ours"], "caf\xEF\xBF\xBD ours\n");
      EXPECT_EQ(v.value["working"], "");
    }

    // Writing the editor's text back would corrupt it: only a side may be taken.
    const std::string before = read_text(repo.path() / "data.bin");
    const Answer w = c.call("write_resolved", repo, {{"file", "data.bin"}, {"content", "text"}});
    ASSERT_FALSE(w.ok);
    EXPECT_EQ(w.message(),
              "Not a text file: data.bin \xE2\x80\x94 resolve it with ours or theirs");
    EXPECT_EQ(read_text(repo.path() / "data.bin"), before);

    const Answer r =
        c.call("resolve_conflict", repo, {{"file", "data.bin"}, {"resolution", "theirs"}});
    ASSERT_TRUE(r.ok) << r.value;
    // Taking a side restores the stored bytes exactly, including the NUL or the E9 that the JSON
    // answer could not carry.
    EXPECT_EQ(read_text(repo.path() / "data.bin"), theirs);
  }
}

// A file past the limit a diff or a blame reads whole answers as one that is not text, in
// a few bytes: the page offers its sides, and taking one still works.
TEST(ConflictFiles, AFilePastTheReadLimitAnswersEmptyAndNotTextMergeable) {
  const Commands c;
  TempRepo repo;
  // Grows until it is the first length above the limit; a file of exactly the limit would not test
  // the case.
  std::string large;
  while (large.size() <= file_diff::limits().file_bytes) large += "ours, a long line of text\n";
  diverge(repo, "big.txt", "base\n", large, "theirs\n");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const Answer v = c.call("get_conflict_versions", repo, {{"file", "big.txt"}});
  ASSERT_TRUE(v.ok) << v.value;
  // Only our side is too large, yet every text is empty. The three "has" flags stay true, which
  // tells a file that was not read from a side that does not exist.
  EXPECT_EQ(v.value, (json{{"base", ""},
                           {"hasBase", true},
                           {"hasOurs", true},
                           {"hasTheirs", true},
                           {"ours", ""},
                           {"textMergeable", false},
                           {"theirs", ""},
                           {"working", ""}}));
  // The object above dumps to 115 bytes, so the bound leaves a little room but would catch any
  // file content slipping in.
  EXPECT_LT(v.value.dump().size(), 150u);

  const Answer r = c.call("resolve_conflict", repo, {{"file", "big.txt"}, {"resolution", "ours"}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(read_text(repo.path() / "big.txt"), large);
}

TEST(ConflictResolution, TakesOneSideOrStagesTheEditedFile) {
  const Commands c;
  const std::vector<std::pair<std::string, std::string>> table = {
      {"ours", "ours\n"}, {"theirs", "theirs\n"}, {"manual", "hand made\n"}};
  for (const auto& [resolution, content] : table) {
    SCOPED_TRACE(resolution);
    TempRepo repo;
    stop_on_conflict(repo, "merge");
    // "manual" stages whatever the work tree holds, so the edit must be in place before the
    // command runs. For the other two the file still contains Git's conflict markers.
    if (resolution == "manual") repo.write("f.txt", "hand made\n");

    const Answer a =
        c.call("resolve_conflict", repo, {{"file", "f.txt"}, {"resolution", resolution}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, "Resolved f.txt");
    EXPECT_EQ(repo.read("f.txt"), content);
    EXPECT_EQ(repo.git({"ls-files", "--unmerged"}), "");
    // The newline is added back because the helper's output lacks it. This checks the staged text
    // as well as the file on disk.
    EXPECT_EQ(repo.git({"show", ":0:f.txt"}) + "\n", content);
  }
}

TEST(ConflictResolution, RefusesAnUnknownResolutionWithoutTouchingTheFile) {
  const Commands c;
  TempRepo repo;
  stop_on_conflict(repo, "merge");
  const std::string before = repo.read("f.txt");
  // Resolutions are matched by case: "Ours" is not "ours".
  const Answer a = c.call("resolve_conflict", repo, {{"file", "f.txt"}, {"resolution", "Ours"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.value, (json{{"code", "INTERNAL"}, {"message", "Unknown resolution: Ours"}}));
  EXPECT_EQ(repo.read("f.txt"), before);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "UU f.txt");
}

// Our side deleted f.txt and theirs changed it: the versions say ours holds nothing (not an
// empty file), and taking ours is the deletion, from the index and the work tree.
TEST(ConflictResolution, TakingTheSideThatDeletedAFileRemovesIt) {
  const Commands c;
  TempRepo repo;
  repo.commit("f.txt", "base\n");
  repo.branch("topic").checkout("topic").commit("f.txt", "theirs\n");
  repo.checkout("main").remove("f.txt").commit("delete f");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
  // "DU" means deleted by us and changed by them.
  EXPECT_EQ(c.call("get_conflict_files", repo).value,
            json::array({{{"file", "f.txt"}, {"status", "DU"}}}));

  const Answer v = c.call("get_conflict_versions", repo, {{"file", "f.txt"}});
  ASSERT_TRUE(v.ok) << v.value;
  EXPECT_EQ(v.value["hasBase"], true);
  EXPECT_EQ(v.value["hasOurs"], false);
  EXPECT_EQ(v.value["hasTheirs"], true);
  EXPECT_EQ(v.value["ours"], "");
  EXPECT_EQ(v.value["theirs"], "theirs\n");
  // Git leaves the surviving version in the work tree, so the file is present even though our side
  // has none.
  EXPECT_EQ(v.value["working"], "theirs\n");

  const Answer a = c.call("resolve_conflict", repo, {{"file", "f.txt"}, {"resolution", "ours"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Resolved f.txt");
  EXPECT_FALSE(repo.exists("f.txt"));
  EXPECT_EQ(repo.git({"ls-files", "--", "f.txt"}), "");
  // Main's last commit already lacks the file, so after the deletion index, work tree and HEAD
  // agree and there is nothing left to report.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  EXPECT_EQ(c.call("get_conflict_files", repo).value, json::array());
}

TEST(ConflictResolution, WriteResolvedStaysInsideTheWorkTreeAndOnKnownFiles) {
  const Commands c;
  TempRepo repo;
  stop_on_conflict(repo, "merge");
  // Outside the work tree: a file and a directory the links below point at.
  const fs::path outside = repo.path().parent_path() / (repo.path().filename().string() + "-out");
  fs::create_directories(outside);
  std::ofstream(outside / "secret") << "keep\n";
  // Ends the first merge so that both branches can take another commit. They still disagree on
  // f.txt, so the later merge stops on it again.
  repo.git({"merge", "--abort"});
  // Both sides add "link", so it is conflicted too; the tree keeps ours, the link outside.
  repo.checkout("topic");
  fs::create_symlink(outside / "other", repo.path() / "link");
  // Going back to main removes topic's tracked link from the work tree. Otherwise creating main's
  // link under the same name would fail.
  repo.commit("their link").checkout("main");
  fs::create_symlink(outside / "secret", repo.path() / "link");
  fs::create_symlink(outside, repo.path() / "dirlink");
  repo.commit("add links");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
  repo.write("untracked.txt", "mine\n");

  // Three kinds of refusal meet here. Paths that are empty, absolute, climb out or enter .git are
  // rejected by form; "a/../../x" goes one level down and two up. "link" really is conflicted, so
  // only the symbolic link check stops it. The rest are well formed but not in conflict.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"../x", "Invalid path: ../x"},
      {"a/../../x", "Invalid path: a/../../x"},
      {"/etc/passwd", "Invalid path: /etc/passwd"},
      {".git/config", "Invalid path: .git/config"},
      {"", "Invalid path: "},
      {"link", "Failed to write file: link is a symbolic link"},
      {"dirlink/secret", "dirlink/secret is not a conflicted file"},
      {"untracked.txt", "untracked.txt is not a conflicted file"},
      {"new.txt", "new.txt is not a conflicted file"},
  };
  for (const auto& [file, message] : table) {
    SCOPED_TRACE(file);
    const Answer a = c.call("write_resolved", repo, {{"file", file}, {"content", "pwned\n"}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.value, (json{{"code", "INTERNAL"}, {"message", message}}));
  }
  EXPECT_EQ(read_text(outside / "secret"), "keep\n");
  EXPECT_EQ(repo.read("untracked.txt"), "mine\n");
  EXPECT_FALSE(repo.exists("new.txt"));
  // Both conflicts must still be open, so none of the refused calls staged anything.
  EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=no"}), "UU f.txt\nAA link");

  // Reading never follows the link either: git's view of a link is its target text.
  const Answer v = c.call("get_conflict_versions", repo, {{"file", "../x"}});
  ASSERT_FALSE(v.ok);
  EXPECT_EQ(v.message(), "Invalid path: ../x");
  const Answer l = c.call("get_conflict_versions", repo, {{"file", "link"}});
  ASSERT_TRUE(l.ok) << l.value;
  // The answer is the path stored in the link, not "keep", which is what reading through it would
  // have given.
  EXPECT_EQ(l.value["working"], (outside / "secret").string());
  fs::remove_all(outside);
}

// Settling writes and stages: only a path git stopped on may be settled. Each way of
// settling meets paths that are no conflict of their own, then the conflict itself.
TEST(ConflictResolution, SettlesOnlyAPathThatIsConflictedNow) {
  const Commands c;
  // One command with fixed arguments that settles a conflict. Only the file name changes between
  // calls.
  struct Way {
    const char* command;
    json args;  // besides repoPath and file
    std::string result;  // f.txt's bytes once settled
  };
  const Way ways[] = {
      {"write_resolved", {{"content", "merged\n"}}, "merged\n"},
      {"resolve_conflict", {{"resolution", "ours"}}, "ours\n"},
      {"resolve_conflict", {{"resolution", "theirs"}}, "theirs\n"},
      {"resolve_conflict", {{"resolution", "manual"}}, "hand made\n"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(std::string(way.command) + " " + way.args.dump());
    // f.txt and sub/c.txt conflict; tracked.txt and sub/a.txt do not.
    TempRepo repo;
    repo.write("tracked.txt", "committed\n").write("sub/a.txt", "committed\n");
    repo.write("f.txt", "base\n").write("sub/c.txt", "base\n").commit("base");
    repo.branch("topic").checkout("topic");
    repo.write("f.txt", "theirs\n").write("sub/c.txt", "theirs\n").commit("theirs");
    repo.checkout("main");
    repo.write("f.txt", "ours\n").write("sub/c.txt", "ours\n").commit("ours");
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
    // Edits not yet staged: taking a side would throw them away, staging would take them in.
    repo.write("tracked.txt", "edited\n").write("sub/a.txt", "edited\n");
    repo.write("untracked.txt", "mine\n");
    // Beside the work tree, under a name of its own.
    const std::string beside = repo.path().filename().string() + "-outside.txt";
    const fs::path outside = repo.path().parent_path() / beside;
    std::ofstream(outside) << "keep\n";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"tracked.txt", "tracked.txt is not a conflicted file"},
        // It holds a conflicted file, but is none itself.
        {"sub", "sub is not a conflicted file"},
        {"untracked.txt", "untracked.txt is not a conflicted file"},
        {"../" + beside, "Invalid path: ../" + beside},
    };
    // Leaves out f.txt, the one file meant to change. sub/c.txt is included although it is
    // conflicted, because settling f.txt must not touch another conflict.
    const auto files = [&] {
      return std::vector<std::string>{repo.read("tracked.txt"), repo.read("sub/a.txt"),
                                      repo.read("sub/c.txt"), repo.read("untracked.txt"),
                                      read_text(outside)};
    };
    const auto before = files();
    // Lists mode, blob id and stage for each index entry, so staging or resolving any path would
    // change this text.
    const std::string index = repo.git({"ls-files", "--stage"});

    for (const auto& [file, message] : refused) {
      SCOPED_TRACE(file);
      json args = way.args;
      args["file"] = file;
      const Answer a = c.call(way.command, repo, args);
      EXPECT_EQ(a.value, (json{{"code", "INTERNAL"}, {"message", message}}));
      EXPECT_EQ(files(), before);
      EXPECT_EQ(repo.git({"ls-files", "--stage"}), index);
    }

    // The expected result singles out the manual way, which needs the edit on disk first. For the
    // other ways the file keeps its conflict markers until the command replaces them.
    if (way.result == "hand made\n") repo.write("f.txt", "hand made\n");
    json args = way.args;
    args["file"] = "f.txt";
    const Answer a = c.call(way.command, repo, args);
    EXPECT_EQ(a, (Answer{true, "Resolved f.txt"}));
    EXPECT_EQ(repo.read("f.txt"), way.result);
    // Limited to f.txt, since sub/c.txt stays unmerged on purpose.
    EXPECT_EQ(repo.git({"ls-files", "--unmerged", "--", "f.txt"}), "");
    EXPECT_EQ(files(), before);
    fs::remove(outside);
  }
}

// ---- Merge state -----------------------------------------------------------------------------

TEST(MergeState, SavesSortedPrettyJsonAtomicallyAndLoadsItBack) {
  const Commands c;
  TempRepo repo;
  const fs::path dir = config::repo_data_dir(repo.dir());
  fs::remove_all(dir);  // saving creates the data directory

  // With not even the directory there, loading answers null instead of an error.
  EXPECT_EQ(c.call("load_merge_state", repo).value, nullptr);
  // The keys are given out of order and the letter as an escape. The saved file must have them
  // sorted, indented by two spaces, with the letter as plain UTF-8 and no newline at the end.
  const json state = json::parse(R"({"zeta": 1, "alpha": {"b": [1, "\u00e9"], "a": null}})");
  const Answer saved = c.call("save_merge_state", repo, {{"state", state}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, nullptr);
  const std::string first = read_text(dir / "merge-state.json");
  EXPECT_EQ(first,
            "{\n  \"alpha\": {\n    \"a\": null,\n    \"b\": [\n      1,\n      \"\xC3\xA9\"\n"
            "    ]\n  },\n  \"zeta\": 1\n}");

  // The old file is replaced, never rewritten in place: a second name for it keeps the
  // old text, and nothing but the state is left in the directory.
  fs::create_hard_link(dir / "merge-state.json", repo.path() / "old-state");
  // The state may be any JSON value, here an array in place of the object saved before.
  ASSERT_TRUE(c.call("save_merge_state", repo, {{"state", json::array({true})}}).ok);
  EXPECT_EQ(read_text(dir / "merge-state.json"), "[\n  true\n]");
  EXPECT_EQ(read_text(repo.path() / "old-state"), first);
  std::vector<std::string> names;
  // A temporary file left over from the replacement would show up in this list.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"merge-state.json"});

  EXPECT_EQ(c.call("load_merge_state", repo).value, json::array({true}));
  ASSERT_TRUE(c.call("save_merge_state", repo, {{"state", state}}).ok);
  EXPECT_EQ(c.call("load_merge_state", repo).value, state);
}

TEST(MergeState, DeletesTheStateAndAnswersNullWhenThereIsNone) {
  const Commands c;
  TempRepo repo;
  ASSERT_TRUE(c.call("save_merge_state", repo, {{"state", {{"files", 2}}}}).ok);
  const Answer del = c.call("delete_merge_state", repo);
  ASSERT_TRUE(del.ok) << del.value;
  EXPECT_EQ(del.value, nullptr);
  EXPECT_FALSE(fs::exists(config::repo_data_dir(repo.dir()) / "merge-state.json"));
  EXPECT_EQ(c.call("load_merge_state", repo).value, nullptr);
  // Deleting a state that is already gone succeeds with the same null answer, so a caller need not
  // check first.
  const Answer again = c.call("delete_merge_state", repo);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.value, nullptr);
}

TEST(MergeState, ReportsADamagedFileAndLeavesItAlone) {
  const Commands c;
  TempRepo repo;
  const fs::path dir = config::repo_data_dir(repo.dir());
  fs::create_directories(dir);
  // JSON that breaks off after a key, as a half-written file would.
  std::ofstream(dir / "merge-state.json") << "{\"half\": ";
  const Answer a = c.call("load_merge_state", repo);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "INTERNAL");
  // Only the prefix is fixed, because the parser's own description follows it.
  EXPECT_EQ(a.message().rfind("Failed to parse merge state: ", 0), 0u) << a.value;
  EXPECT_EQ(read_text(dir / "merge-state.json"), "{\"half\": ");
}

}  // namespace conflict_commands_test
}  // namespace
}  // namespace korvane::app::commands
