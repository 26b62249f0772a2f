// Every command that writes files from the object store writes them as `git checkout` does:
// through the repository's filters (git-lfs, a smudge command of its own), never in the
// stored form. A pointer file left in the work tree looks clean to status once its index
// entry matches it, so each case reads the file itself as well as asking status.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/branches/branch_ops.hpp"
#include "app/commands/history/bisect.hpp"
#include "app/commands/history/cherry_pick.hpp"
#include "app/commands/history/revert_reset.hpp"
#include "app/commands/merge/conflict.hpp"
#include "app/commands/merge/merge.hpp"
#include "app/commands/timemachine/restore.hpp"
#include "app/commands/worktree/staging.hpp"
#include "app/commands/worktree/stash.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace work_tree_filters_test {

namespace fs = std::filesystem;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::TempRepo;
using nlohmann::json;

// How one filter set-up stores `file`. Contents are written in their work-tree form, which is
// also what a checkout writes back.
struct FilterSetup {
  const char* name;
  std::string file;
  std::function<void(TempRepo&)> configure;
  std::vector<std::string> versions;  // v0, v1, v2, v3
};

std::vector<FilterSetup> setups() {
  return {
      {"git-lfs", "f.bin",
       [](TempRepo& r) {
         r.git({"lfs", "install", "--local"});
         r.git({"lfs", "track", "*.bin"});
       },
       {std::string(3000, '0') + "\n", std::string(3000, '1') + "\n",
        std::string(3000, '2') + "\n", std::string(3000, '3') + "\n"}},
      {"smudge command", "f.txt",
       [](TempRepo& r) {
         r.git({"config", "filter.upper.smudge", "tr a-z A-Z"});
         r.git({"config", "filter.upper.clean", "tr A-Z a-z"});
         r.write(".gitattributes", "*.txt filter=upper\n");
       },
       {"ZERO\n", "ONE\n", "TWO\n", "THREE\n"}},
  };
}

// main: v0, then v1 (HEAD); "older" at v0; "pick" from main with one commit writing v2;
// "other" from v0 with one commit writing v3, which conflicts with main.
TempRepo filtered_repo(const FilterSetup& s) {
  TempRepo repo;
  s.configure(repo);
  repo.write("plain.txt", "plain\n");
  repo.write(s.file, s.versions[0]);
  repo.commit("v0");
  repo.branch("older");
  repo.branch("other");
  repo.write(s.file, s.versions[1]);
  repo.commit("v1");
  repo.branch("pick").checkout("pick");
  repo.write(s.file, s.versions[2]);
  repo.commit("v2");
  repo.checkout("other");
  repo.write(s.file, s.versions[3]);
  repo.commit("v3");
  repo.checkout("main");
  // The work tree as a checkout writes it, whatever the commits above left there.
  repo.git({"reset", "-q", "--hard"});
  return repo;
}

// A repository of its own holding everything `fixture` holds (objects, LFS store, hooks,
// configuration): building the history again for every case would run git-lfs dozens of times.
TempRepo copy_of(const TempRepo& fixture) {
  TempRepo repo;
  fs::remove_all(repo.path());
  fs::copy(fixture.path(), repo.path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return repo;
}

void register_writers(app::Registry& r, app::RepoPool& p) {
  register_revert_reset_commands(r, p);
  register_branch_ops_commands(r, p);
  register_staging_commands(r, p);
  register_stash_commands(r, p);
  register_cherry_pick_commands(r, p);
  register_merge_commands(r, p);
  register_conflict_commands(r, p);
  register_bisect_commands(r, p);
  register_restore_commands(r);
}

struct Case {
  const char* command;
  // Brings the repository to the state the command starts from and calls it.
  std::function<CommandAnswer(TempRepo&, const CommandClient&, const FilterSetup&)> run;
  int version;         // the version the work-tree file must hold afterwards
  const char* status;  // `git status --porcelain` afterwards, "{f}" standing for the file
};

std::string status_for(std::string pattern, const std::string& file) {
  const auto at = pattern.find("{f}");
  if (at != std::string::npos) pattern.replace(at, 3, file);
  return pattern;
}

TEST(WorkTreeFilters, EveryCommandThatWritesFilesWritesWhatCheckoutWrites) {
  const auto args = [](const TempRepo& r, json extra) {
    extra["repoPath"] = r.dir();
    return extra;
  };
  const std::vector<Case> cases = {
      {"reset_to_commit hard to an older commit",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("reset_to_commit", args(r, {{"commitHash", r.rev("older")}, {"mode", "hard"}}));
       },
       0, ""},
      {"reset_to_commit hard to HEAD over an edited file",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         r.write(f, "edited\n");
         return c.call("reset_to_commit", args(r, {{"commitHash", r.head()}, {"mode", "hard"}}));
       },
       1, ""},
      {"reset_to_commit mixed keeps the work tree",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("reset_to_commit", args(r, {{"commitHash", r.rev("older")}, {"mode", "mixed"}}));
       },
       1, " M {f}"},
      {"checkout_branch",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("checkout_branch", args(r, {{"branch", "older"}}));
       },
       0, ""},
      {"discard_file",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         r.write(f, "edited\n");
         return c.call("discard_file", args(r, {{"filePath", f}}));
       },
       1, ""},
      {"discard_files",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         r.write(f, "edited\n");
         return c.call("discard_files", args(r, {{"files", {f}}}));
       },
       1, ""},
      {"discard_all",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         r.write(f, "edited\n");
         return c.call("discard_all", args(r, {}));
       },
       1, ""},
      {"apply_stash",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         r.write(f, s.versions[2]);
         r.git({"stash", "push", "-q"});
         return c.call("apply_stash", args(r, {{"stashRef", "stash@{0}"}, {"pop", false}}));
       },
       2, " M {f}"},
      {"apply_stash pop",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         r.write(f, s.versions[2]);
         r.git({"stash", "push", "-q"});
         return c.call("apply_stash", args(r, {{"stashRef", "stash@{0}"}, {"pop", true}}));
       },
       2, " M {f}"},
      {"cherry_pick",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("cherry_pick", args(r, {{"commitHash", r.rev("pick")}}));
       },
       2, ""},
      {"revert_commit",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("revert_commit", args(r, {{"commitHash", r.head()}}));
       },
       0, ""},
      {"merge_branch",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("merge_branch", args(r, {{"branch", "pick"}, {"strategy", "no-ff"}}));
       },
       2, ""},
      {"resolve_conflict theirs",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup& s) {
         const std::string& f = s.file;
         (void)r.try_git({"merge", "other"});  // stops on the conflict in f
         return c.call("resolve_conflict", args(r, {{"file", f}, {"resolution", "theirs"}}));
       },
       3, "M  {f}"},
      {"bisect_start",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("bisect_start",
                       args(r, {{"badCommit", r.rev("pick")}, {"goodCommit", r.rev("older")}}));
       },
       1, ""},
      {"tm_execute_restore",
       [&](TempRepo& r, const CommandClient& c, const FilterSetup&) {
         return c.call("tm_execute_restore", args(r, {{"targetHash", r.rev("older")}}));
       },
       0, ""},
  };

  for (const FilterSetup& s : setups()) {
    const TempRepo fixture = filtered_repo(s);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + k.command);
      TempRepo repo = copy_of(fixture);
      const CommandClient client(register_writers);
      const CommandAnswer a = k.run(repo, client, s);
      ASSERT_TRUE(a.ok) << a;
      if (a.value.is_object() && a.value.contains("success")) {
        EXPECT_EQ(a.value["success"], true) << a;
      }
      EXPECT_EQ(repo.read(s.file), s.versions[static_cast<std::size_t>(k.version)]);
      EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=no"}),
                status_for(k.status, s.file));
    }
  }
}

}  // namespace work_tree_filters_test
}  // namespace
}  // namespace korvane::app::commands
