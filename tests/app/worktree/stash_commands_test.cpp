/*
 * Runs the stash commands in temporary git repositories and compares their answers with what git
 * and the working files show afterwards. Stashes are set up with plain git, a command is called by
 * name with JSON arguments, and the stash list is then read back through git rather than through
 * the command under test. The reference parser is also checked directly, without a repository. The
 * rename tests additionally watch a plan file that must exist while the stash list is being
 * rebuilt and be gone once the rename is complete; git hooks serve there to observe or to break
 * the rebuild.
 */
#include "app/commands/worktree/stash.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace stash_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_stash_commands>;

// Equality covers both fields, so comparing two vectors checks ids, subjects and order at once.
struct Stash {
  std::string id;
  std::string subject;
  friend bool operator==(const Stash&, const Stash&) = default;
};

// The stash list as git itself shows it, newest first.
std::vector<Stash> stashes(TempRepo& repo) {
  std::vector<Stash> out;
  // %gs is the subject of the reflog entry, not of the commit. A rename keeps the commit and
  // changes only this text, so the commit subject would not show it.
  const std::string text = repo.git({"stash", "list", "--format=%H %gs"});
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the end of the text; `at` then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // Assumes 40-digit SHA-1 ids: characters 0 to 39 are the id, 40 is the space from the format,
    // and the subject starts at 41.
    out.push_back({line.substr(0, 40), line.substr(41)});
    at = end + 1;
  }
  return out;
}

// A repository with `n` stashes; stash k (0 = oldest) changed a.txt to "change k".
TempRepo repo_with_stashes(int n) {
  TempRepo repo;
  // git needs a commit before it can stash, and a.txt must be tracked for a plain push to pick up
  // its change.
  repo.commit("a.txt", "base\n");
  for (int k = 0; k < n; ++k) {
    repo.write("a.txt", "change " + std::to_string(k) + "\n");
    // Each push puts a.txt back to "base", so every stash is a change against the same content and
    // can be applied without the others. The newest comes first, so stash k ends up at index n - 1
    // - k: with n = 3, stash@{0} holds "change 2".
    repo.git({"stash", "push", "-m", "stash " + std::to_string(k)});
  }
  return repo;
}

TEST(StashRefs, ParsesTheNumberBetweenTheFirstBraces) {
  struct Row {
    const char* ref;
    std::optional<std::uint64_t> want;
  };
  // The text around the braces is ignored, but between them only digits with at most one leading
  // plus count. "}{2}" yields nothing because its first closing brace comes before the opening
  // one. 18446744073709551615 is the largest 64-bit value; one more must be refused, not wrapped
  // round to 0.
  const Row rows[] = {
      {"stash@{2}", 2},    {"{2}", 2},
      {"x{2}y", 2},        {"stash@{+2}", 2},
      {"stash@{0}", 0},    {"stash@{18446744073709551615}", UINT64_MAX},
      {"stash@{-1}", {}},  {"stash@{}", {}},
      {"stash@{2", {}},    {"2", {}},
      {"}{2}", {}},        {"stash@{ 2}", {}},
      {"stash@{++2}", {}}, {"stash@{18446744073709551616}", {}},
      {"stash@{2x}", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ref);
    EXPECT_EQ(parse_stash_index(row.ref), row.want);
  }
}

TEST(StashCommands, ListsStashesAsRowsNewestFirstAndNothingWithoutStashes) {
  TempRepo repo = repo_with_stashes(2);
  const auto git_list = stashes(repo);
  const Commands c;
  const Answer a = c.call("list_stashes", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  // Stops the test on a wrong count, because indexing a const JSON array past its end is
  // undefined.
  ASSERT_EQ(a.value.size(), 2u);
  // Comparing the whole object also catches extra or missing keys. The date is the committer date
  // of the stash commit, and git itself puts "On main: " before a given message.
  EXPECT_EQ(a.value[0], json({{"date", repo.git({"log", "-1", "--format=%ci", git_list[0].id})},
                              {"index", 0},
                              {"message", "On main: stash 1"},
                              {"oid", git_list[0].id},
                              {"ref", "stash@{0}"}}));
  EXPECT_EQ(a.value[1]["ref"], "stash@{1}");
  EXPECT_EQ(a.value[1]["oid"], git_list[1].id);

  TempRepo empty;
  EXPECT_EQ(c.call("list_stashes", {{"repoPath", empty.dir()}}).value, json::array());
  // Placed beside the repository, not inside it, since git searches parent folders and would find
  // the outer repository.
  const fs::path nowhere = empty.path().parent_path() / "not-a-repo-either";
  fs::create_directories(nowhere);
  // A folder that holds no repository is that, not a repository without stashes.
  EXPECT_EQ(c.call("list_stashes", {{"repoPath", nowhere.string()}}).code(), "REPO_NOT_FOUND");
}

TEST(StashCommands, CreatesAStashAndAnswersItsRow) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("a.txt", "changed\n");
  const Commands c;
  const Answer a = c.call("create_stash", {{"repoPath", repo.dir()},
                                           {"message", "work in progress"},
                                           {"includeUntracked", false},
                                           {"stagedOnly", false}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["ref"], "stash@{0}");
  EXPECT_EQ(a.value["message"], "On main: work in progress");
  EXPECT_EQ(a.value["oid"], repo.rev("stash@{0}"));
  // The committed content is back, so the change was moved into the stash and not just copied.
  EXPECT_EQ(repo.read("a.txt"), "a\n");

  // No message: git picks its own subject.
  repo.write("a.txt", "again\n");
  const Answer b = c.call("create_stash", {{"repoPath", repo.dir()},
                                           {"message", ""},
                                           {"includeUntracked", false},
                                           {"stagedOnly", false}});
  ASSERT_TRUE(b.ok) << b.value;
  // Only the prefix is fixed; git continues with an abbreviated commit hash, which differs from
  // run to run.
  EXPECT_TRUE(b.value["message"].get<std::string>().starts_with("WIP on main: ")) << b.value;
  EXPECT_EQ(stashes(repo).size(), 2u);
}

TEST(StashCommands, AnswersNoLocalChangesWhenThereIsNothingToStash) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  const Commands c;
  const json args = {{"repoPath", repo.dir()},
                     {"message", "m"},
                     {"includeUntracked", true},
                     {"stagedOnly", false}};
  // This is a successful answer that carries only a message, without the ref or oid of a stash
  // row.
  const json nothing = {{"message", "No local changes to save"}};
  EXPECT_EQ(c.call("create_stash", args).value, nothing);  // no stash at all yet

  repo.write("a.txt", "changed\n");
  ASSERT_EQ(c.call("create_stash", args).value["ref"], "stash@{0}");
  // An older stash is there now; it must not be mistaken for a new one.
  EXPECT_EQ(c.call("create_stash", args).value, nothing);
  EXPECT_EQ(stashes(repo).size(), 1u);
}

TEST(StashCommands, StagedOnlyStashLeavesUnstagedAndUntrackedFilesInPlace) {
  TempRepo repo;
  repo.write("a.txt", "a\n").write("b.txt", "b\n").commit("base");
  // One file in each state: a.txt will be staged, b.txt is changed but not staged, and u.txt is
  // untracked.
  repo.write("a.txt", "staged\n").write("b.txt", "unstaged\n").write("u.txt", "untracked\n");
  repo.git({"add", "a.txt"});
  const Commands c;
  // Both flags are set on purpose: stagedOnly takes precedence, so u.txt stays although untracked
  // files were asked for.
  const Answer a = c.call("create_stash", {{"repoPath", repo.dir()},
                                           {"message", ""},
                                           {"includeUntracked", true},
                                           {"stagedOnly", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["ref"], "stash@{0}");
  EXPECT_EQ(repo.read("a.txt"), "a\n");
  EXPECT_EQ(repo.read("b.txt"), "unstaged\n");
  EXPECT_TRUE(repo.exists("u.txt"));
}

TEST(StashCommands, AppliesPopsAndDropsTheNamedStash) {
  TempRepo repo = repo_with_stashes(3);
  const auto before = stashes(repo);
  const Commands c;
  const std::string dir = repo.dir();

  EXPECT_EQ(
      c.call("apply_stash", {{"repoPath", dir}, {"stashRef", "stash@{1}"}, {"pop", false}}).value,
      "Applied stash@{1}");
  EXPECT_EQ(repo.read("a.txt"), "change 1\n");
  EXPECT_EQ(stashes(repo), before);
  // Clears the applied change so that the next apply starts from the committed file; git refuses
  // to apply over local changes to the same file.
  repo.git({"checkout", "--", "a.txt"});

  // The number is parsed out of "{+1}", which still means index 1, while the answer repeats the
  // reference exactly as it was sent.
  EXPECT_EQ(c.call("apply_stash", {{"repoPath", dir}, {"stashRef", "{+1}"}, {"pop", true}}).value,
            "Popped {+1}");
  EXPECT_EQ(repo.read("a.txt"), "change 1\n");
  EXPECT_EQ(stashes(repo), (std::vector<Stash>{before[0], before[2]}));
  repo.git({"checkout", "--", "a.txt"});

  EXPECT_EQ(c.call("drop_stash", {{"repoPath", dir}, {"stashRef", "stash@{0}"}}).value,
            "Dropped stash@{0}");
  EXPECT_EQ(stashes(repo), (std::vector<Stash>{before[2]}));

  // The reference parses, but only one stash is left, so the failure comes from git and has a
  // different code from an unreadable reference.
  const Answer missing = c.call("drop_stash", {{"repoPath", dir}, {"stashRef", "stash@{7}"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value["code"], "GIT_FAILURE");
}

TEST(StashCommands, RefusesAReferenceWithoutANumberBeforeGitRuns) {
  // The path is no repository: had git run, its message would be a different one.
  const Commands c;
  for (const char* ref : {"stash@{-1}", "stash@{}", "}1{", "2"}) {
    SCOPED_TRACE(ref);
    const json want = {{"code", "INTERNAL"}, {"message", std::string("Invalid stash ref: ") + ref}};
    EXPECT_EQ(
        c.call("apply_stash", {{"repoPath", "/nonexistent"}, {"stashRef", ref}, {"pop", true}})
            .value,
        want);
    EXPECT_EQ(c.call("drop_stash", {{"repoPath", "/nonexistent"}, {"stashRef", ref}}).value, want);
    EXPECT_EQ(c.call("rename_stash",
                     {{"repoPath", "/nonexistent"}, {"stashRef", ref}, {"newMessage", "x"}})
                  .value,
              want);
  }
}

TEST(StashRename, RenamesOneStashAndKeepsEveryEntryInItsPlace) {
  TempRepo repo = repo_with_stashes(3);
  const auto before = stashes(repo);
  // Records whether the plan is on disk at every change of the stash reference.
  const fs::path plan = stash_rename_plan_path(repo.dir());
  // Kept outside the working tree so that the log does not show up there as an untracked file.
  const fs::path seen = repo.path().parent_path() / (repo.path().filename().string() + "-seen");
  {
    const fs::path hook = repo.path() / ".git" / "hooks" / "reference-transaction";
    fs::create_directories(hook.parent_path());
    // git calls this hook at several stages of one reference update; reacting only to "prepared"
    // logs one line per update, just before it takes effect. The cat consumes the list of
    // references git sends on standard input.
    std::ofstream(hook) << "#!/bin/sh\n[ \"$1\" = prepared ] || exit 0\ncat >/dev/null\n"
                        << "if [ -f '" << plan.string()
                        << "' ]; then echo yes; else echo no; fi >> '" << seen.string() << "'\n";
    // git ignores a hook that is not executable.
    fs::permissions(hook, fs::perms::owner_all);
  }
  const Commands c;
  const Answer a =
      c.call("rename_stash",
             {{"repoPath", repo.dir()}, {"stashRef", "stash@{1}"}, {"newMessage", "  fix  "}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Renamed stash@{1}");
  // The surrounding spaces are trimmed, and the renamed entry keeps its id: the same commit is
  // stored again under a new subject.
  EXPECT_EQ(stashes(repo), (std::vector<Stash>{before[0], {before[1].id, "fix"}, before[2]}));
  EXPECT_FALSE(fs::exists(plan));
  std::ifstream in(seen);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A "no" would mean the list was changed at a moment when the plan could not have restored it.
  EXPECT_EQ(log, "yes\nyes\nyes\nyes\n");  // the clear and three stores
  fs::remove(seen);
}

TEST(StashRename, RefusesAnEmptyMessageAndAMissingStashWithoutChangingAnything) {
  TempRepo repo = repo_with_stashes(3);
  const auto before = stashes(repo);
  const Commands c;
  const Answer blank =
      c.call("rename_stash",
             {{"repoPath", repo.dir()}, {"stashRef", "stash@{0}"}, {"newMessage", " \t\n"}});
  EXPECT_EQ(blank.value,
            json({{"code", "INTERNAL"}, {"message", "Stash message cannot be empty"}}));
  // Index 5 is valid as a number but beyond the three stashes. The rename reports this itself,
  // before touching the list, unlike a drop, which passes on git's failure.
  const Answer missing = c.call(
      "rename_stash", {{"repoPath", repo.dir()}, {"stashRef", "stash@{5}"}, {"newMessage", "x"}});
  EXPECT_EQ(missing.value, json({{"code", "INTERNAL"}, {"message", "Stash stash@{5} not found"}}));
  EXPECT_EQ(stashes(repo), before);
  EXPECT_FALSE(fs::exists(stash_rename_plan_path(repo.dir())));
}

TEST(StashRename, KeepsEveryStashWhenOneStoreFailsAndFinishesFromThePlanLater) {
  TempRepo repo = repo_with_stashes(3);
  const auto before = stashes(repo);
  // git refuses to point the stash reference at the oldest stash: its store, the first
  // of the rebuild, fails while the newer ones can still be stored.
  const fs::path hook = repo.path() / ".git" / "hooks" / "reference-transaction";
  fs::create_directories(hook.parent_path());
  // Each input line holds the old id, the new id and the reference name. A non-zero exit at the
  // prepared stage aborts that update, so only the store of before[2] fails; the clear and the
  // other stores pass.
  std::ofstream(hook) << "#!/bin/sh\n[ \"$1\" = prepared ] || exit 0\n"
                      << "while read old new ref; do [ \"$new\" = " << before[2].id
                      << " ] && exit 1; done\nexit 0\n";
  fs::permissions(hook, fs::perms::owner_all);
  const fs::path plan = stash_rename_plan_path(repo.dir());
  const Commands c;

  const Answer failed =
      c.call("rename_stash",
             {{"repoPath", repo.dir()}, {"stashRef", "stash@{0}"}, {"newMessage", "renamed"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message(), "Failed to restore stash " + before[2].id +
                                    ": git failed: fatal: ref updates aborted by hook\n");
  // One failed store does not stop the rebuild: the newer two stashes are back in order, one
  // already renamed. The plan has to stay, as it still names the missing one.
  EXPECT_EQ(stashes(repo), (std::vector<Stash>{{before[0].id, "renamed"}, before[1]}));
  EXPECT_TRUE(fs::exists(plan));

  // The next rename first puts the missing stash back; the page's numbers are then stale,
  // so nothing is renamed this time.
  fs::remove(hook);
  const Answer recovered = c.call(
      "rename_stash", {{"repoPath", repo.dir()}, {"stashRef", "stash@{1}"}, {"newMessage", "x"}});
  EXPECT_FALSE(recovered.ok);
  EXPECT_EQ(recovered.message(),
            "Restored the stashes of an unfinished rename; the stash list has changed, so nothing "
            "was renamed. Try again.");
  EXPECT_FALSE(fs::exists(plan));
  // The restored stash goes on top and shifts the others down by one. before[1] was stash@{1} when
  // the request was made and is now stash@{2}, so going ahead would have renamed the wrong entry.
  const auto after = stashes(repo);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[2]);  // stored last, so now the newest
  EXPECT_EQ(after[1], (Stash{before[0].id, "renamed"}));
  EXPECT_EQ(after[2], before[1]);

  EXPECT_EQ(c.call("rename_stash",
                   {{"repoPath", repo.dir()}, {"stashRef", "stash@{2}"}, {"newMessage", "again"}})
                .value,
            "Renamed stash@{2}");
  EXPECT_EQ(stashes(repo)[2], (Stash{before[1].id, "again"}));
}

TEST(StashRename, FinishesALeftoverPlanWhoseEntriesAreAllBackWithoutRefusing) {
  // The program stopped after the last store but before removing the plan.
  TempRepo repo = repo_with_stashes(2);
  const auto before = stashes(repo);
  const fs::path plan = stash_rename_plan_path(repo.dir());
  fs::create_directories(plan.parent_path());
  // The plan lists the entries newest first, each with its commit id and the message it is to be
  // stored under.
  std::ofstream(plan) << json({{"entries",
                                {{{"hash", before[0].id}, {"message", before[0].subject}},
                                 {{"hash", before[1].id}, {"message", before[1].subject}}}}})
                             .dump();
  const Commands c;
  // Both planned ids are already in the list, so nothing is stored again and no index moves.
  // stash@{0} still means what the caller saw, and the rename goes through in the same call.
  EXPECT_EQ(c.call("rename_stash",
                   {{"repoPath", repo.dir()}, {"stashRef", "stash@{0}"}, {"newMessage", "new"}})
                .value,
            "Renamed stash@{0}");
  EXPECT_EQ(stashes(repo), (std::vector<Stash>{{before[0].id, "new"}, before[1]}));
  EXPECT_FALSE(fs::exists(plan));
}

}  // namespace stash_commands_test
}  // namespace
}  // namespace korvane::app::commands
