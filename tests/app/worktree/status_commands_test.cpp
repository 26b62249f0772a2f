/*
 * Runs `get_repo_status` and `get_repo_summary` against real git repositories built in temporary
 * directories and compares the JSON answers with the state git was put into. A test shapes a
 * repository with git commands and file writes, then asks through `status_of` or `summary_of`,
 * which go through `call` and one registry shared by the whole process. Untracked listings are
 * cached by path between calls, so a test that adds an untracked file after a first status sees
 * the old count until it calls `invalidate_status_cache`. The later tests cover refusals, the
 * status token, that cache and the summary.
 */
#include "app/commands/worktree/status.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "core/settings/config.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace status_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait;

// On success `value` is the command's result; on failure it is the error object, with keys such as
// `code` and `message`.
struct Answer {
  bool ok = false;
  json value;
};

Answer call(const std::string& command, const json& args) {
  // Built once, on the first call, and const from then on, so tests share the registered commands.
  static const Registry registry = [] {
    Registry r;
    register_status_commands(r);
    return r;
  }();
  const auto a = dispatch_and_wait(registry, command, args, {.timeout = 30s});
  return {a.ok, a.value};
}

json status_of(const std::string& path) {
  const Answer a = call("get_repo_status", {{"repoPath", path}});
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns json. A failed command is therefore recorded here and its error object
  // is handed back.
  EXPECT_TRUE(a.ok) << a.value.dump();
  return a.value;
}

json summary_of(const std::string& path) {
  const Answer a = call("get_repo_summary", {{"repoPath", path}});
  EXPECT_TRUE(a.ok) << a.value.dump();
  return a.value;
}

// The token after checking its form; the object keeps everything else.
std::string take_token(json& status) {
  // `at` throws when the key is missing, so an answer without a token cannot pass unnoticed.
  const std::string token = status.at("statusToken").get<std::string>();
  // `regex_match` must cover the whole string: 1 to 16 lowercase hex digits, as many as a 64-bit
  // number needs.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{1,16}"))) << token;
  // The number is written without padding: "0" alone passes, "0a1" does not.
  EXPECT_TRUE(token.size() == 1 || token[0] != '0') << token;
  // The token differs from run to run, so it is removed to let the caller compare the rest with a
  // fixed literal.
  status.erase("statusToken");
  return token;
}

void write_fetch_time(const std::string& repo, const std::string& text) {
  const fs::path dir = config::repo_data_dir(repo);
  fs::create_directories(dir);
  // Opening the stream truncates the file, so a second call replaces the earlier time. The
  // temporary stream closes at the end of the statement, which puts the text on disk before the
  // next status reads it.
  std::ofstream(dir / "fetch-timestamp") << text;
}

TEST(RepoStatus, AFreshCloneWasFetchedAndTheNewerOfTheTwoRecordsCounts) {
  TempRepo origin;
  origin.commit("a.txt", "a\n");
  origin.bare_remote();
  TempRepo clone = origin.clone_remote();
  // With `--date=unix` the selector carries the entry's time in place of its index, in the form
  // `origin/HEAD@{1700000000}`.
  const std::string selector =
      clone.git({"reflog", "show", "--date=unix", "--format=%gd", "refs/remotes/origin/HEAD"});
  // Skips past "@{" and lets `stoull` stop at the closing brace; git's seconds become
  // milliseconds, so 1700000000 gives 1700000000000.
  const std::uint64_t cloned = std::stoull(selector.substr(selector.find("@{") + 2)) * 1000;

  // Cloned outside the program: git's record of the clone answers.
  EXPECT_EQ(status_of(clone.dir()).at("lastFetchAt"), cloned);
  // The program's own record, when older, does not hide git's newer one, and wins when newer.
  write_fetch_time(clone.dir(), std::to_string(cloned - 5000));
  EXPECT_EQ(status_of(clone.dir()).at("lastFetchAt"), cloned);
  write_fetch_time(clone.dir(), std::to_string(cloned + 5000));
  EXPECT_EQ(status_of(clone.dir()).at("lastFetchAt"), cloned + 5000);
}

TEST(RepoStatus, AnswersEveryFieldForAMergeStoppedOnAConflictWithChangesOfEveryKind) {
  TempRepo repo;
  repo.write("a.txt", "a\n").write("b.txt", "b\n").write("c.txt", "c\n");
  repo.write("old.txt", "old\n").write("conflict.txt", "base\n").commit("base");
  // The remote gets main as it is at "base". The one commit made on main afterwards is what makes
  // `aheadCount` 1 below; the commit on topic does not count.
  repo.bare_remote();
  repo.branch("topic").checkout("topic").commit("conflict.txt", "topic\n");
  repo.checkout("main").commit("conflict.txt", "main\n");
  // Both branches changed conflict.txt, so the merge has to stop. If it went through, none of the
  // merge fields below would hold.
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
  repo.write("a.txt", "a2\n").git({"add", "a.txt"});             // "M "
  repo.write("b.txt", "b2\n");                                   // " M"
  repo.write("c.txt", "c2\n").git({"add", "c.txt"});
  repo.write("c.txt", "c3\n");                                   // "MM"
  repo.git({"mv", "old.txt", "new.txt"});                        // "R "
  repo.write("newdir/one", "1\n").write("newdir/two", "2\n");    // one entry
  repo.write("u.txt", "u\n");
  fs::create_directories(repo.path() / "empty" / "dir");         // nothing
  // The trailing newline must not keep the number from being read.
  write_fetch_time(repo.dir(), "1700000000123\n");

  json status = status_of(repo.dir());
  take_token(status);
  // Staged are a.txt, c.txt and the rename, 3 in all. Unstaged are b.txt, c.txt, conflict.txt,
  // newdir/ and u.txt, 5 in all: c.txt counts on both sides, and the conflicted file counts as
  // unstaged as well as in `conflictCount`.
  EXPECT_EQ(status, json::parse(R"({
    "aheadCount": 1, "behindCount": 0, "branch": "main", "conflictCount": 1,
    "detachedAt": null, "hasLfs": false, "hasRemote": true, "hasUpstream": true, "inMerge": true,
    "inProgressOp": "merge", "inRebase": false, "isClean": false, "isLinkedWorktree": false,
    "isProtectedBranch": true, "isShallow": false, "lastFetchAt": 1700000000123,
    "lfsInstalled": true, "remote": "origin", "shallowCommitCount": null,
    "shallowDepth": null, "stagedCount": 3, "unborn": false, "unstagedCount": 5,
    "upstreamBranch": "origin/main"})"));
}

TEST(RepoStatus, CountsOddlyNamedPathsOnceEach) {
  TempRepo repo;
  const std::string names[] = {"new\nline.txt", "quote\".txt", "a -> b", "?? fake",
                               "tab\tname", "caf\xc3\xa9", " lead", "-dash", "x \u2192 y"};
  for (const auto& n : names) repo.write(n, "v1\n");
  repo.commit("odd names");
  for (const auto& n : names) repo.write(n, "v2\n");  // 9 unstaged
  repo.git({"add", "--", "a -> b", "?? fake"});     // 2 staged, no longer unstaged
  repo.git({"mv", "--", "new\nline.txt", "R \"x\"\n"});  // staged rename
  // The second file sits in a new directory, which git lists as a single entry, so these two
  // writes add 2.
  repo.write("?? untracked\n", "u\n").write("dir\nname/f", "u\n");

  json status = status_of(repo.dir());
  // Two added files and the rename; the old and new names of a rename make one entry, not two.
  EXPECT_EQ(status["stagedCount"], 3);
  // 6 " M", the rename's own work-tree change ("RM") and 2 untracked entries.
  EXPECT_EQ(status["unstagedCount"], 9);
  EXPECT_EQ(status["conflictCount"], 0);
}

TEST(RepoStatus, NamesTheOperationInProgressAndCountsConflictsOnlyWhileOneCanStop) {
  // `stop` holds the git arguments that start the operation and must fail on the conflict.
  struct Case {
    const char* name;
    std::vector<std::string> stop;
    json op;
    bool in_rebase;
    int conflicts;
  };
  const Case cases[] = {
      {"rebase", {"rebase", "topic"}, "rebase", true, 1},
      {"cherry-pick", {"cherry-pick", "topic"}, "cherry-pick", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, because the stopped operation is never finished or aborted.
    TempRepo repo;
    repo.commit("a.txt", "base\n");
    repo.branch("topic").checkout("topic").commit("a.txt", "topic\n");
    repo.checkout("main").commit("a.txt", "main\n");
    ASSERT_FALSE(repo.try_git(c.stop).ok);
    const json s = status_of(repo.dir());
    EXPECT_EQ(s["inProgressOp"], c.op);
    EXPECT_EQ(s["inRebase"], c.in_rebase);
    EXPECT_EQ(s["inMerge"], false);
    EXPECT_EQ(s["conflictCount"], c.conflicts);
    // The conflicted file is one change, still to settle in the work tree.
    EXPECT_EQ(s["stagedCount"], 0);
    EXPECT_EQ(s["unstagedCount"], 1);
    // During a bisect unmerged entries are not conflicts of an operation.
    repo.git({"bisect", "start"});
    const json b = status_of(repo.dir());
    // A bisect started on top does not take over: the operation that stopped on the conflict is
    // still the one named.
    EXPECT_EQ(b["inProgressOp"], c.in_rebase ? "rebase" : "cherry-pick");
  }
  TempRepo repo;
  repo.commit("a.txt", "1\n").commit("a.txt", "2\n");
  // Starting is enough for the bisect to be named; no good or bad commit has been marked yet.
  repo.git({"bisect", "start"});
  const json s = status_of(repo.dir());
  EXPECT_EQ(s["inProgressOp"], "bisect");
  EXPECT_EQ(s["inRebase"], false);
  EXPECT_EQ(s["conflictCount"], 0);
}

TEST(RepoStatus, ReportsDetachedUnbornLinkedAndShallowRepositories) {
  TempRepo unborn;
  json u = status_of(unborn.dir());
  take_token(u);
  // No commit yet: HEAD is on a branch that has no commit, not detached.
  EXPECT_EQ(u["branch"], "main");
  EXPECT_EQ(u["unborn"], true);
  EXPECT_EQ(u["detachedAt"], nullptr);
  EXPECT_EQ(u["isClean"], true);
  EXPECT_EQ(u["hasUpstream"], false);
  EXPECT_EQ(u["hasRemote"], false);
  EXPECT_EQ(u["aheadCount"], 0);
  const json us = summary_of(unborn.dir());
  EXPECT_EQ(us["branch"], "main");
  EXPECT_EQ(us["unborn"], true);
  EXPECT_EQ(us["detachedAt"], nullptr);
  EXPECT_EQ(us["lastCommit"], nullptr);
  // A clone of an empty repository: unborn on the remote's default branch, with a remote.
  const fs::path empty_remote = unborn.path().parent_path() / "empty-remote.git";
  // A branch name other than main, so that "trunk" in the answer can only have come from the
  // remote.
  unborn.git({"init", "-q", "--bare", "-b", "trunk", empty_remote.string()});
  const std::string empty_clone = (unborn.path().parent_path() / "empty-clone").string();
  unborn.git({"clone", "-q", empty_remote.string(), empty_clone});
  const json c = status_of(empty_clone);
  EXPECT_EQ(c["branch"], "trunk");
  EXPECT_EQ(c["unborn"], true);
  EXPECT_EQ(c["detachedAt"], nullptr);
  EXPECT_EQ(c["hasRemote"], true);

  TempRepo repo;
  repo.commit("a.txt", "1\n").commit("a.txt", "2\n").commit("a.txt", "3\n");
  repo.git({"checkout", "-q", "--detach", "HEAD~1"});
  const json d = status_of(repo.dir());
  // When detached, `branch` is the literal "HEAD" and `detachedAt` holds the short hash of the
  // commit.
  EXPECT_EQ(d["branch"], "HEAD");
  EXPECT_EQ(d["detachedAt"], repo.git({"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(d["unborn"], false);
  EXPECT_EQ(d["hasUpstream"], false);
  EXPECT_EQ(d["upstreamBranch"], nullptr);
  EXPECT_EQ(d["aheadCount"], 0);
  EXPECT_EQ(d["isProtectedBranch"], false);
  // Back on main, so that the linked worktree starts from the third commit and the later "4" lands
  // on the branch that is merged into it.
  repo.git({"checkout", "-q", "main"});

  const std::string wt = (repo.path().parent_path() / "linked").string();
  repo.git({"worktree", "add", "-q", "-b", "side", wt});
  EXPECT_EQ(status_of(wt)["isLinkedWorktree"], true);
  EXPECT_EQ(status_of(wt)["branch"], "side");
  EXPECT_EQ(status_of(repo.dir())["isLinkedWorktree"], false);
  // A worktree keeps its operations in its own git directory.
  repo.write("../linked/a.txt", "side\n");
  ASSERT_TRUE(repo.try_git({"-C", wt, "commit", "-q", "-am", "side"}).ok);
  repo.commit("a.txt", "4\n");
  // side and main each changed a.txt from "3", so this merge stops in the linked worktree alone.
  ASSERT_FALSE(repo.try_git({"-C", wt, "merge", "main"}).ok);
  EXPECT_EQ(status_of(wt)["inProgressOp"], "merge");
  EXPECT_EQ(status_of(wt)["conflictCount"], 1);
  EXPECT_EQ(status_of(repo.dir())["inProgressOp"], nullptr);

  const std::string shallow = (repo.path().parent_path() / "shallow").string();
  repo.git({"clone", "-q", "--depth", "1", "file://" + repo.dir(), shallow});
  const json s = status_of(shallow);
  EXPECT_EQ(s["isShallow"], true);
  EXPECT_EQ(s["shallowCommitCount"], 1);
  EXPECT_EQ(s["shallowDepth"], 1);
  EXPECT_EQ(s["hasUpstream"], true);
  EXPECT_EQ(s["upstreamBranch"], "origin/main");
  const json full = status_of(repo.dir());
  EXPECT_EQ(full["isShallow"], false);
  // Null and not 0 when the history is complete.
  EXPECT_EQ(full["shallowDepth"], nullptr);
}

TEST(RepoStatus, ComparesWithTheConfiguredRemoteAndSeesLfsPatterns) {
  TempRepo repo;
  repo.commit("a.txt", "1\n");
  // The remote is not called origin, so the answer must take its name from the repository's
  // configuration. Two commits follow it, hence `aheadCount` 2.
  repo.bare_remote("upstream");
  repo.commit("a.txt", "2\n").commit("a.txt", "3\n");
  // Never committed: the patterns must be found in the work tree's own file.
  repo.write(".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
  const json s = status_of(repo.dir());
  EXPECT_EQ(s["remote"], "upstream");
  EXPECT_EQ(s["aheadCount"], 2);
  EXPECT_EQ(s["upstreamBranch"], "upstream/main");
  EXPECT_EQ(s["hasLfs"], true);
  EXPECT_EQ(s["unstagedCount"], 1);  // the untracked .gitattributes
}

TEST(RepoStatus, RefusesAMissingPathAndReportsANonRepository) {
  const Answer missing = call("get_repo_status", json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            korvane::testing::arg_refusal("invalid args `repoPath` for command `get_repo_status`: command get_repo_status "
            "missing required key repoPath"));

  TempRepo repo;
  // Outside the repository, since git searches parent directories and would accept a folder within
  // it.
  const std::string plain = (repo.path().parent_path() / "plain").string();
  fs::create_directories(plain);
  const Answer bad = call("get_repo_status", {{"repoPath", plain}});
  EXPECT_FALSE(bad.ok);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(bad.value, (json{{"code", "REPO_NOT_FOUND"},
                             {"details", {{"path", plain}}},
                             {"message", "Not a git repository: " + plain}}));

  // The summary answers the same cause the same way.
  const Answer summary = call("get_repo_summary", {{"repoPath", plain}});
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.value, bad.value);
}

TEST(RepoStatusToken, ChangesWithTheStatusTextAndOnlyThen) {
  TempRepo repo;
  repo.commit("a.txt", "1\n");
  json clean = status_of(repo.dir());
  EXPECT_EQ(clean["isClean"], true);
  const std::string t_clean = take_token(clean);
  // The second answer comes from the cached untracked listing: same token.
  EXPECT_EQ(status_of(repo.dir())["statusToken"], t_clean);

  repo.write("a.txt", "2\n");
  const std::string t_modified = status_of(repo.dir())["statusToken"];
  // Only the untracked listing is cached, so a change to a tracked file shows at once, without
  // invalidation.
  EXPECT_NE(t_modified, t_clean);
  repo.write("a.txt", "3\n");  // still " M"
  // The token follows the status letters, not the content: "2" and "3" both read as " M".
  EXPECT_EQ(status_of(repo.dir())["statusToken"], t_modified);

  repo.git({"add", "a.txt"});  // " M" -> "M "
  invalidate_status_cache(repo.dir());
  const json staged = status_of(repo.dir());
  EXPECT_NE(staged["statusToken"], t_modified);
  // The same single change has moved from the unstaged to the staged side.
  EXPECT_EQ(staged["stagedCount"], 1);
  EXPECT_EQ(staged["unstagedCount"], 0);
}

TEST(RepoStatusCache, ServesUntrackedCountsUntilInvalidated) {
  TempRepo repo;
  repo.commit("a.txt", "1\n");
  // Fills the cache, so it must run before fresh.txt is written.
  const json before = status_of(repo.dir());
  repo.write("fresh.txt", "new\n");

  // Within five seconds the listing is reused: neither count nor token moves.
  const json cached = status_of(repo.dir());
  EXPECT_EQ(cached["unstagedCount"], 0);
  EXPECT_EQ(cached["statusToken"], before["statusToken"]);
  // The summary uses the same cached listing as the status, so it misses the new file too.
  EXPECT_EQ(summary_of(repo.dir())["unstagedCount"], 0);
  // Another spelling of the path has an entry of its own.
  EXPECT_EQ(status_of(repo.dir() + "/")["unstagedCount"], 1);

  // Drops the entry for exactly this spelling of the path.
  invalidate_status_cache(repo.dir());
  const json fresh = status_of(repo.dir());
  EXPECT_EQ(fresh["unstagedCount"], 1);
  EXPECT_EQ(fresh["isClean"], false);
  EXPECT_NE(fresh["statusToken"], before["statusToken"]);
  EXPECT_EQ(status_of(repo.dir())["statusToken"], fresh["statusToken"]);

  invalidate_status_cache("/no/such/entry");  // harmless
}

TEST(Summary, ReadsTheLastCommitWhateverItsSubjectAndAuthorHold) {
  TempRepo repo;
  repo.commit("a.txt", "1\n");
  // The subject and author below contain " | ", so fields joined with that separator and split
  // again would come out wrong.
  repo.write("b.txt", "2\n").git({"add", "b.txt"});
  repo.git({"commit", "-q", "-m", "fix | pipes | everywhere", "--author",
            "Pat | Pipe <pat@example.com>"});
  repo.bare_remote();
  // Written after the push, so the tree is dirty while `aheadCount` stays 0.
  repo.write("b.txt", "3\n");

  const json summary = summary_of(repo.dir());
  const json expected = {
      {"aheadCount", 0},
      {"behindCount", 0},
      {"branch", "main"},
      {"detachedAt", nullptr},
      {"hasRemote", true},
      {"inProgressOp", nullptr},
      {"isClean", false},
      {"lastCommit",
       {{"hash", repo.git({"rev-parse", "--short", "HEAD"})},
        {"message", "fix | pipes | everywhere"},
        {"author", "Pat | Pipe"},
        {"relativeTime", repo.git({"log", "-1", "--format=%ar"})}}},
      {"stagedCount", 0},
      {"unborn", false},
      {"unstagedCount", 1},
  };
  // Compares whole objects, so a field added to the summary fails here as well as one that is
  // missing.
  EXPECT_EQ(summary, expected);
  // The temporary repository lives until the end of the statement, so its directory still exists
  // while the command runs.
  EXPECT_EQ(summary_of(TempRepo().dir())["lastCommit"], nullptr);
  EXPECT_EQ(summary_of(TempRepo().dir())["hasRemote"], false);  // nothing to be in step with
}

TEST(Summary, AnswersGitsRefusalOfARepositoryOwnedByAnotherUser) {
  TempRepo repo;
  repo.commit("a.txt", "1\n");
  const std::string dir = repo.dir();
  // git trusts a repository of another owner only when told to (safe.directory). Root can
  // hand the repository to another user; anyone else cannot make one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository another owner";
  for (const auto& entry : fs::recursive_directory_iterator(repo.path())) {
    // `lchown` changes a symbolic link itself and not the file it points to.
    ASSERT_EQ(::lchown(entry.path().c_str(), 4242, 4242), 0) << entry.path();
  }
  // The iterator above visits what is inside the directory but not the directory itself, which
  // needs its own call.
  ASSERT_EQ(::lchown(dir.c_str(), 4242, 4242), 0);

  const Answer refused = call("get_repo_summary", {{"repoPath", dir}});
  EXPECT_FALSE(refused.ok) << refused.value.dump();
  // An absent message reads as empty, so the check fails with the dumped answer and does not
  // throw.
  EXPECT_NE(refused.value.value("message", "").find("dubious ownership"), std::string::npos)
      << refused.value.dump();

  // Trusted through the user's own configuration, it is summarised again.
  std::ofstream(fs::path(std::getenv("HOME")) / ".gitconfig", std::ios::app)
      << "[safe]\n\tdirectory = " << dir << "\n";
  // The new setting takes effect on the next call in the same process; the earlier refusal is not
  // remembered.
  const json summary = summary_of(dir);
  EXPECT_EQ(summary["branch"], "main");
  EXPECT_EQ(summary["detachedAt"], nullptr);
}

}  // namespace status_commands_test
}  // namespace
}  // namespace korvane::app::commands
