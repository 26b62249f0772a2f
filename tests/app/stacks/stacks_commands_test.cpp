/*
 * Runs the commands that create, list, update, delete, check and sync stacks against temporary git
 * repositories, and compares their answers as JSON. The branches come from behind_stack or
 * two_stacked, and the records from stack_create or from a stacks file that the test writes
 * itself. State passes from one call to the next through the repository and its stacks file, so a
 * record has to be there before a status, sync, update or delete of it can succeed. Beside the
 * answers, some tests compare branch tips and stored bytes, to see that a refused call changed
 * nothing.
 */
#include "app/commands/stacks/stacks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "core/stacks/stack_file.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace stacks_commands_test {

using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

// A client with these commands registered. It is the repository that keeps the stacks, so a new
// client made for one call, as the listing test does, sees what is there.
class Stacks : public korvane::testing::CommandClient {
 public:
  Stacks() : CommandClient([](Registry& r, RepoPool&) { register_stacks_commands(r); }) {}
};

// main: f.txt; a from main with a.txt; b from a with b.txt; main then moves on.
TempRepo behind_stack() {
  TempRepo repo;
  repo.commit("f.txt", "1\n", "base");
  repo.branch("a").checkout("a").commit("a.txt", "a\n");
  repo.branch("b").checkout("b").commit("b.txt", "b\n");
  // This commit is what puts a behind main. b still sits on a's tip and is behind only through a.
  repo.checkout("main").commit("m.txt", "m\n");
  return repo;
}

// nlohmann::json keeps object members sorted by key, so the expected lists in the tests are in
// alphabetical order whatever order the command writes.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST(StackCommands, RecordsRoundTripWithTheirAnswers) {
  TempRepo repo = behind_stack();
  Stacks c;
  const Answer made = c.call("stack_create", {{"repoPath", repo.dir()}, {"name", "s"},
                                              {"base", "main"}, {"branches", {"a", "b"}}});
  ASSERT_TRUE(made.ok) << made;
  EXPECT_EQ(keys(made.value),
            (std::vector<std::string>{"autoSync", "base", "branches", "created", "name"}));

  const Answer listed = c.call("stack_list", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(listed.ok) << listed;
  EXPECT_EQ(listed.value, json({{"stacks", {made.value}}}));

  // The new list replaces the old one and is not merged with it: ["a","b"] becomes ["b"].
  const Answer updated =
      c.call("stack_update", {{"repoPath", repo.dir()}, {"name", "s"}, {"branches", {"b"}}});
  ASSERT_TRUE(updated.ok) << updated;
  EXPECT_EQ(updated.value["branches"], json({"b"}));

  const Answer deleted = c.call("stack_delete", {{"repoPath", repo.dir()}, {"name", "s"}});
  EXPECT_EQ(deleted, (Answer{true, nullptr}));

  // A file without a "stacks" member lists as no stacks, not as a failure.
  ASSERT_TRUE(stack::write_stacks_file(repo.dir(), json{{"other", true}}));
  EXPECT_EQ(c.call("stack_list", {{"repoPath", repo.dir()}}),
            (Answer{true, json({{"stacks", json::array()}})}));
}

TEST(StackCommands, ListingAnswersTheRecordFieldsAndNothingElseOfTheFile) {
  TempRepo repo = behind_stack();
  ASSERT_TRUE(stack::write_stacks_file(
      repo.dir(), json{{"other", true},
                       {"stacks",
                        {{{"name", "s"},
                          {"base", "main"},
                          {"branches", {"a", "b"}},
                          {"created", "2026-01-02T03:04:05Z"},
                          {"autoSync", true},
                          {"token", "not for the page"}},
                         // Written by hand: only a name and branches.
                         {{"name", "bare"}, {"branches", {"b"}}},
                         "not a record"}}}));
  // The bare record gets autoSync false and base "main" as defaults, but no "created", which has
  // no default. The entry that is a string is dropped without failing the others.
  EXPECT_EQ(Stacks().call("stack_list", {{"repoPath", repo.dir()}}).value,
            json({{"stacks",
                   {{{"autoSync", true},
                     {"base", "main"},
                     {"branches", {"a", "b"}},
                     {"created", "2026-01-02T03:04:05Z"},
                     {"name", "s"}},
                    {{"autoSync", false},
                     {"base", "main"},
                     {"branches", {"b"}},
                     {"name", "bare"}}}}}));
}

TEST(StackCommands, CreatingAStackWithoutBranchesIsRefusedAndStoresNothing) {
  TempRepo repo = behind_stack();
  Stacks c;
  const Answer a = c.call("stack_create", {{"repoPath", repo.dir()}, {"name", "empty"},
                                           {"base", "main"}, {"branches", json::array()}});
  EXPECT_EQ(a, (Answer{false, json{{"code", "INTERNAL"},
                                   {"message",
                                    "invalid args `branches` for command `stack_create`: invalid "
                                    "length 0, expected at least one branch"}}}));
  EXPECT_EQ(c.call("stack_list", {{"repoPath", repo.dir()}}),
            (Answer{true, json({{"stacks", json::array()}})}));
}

// main: f.txt; b1 from main with b1.txt; b2 from b1 with b2.txt. Nothing is behind, so a
// sync of a sound list moves no branch.
TempRepo two_stacked() {
  TempRepo repo;
  repo.commit("f.txt", "1\n", "base");
  repo.branch("b1").checkout("b1").commit("b1.txt", "1\n");
  repo.branch("b2").checkout("b2").commit("b2.txt", "2\n");
  repo.checkout("main");
  return repo;
}

// Lists a sync would break branches with (or that the next listing would drop) are refused
// when they are set; a sync afterwards then still moves nothing.
TEST(StackCommands, BranchListsThatCannotBeAStackAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    const char* command;
    json args;  // besides repoPath
    std::string refusal;  // empty: accepted
  };
  const std::string no_branches =
      "invalid args `branches` for command `stack_create`: invalid length 0, expected at least "
      "one branch";
  // "b1" counts as listed twice even though b2 stands between. The update cases pass no base, so a
  // conflict with it is found against the stored one, main.
  const Case cases[] = {
      {"create without branches", "stack_create",
       {{"name", "n"}, {"base", "main"}, {"branches", json::array()}}, no_branches},
      {"create with a branch twice", "stack_create",
       {{"name", "n"}, {"base", "main"}, {"branches", {"b1", "b2", "b1"}}},
       "Branch 'b1' is listed twice in the stack"},
      {"create with the base among the branches", "stack_create",
       {{"name", "n"}, {"base", "b2"}, {"branches", {"main", "b2"}}},
       "The stack's base 'b2' cannot also be one of its branches"},
      {"create, sound", "stack_create",
       {{"name", "n"}, {"base", "main"}, {"branches", {"b1", "b2"}}}, ""},
      {"update without branches", "stack_update", {{"name", "s"}, {"branches", json::array()}},
       "A stack needs at least one branch"},
      {"update with a branch twice", "stack_update",
       {{"name", "s"}, {"branches", {"b1", "b2", "b1"}}},
       "Branch 'b1' is listed twice in the stack"},
      {"update with the stored base among the branches", "stack_update",
       {{"name", "s"}, {"branches", {"b1", "main"}}},
       "The stack's base 'main' cannot also be one of its branches"},
      {"update, sound", "stack_update", {{"name", "s"}, {"branches", {"b1", "b2"}}}, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempRepo repo = two_stacked();
    // The update cases need a stored stack to work on; for the create cases it is the record that
    // has to survive a refusal.
    ASSERT_TRUE(stack::write_stacks_file(
        repo.dir(), json{{"stacks", {{{"name", "s"}, {"base", "main"}, {"branches", {"b1"}}}}}}));
    const auto stacks_file = config::repo_data_dir(repo.dir()) / "stacks.json";
    const std::string file_before = korvane::testing::read_text(stacks_file);
    const std::vector<std::string> tips{repo.rev("main"), repo.rev("b1"), repo.rev("b2")};
    Stacks c;
    json args = k.args;
    args["repoPath"] = repo.dir();

    const Answer a = c.call(k.command, args);
    if (k.refusal.empty()) {
      EXPECT_TRUE(a.ok) << a;
    } else {
      EXPECT_EQ(a, (Answer{false, json{{"code", "INTERNAL"}, {"message", k.refusal}}}));
      // Compared byte for byte, so even an equal list written in another form would fail.
      EXPECT_EQ(korvane::testing::read_text(stacks_file), file_before);
    }
    // "n" exists only after the accepted create, so in the other cases its sync fails; the answer
    // is ignored because only the tips matter here.
    for (const char* name : {"s", "n"}) {
      (void)c.call("stack_sync", {{"repoPath", repo.dir()}, {"name", name}});
    }
    // Holds for the accepted lists too, as b1 already sits on main and b2 on b1.
    EXPECT_EQ((std::vector<std::string>{repo.rev("main"), repo.rev("b1"), repo.rev("b2")}), tips);
    if (!k.refusal.empty()) {
      EXPECT_EQ(c.call("stack_list", {{"repoPath", repo.dir()}}).value["stacks"].size(), 1u);
      EXPECT_EQ(korvane::testing::read_text(stacks_file), file_before);
    }
  }
}

TEST(StackCommands, FailuresCarryTheCodeTheirTextGives) {
  TempRepo repo = behind_stack();
  // Beside the work tree, in no repository.
  const std::string not_a_repo = (repo.path().parent_path() / "plain").string();
  std::filesystem::create_directories(not_a_repo);
  struct Case {
    const char* command;
    json args;
    const char* code;
    std::string message;
  };
  // No case leaves a stack behind, since the three creates are refused, so the order does not
  // matter. stack_delete therefore finds no "s", while stack_update, for the same missing stack,
  // names the bad branch: names are checked before the stack is looked up.
  const Case cases[] = {
      {"stack_status", {{"repoPath", repo.dir()}, {"name", "x"}}, "INTERNAL",
       "Stack 'x' not found"},
      // A name holding "git" reads as a git failure, as every plain message does.
      {"stack_sync", {{"repoPath", repo.dir()}, {"name", "gitty"}}, "GIT_FAILURE",
       "Stack 'gitty' not found"},
      {"stack_create",
       {{"repoPath", repo.dir()}, {"name", "s"}, {"base", "main"}, {"branches", {"-f"}}},
       "BRANCH_NOT_FOUND", "Invalid branch name: -f"},
      {"stack_create",
       {{"repoPath", repo.dir()}, {"name", "s"}, {"base", "main"}, {"branches", {"nope"}}},
       "BRANCH_NOT_FOUND", "Branch not found: nope"},
      {"stack_create",
       {{"repoPath", repo.dir()}, {"name", "s"}, {"base", "nope"}, {"branches", {"a"}}},
       "BRANCH_NOT_FOUND", "Unknown revision: nope"},
      {"stack_update", {{"repoPath", repo.dir()}, {"name", "s"}, {"branches", {"--force"}}},
       "BRANCH_NOT_FOUND", "Invalid branch name: --force"},
      {"stack_delete", {{"repoPath", repo.dir()}, {"name", "s"}}, "INTERNAL",
       "Stack 's' not found"},
  };
  Stacks c;
  for (const auto& k : cases) {
    const Answer a = c.call(k.command, k.args);
    EXPECT_FALSE(a.ok) << k.command;
    EXPECT_EQ(a.code(), k.code) << k.command << " " << a;
    EXPECT_EQ(a.message(), k.message) << k.command;
  }
  // Outside a repository: there are no branches to suggest or order.
  const Answer suggest =
      c.call("stack_suggest", {{"repoPath", not_a_repo}, {"protected", {"main"}}});
  EXPECT_FALSE(suggest.ok);
  EXPECT_EQ(suggest.code(), "REPO_NOT_FOUND") << suggest;
  EXPECT_EQ(c.call("stack_detect_order", {{"repoPath", not_a_repo}, {"branches", {"b", "a"}}}).code(),
            "REPO_NOT_FOUND");
}

TEST(StackCommands, StatusPlanAndSyncAnswers) {
  TempRepo repo = behind_stack();
  // "gone" names no branch. The file is written directly because stack_create refuses a branch
  // that does not exist.
  ASSERT_TRUE(stack::write_stacks_file(
      repo.dir(), json{{"stacks", {{{"name", "s"}, {"base", "main"}, {"branches", {"a", "gone", "b"}}}}}}));
  Stacks c;

  const Answer status = c.call("stack_status", {{"repoPath", repo.dir()}, {"name", "s"}});
  ASSERT_TRUE(status.ok) << status;
  EXPECT_EQ(status.value["health"], "needs_rebase");
  EXPECT_EQ(status.value["actionNeeded"],
            "Some branches are behind their parent \xE2\x80\x94 click Sync Stack");
  const json& a = status.value["branches"][0];
  // pr is a member even when it is null, unlike behindReason, which is left out for a branch that
  // does not exist.
  EXPECT_EQ(keys(a), (std::vector<std::string>{"behindReason", "commitsAhead", "commitsBehind",
                                               "diffStats", "existsLocally", "hasConflict",
                                               "name", "needsRebase", "position", "pr"}));
  EXPECT_EQ(a["behindReason"], "direct");
  // a adds one file of one line. m.txt, which only main has, is not counted as a deletion.
  EXPECT_EQ(a["diffStats"], json({{"additions", 1}, {"deletions", 0}, {"files", 1}}));
  EXPECT_EQ(a["pr"], nullptr);
  // A branch that is gone has no reason at all.
  EXPECT_FALSE(status.value["branches"][1].contains("behindReason"));
  // b sits on a's tip, so it lacks nothing of a's; it is behind because a is.
  EXPECT_EQ(status.value["branches"][2]["behindReason"], "transitive");

  const Answer plan = c.call("stack_sync_dry_run", {{"repoPath", repo.dir()}, {"name", "s"}});
  ASSERT_TRUE(plan.ok) << plan;
  EXPECT_EQ(plan.value["stackName"], "s");
  // The dry run moves nothing: the sync further down still finds a to rebase.
  EXPECT_EQ(plan.value["branches"][0],
            json({{"action", "rebase"}, {"conflictFiles", json::array()}, {"name", "a"},
                  {"parentBranch", "main"}, {"reason", "Will rebase onto main"}}));
  EXPECT_EQ(plan.value["branches"][1]["action"], "error");
  EXPECT_EQ(plan.value["branches"][2]["action"], "waiting");

  EXPECT_EQ(plan.value["blocker"], nullptr);

  // The preview names the refusal the sync then answers with.
  repo.write("f.txt", "edited\n");
  const Answer blocked = c.call("stack_sync_dry_run", {{"repoPath", repo.dir()}, {"name", "s"}});
  ASSERT_TRUE(blocked.ok) << blocked;
  const Answer dirty = c.call("stack_sync", {{"repoPath", repo.dir()}, {"name", "s"}});
  EXPECT_FALSE(dirty.ok);
  EXPECT_EQ(dirty.code(), "DIRTY_WORKING_TREE") << dirty;
  EXPECT_EQ(blocked.value["blocker"], dirty.value);
  // Undoes the edit; otherwise the sync below would be refused again.
  repo.git({"checkout", "--", "f.txt"});

  // Only a is rebased: "gone" does not exist, and b, which stands above it, is not among the
  // rebased. The sync still counts as a success with no conflict.
  const Answer synced = c.call("stack_sync", {{"repoPath", repo.dir()}, {"name", "s"}});
  EXPECT_EQ(synced, (Answer{true, json({{"branchesRebased", {"a"}},
                                        {"conflictAt", nullptr},
                                        {"conflictFiles", json::array()},
                                        {"success", true}})}));
}

// A team may commit .korvane/stacks.json, where older versions kept the stacks. Every
// stack command leaves that file as git has it: no deletion to commit, no change to its
// bytes, and so no dirty work tree for the sync to refuse.
TEST(StackCommands, LeaveAStacksFileTheRepositoryTracksAsItIs) {
  TempRepo repo = behind_stack();
  // The exact text is kept for comparison, so a rewrite that holds the same stacks in another
  // layout or member order would show.
  const std::string tracked = json{{"stacks", {{{"name", "s"},
                                                {"base", "main"},
                                                {"branches", {"a", "b"}},
                                                {"created", "2026-01-02T03:04:05Z"},
                                                {"autoSync", false}}}}}
                                  .dump(2);
  // Committed on main, the branch behind_stack leaves checked out, so a and b lack the file until
  // the sync rebases them.
  repo.commit(".korvane/stacks.json", tracked, "share the stacks");
  Stacks c;
  // An empty porcelain status rules out a change, a deletion and a new untracked file; the read
  // then compares the content itself. SCOPED_TRACE puts the command's name in a failure, since the
  // lambda's own lines are the same for each call.
  const auto untouched = [&](const std::string& after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    ASSERT_TRUE(repo.exists(".korvane/stacks.json"));
    EXPECT_EQ(repo.read(".korvane/stacks.json"), tracked);
  };
  // Writes each stack as one string, such as s:["a","b"]. It returns a value, so it uses
  // EXPECT_TRUE; ASSERT_TRUE needs a void function.
  const auto names = [&] {
    const Answer listed = c.call("stack_list", {{"repoPath", repo.dir()}});
    EXPECT_TRUE(listed.ok) << listed;
    std::vector<std::string> out;
    for (const json& record : listed.value["stacks"]) {
      out.push_back(record["name"].get<std::string>() + ":" + record["branches"].dump());
    }
    return out;
  };

  // Nothing has been stored by a command yet, so this list comes from the tracked file.
  EXPECT_EQ(names(), (std::vector<std::string>{R"(s:["a","b"])"}));
  untouched("stack_list");

  const Answer synced = c.call("stack_sync", {{"repoPath", repo.dir()}, {"name", "s"}});
  ASSERT_TRUE(synced.ok) << synced;
  EXPECT_EQ(synced.value["branchesRebased"], json({"a", "b"}));
  untouched("stack_sync");

  ASSERT_TRUE(c.call("stack_create", {{"repoPath", repo.dir()}, {"name", "t"}, {"base", "main"},
                                      {"branches", {"b"}}}).ok);
  untouched("stack_create");
  ASSERT_TRUE(c.call("stack_update", {{"repoPath", repo.dir()}, {"name", "s"}, {"branches", {"a"}}}).ok);
  untouched("stack_update");
  ASSERT_TRUE(c.call("stack_delete", {{"repoPath", repo.dir()}, {"name", "t"}}).ok);
  untouched("stack_delete");
  // The changes live in the data directory, started from the tracked file's stacks.
  EXPECT_EQ(names(), (std::vector<std::string>{R"(s:["a"])"}));
  untouched("the last stack_list");
}

}  // namespace stacks_commands_test
}  // namespace
}  // namespace korvane::app::commands
