#include "app/commands/worktree/maintenance.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/services/watcher.hpp"
#include "core/base/debug.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace maintenance_commands_test {

namespace fs = std::filesystem;
using korvane::testing::closed_port;
using korvane::testing::read_text;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::write_text;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

// The family over a pool and watchers the test can look into.
class Maintenance {
 public:
  Maintenance() { register_maintenance_commands(registry_, pool_, watchers_); }
  Answer call(const std::string& command, const json& payload) const {
    return korvane::testing::dispatch_and_wait(registry_, command, payload);
  }
  RepoPool& pool() { return pool_; }
  WatcherState& watchers() { return watchers_; }

 private:
  RepoPool pool_;
  WatcherState watchers_;
  Registry registry_;
};

Answer ok(json value) { return Answer{true, std::move(value)}; }
Answer internal(const std::string& message) {
  return Answer{false, json{{"code", "INTERNAL"}, {"message", message}}};
}

// Submodule clones over local paths need the file transport, which git allows submodules
// only when told to.
struct FileTransport {
  ScopedEnv count{"GIT_CONFIG_COUNT", "1"};
  ScopedEnv key{"GIT_CONFIG_KEY_0", "protocol.file.allow"};
  ScopedEnv value{"GIT_CONFIG_VALUE_0", "always"};
};

// A repository with two submodules of one library: "libs/one" checked out and tracking
// main, "libs/two words" declared but not initialised.
struct SubmoduleRepo {
  FileTransport transport;
  TempRepo lib;
  TempRepo super;
  Maintenance m;

  SubmoduleRepo() {
    lib.commit("lib.txt", "one");
    super.commit("a.txt", "a");
    super.git({"submodule", "add", "-b", "main", "--", lib.dir(), "libs/one"});
    super.git({"submodule", "add", "--", lib.dir(), "libs/two words"});
    super.commit("two submodules");
    super.git({"submodule", "deinit", "-f", "--", "libs/two words"});
  }
  fs::path modules() const { return super.path() / ".git" / "modules"; }
  json list() const { return m.call("list_submodules", {{"repoPath", super.dir()}}).value; }
  Answer remove(const std::string& path) const {
    return m.call("remove_submodule", {{"repoPath", super.dir()}, {"submodulePath", path}});
  }
  std::string config_sections() {
    return super.try_git({"config", "--get-regexp", "^submodule\\."}).out;
  }
};

TEST(Submodules, ListsEachWithItsStateUrlAndBranch) {
  SubmoduleRepo r;
  const std::string hash = r.lib.head();
  EXPECT_EQ(r.list(), (json{{"submodules",
                             {{{"branch", "main"},
                               {"description", "(heads/main)"},
                               {"hash", hash},
                               {"path", "libs/one"},
                               {"status", "clean"},
                               {"url", r.lib.dir()}},
                              {{"branch", nullptr},
                               {"description", ""},
                               {"hash", hash},
                               {"path", "libs/two words"},
                               {"status", "not initialized"},
                               {"url", r.lib.dir()}}}}}));

  // The one with a space in its path is initialised through its whole path.
  EXPECT_EQ(r.m.call("update_submodule",
                     {{"repoPath", r.super.dir()}, {"submodulePath", "libs/two words"}, {"init", true}}),
            ok("Submodule libs/two words updated"));
  EXPECT_EQ(r.list()["submodules"][1]["status"], "clean");
  EXPECT_TRUE(r.super.exists("libs/two words/lib.txt"));

  EXPECT_EQ(r.m.call("set_submodule_branch",
                     {{"repoPath", r.super.dir()}, {"submodulePath", "libs/two words"}, {"branch", "main"}}),
            ok("Set libs/two words to track branch main"));
  EXPECT_EQ(r.list()["submodules"][1]["branch"], "main");
  EXPECT_EQ(r.m.call("set_submodule_branch",
                     {{"repoPath", r.super.dir()}, {"submodulePath", "libs/one"}, {"branch", ""}}),
            ok("Removed branch tracking for libs/one"));
  EXPECT_EQ(r.list()["submodules"][0]["branch"], nullptr);
  EXPECT_EQ(r.m.call("sync_submodule", {{"repoPath", r.super.dir()}, {"submodulePath", "libs/one"}}),
            ok("Synced submodule libs/one"));
}

TEST(Submodules, NoOrEmptyGitmodulesListsNothing) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  Maintenance m;
  const json empty = {{"submodules", json::array()}};
  EXPECT_EQ(m.call("list_submodules", {{"repoPath", repo.dir()}}), ok(empty));
  repo.write(".gitmodules", "");
  EXPECT_EQ(m.call("list_submodules", {{"repoPath", repo.dir()}}), ok(empty));
}

TEST(Submodules, AddTakesTheUrlAndPathAsTextsAndKeepsCredentialsOutOfAnswersAndLog) {
  SubmoduleRepo r;
  EXPECT_EQ(r.m.call("add_submodule", {{"repoPath", r.super.dir()},
                                       {"url", r.lib.dir()},
                                       {"path", "third one"},
                                       {"branch", "main"}}),
            ok("Added submodule " + r.lib.dir() + " at third one"));
  EXPECT_EQ(r.list()["submodules"][2]["path"], "third one");
  EXPECT_EQ(r.list()["submodules"][2]["branch"], "main");

  // An option-looking URL is a URL: git fails to find that repository and runs nothing.
  const fs::path marker = r.super.path().parent_path() / "ran";
  const Answer option_url = r.m.call(
      "add_submodule",
      {{"repoPath", r.super.dir()}, {"url", "--upload-pack=touch " + marker.string()}, {"path", "x"}});
  EXPECT_FALSE(option_url.ok) << option_url;
  EXPECT_FALSE(fs::exists(marker));

  debug::set_enabled(true);
  const std::string url = "https://ada:s3cret-token@127.0.0.1:" + std::to_string(closed_port()) + "/x.git";
  const Answer failed = r.m.call("add_submodule", {{"repoPath", r.super.dir()}, {"url", url}, {"path", "net"}});
  debug::set_enabled(false);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.message(), "");
  EXPECT_EQ(failed.message().find("s3cret"), std::string::npos) << failed;
  const std::string log = read_text(debug::log_file_path(false));
  EXPECT_NE(log.find("submodule"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST(Submodules, RemoveFindsAMovedSubmoduleByNameAndPrunesOnlyEmptiedModuleFolders) {
  SubmoduleRepo r;
  fs::create_directories(r.super.path() / "moved");
  r.super.git({"mv", "libs/one", "moved/one"});
  r.super.commit("move");
  ASSERT_TRUE(fs::exists(r.modules() / "libs" / "one"));

  EXPECT_EQ(r.remove("moved/one"), ok("Removed submodule moved/one"));
  EXPECT_FALSE(r.super.exists("moved/one"));
  EXPECT_FALSE(fs::exists(r.modules() / "libs" / "one"));
  EXPECT_TRUE(fs::exists(r.modules() / "libs" / "two words"));  // the sibling keeps the folder
  EXPECT_EQ(r.config_sections().find("submodule.libs/one."), std::string::npos) << r.config_sections();
  EXPECT_EQ(read_text(r.super.path() / ".gitmodules").find("libs/one"), std::string::npos);

  EXPECT_EQ(r.remove("libs/two words"), ok("Removed submodule libs/two words"));
  EXPECT_FALSE(fs::exists(r.modules() / "libs"));
  EXPECT_TRUE(fs::exists(r.modules()));
  EXPECT_EQ(r.list(), (json{{"submodules", json::array()}}));
}

TEST(Submodules, RemoveRefusesPathsThatLeaveTheWorkTreeAndNeverLeavesModules) {
  SubmoduleRepo r;
  const fs::path outside = r.super.path().parent_path() / "outside";
  write_text(outside / "keep.txt", "keep");
  for (const std::string& path :
       std::vector<std::string>{"../outside", outside.string(), "libs/../../outside", ".", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(r.remove(path), internal("Invalid submodule path: " + path));
  }
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(r.super.exists("libs/one/lib.txt"));

  // A tracked file or a folder that is no submodule is the user's work: refused, kept.
  r.super.commit("notes/plain.txt", "mine\n");
  for (const char* path : {"notes/plain.txt", "notes", "no-such-path"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(r.remove(path), internal(std::string("Not a submodule: ") + path));
  }
  EXPECT_EQ(read_text(r.super.path() / "notes" / "plain.txt"), "mine\n");
  EXPECT_EQ(r.super.git({"status", "--porcelain"}), "");

  // A section whose name climbs out of the modules folder removes no folder at all.
  const fs::path victim = r.super.path() / "victim";
  write_text(victim / "keep.txt", "keep");
  r.super.git({"config", "-f", ".gitmodules", "--rename-section", "submodule.libs/one",
               "submodule.../../victim"});
  r.super.commit("renamed section");
  EXPECT_EQ(r.remove("libs/one"), ok("Removed submodule libs/one"));
  EXPECT_TRUE(fs::exists(victim / "keep.txt"));
  EXPECT_FALSE(r.super.exists("libs/one"));
}

// A changed tracked branch is an unstaged edit of .gitmodules, which git's own removal
// refuses to work over; the removal goes through and leaves nothing of the submodule behind.
TEST(Submodules, RemoveAfterABranchChangeLeavesNoTraceInGitmodulesIndexConfigOrWorkTree) {
  for (const std::string branch : {"release", ""}) {
    SCOPED_TRACE("branch '" + branch + "'");
    SubmoduleRepo r;
    ASSERT_TRUE(r.m.call("set_submodule_branch",
                         {{"repoPath", r.super.dir()}, {"submodulePath", "libs/one"}, {"branch", branch}})
                    .ok);
    ASSERT_EQ(r.super.git({"status", "--porcelain", "--", ".gitmodules"}), " M .gitmodules");

    EXPECT_EQ(r.remove("libs/one"), ok("Removed submodule libs/one"));
    // .gitmodules, in the work tree and in the index, keeps only the other submodule.
    for (const std::string& side : {read_text(r.super.path() / ".gitmodules"),
                                    r.super.git({"show", ":.gitmodules"})}) {
      EXPECT_EQ(side.find("libs/one"), std::string::npos) << side;
      EXPECT_NE(side.find("[submodule \"libs/two words\"]"), std::string::npos) << side;
    }
    EXPECT_EQ(r.super.git({"ls-files", "--stage", "--", "libs/one"}), "");
    EXPECT_EQ(r.config_sections().find("submodule.libs/one."), std::string::npos) << r.config_sections();
    EXPECT_FALSE(r.super.exists("libs/one"));
    EXPECT_FALSE(fs::exists(r.modules() / "libs" / "one"));
    // All of the removal is staged; nothing is left unstaged.
    EXPECT_EQ(r.super.git({"status", "--porcelain"}), "M  .gitmodules\nD  libs/one");
    EXPECT_EQ(r.list()["submodules"].size(), 1u);
  }
}

TEST(Submodules, RemoveKeepsTheUsersOtherGitmodulesEditsUnstagedAndRestoresOnlyAMissingFile) {
  SubmoduleRepo r;
  const fs::path gitmodules = r.super.path() / ".gitmodules";
  // One edit of the user's staged, then a branch change and two more edits left unstaged.
  r.super.git({"config", "-f", ".gitmodules", "submodule.libs/two words.update", "none"});
  r.super.git({"add", "--", ".gitmodules"});
  ASSERT_TRUE(r.m.call("set_submodule_branch",
                       {{"repoPath", r.super.dir()}, {"submodulePath", "libs/one"}, {"branch", "release"}})
                  .ok);
  write_text(gitmodules, "# mine\n" + read_text(gitmodules) + "# mine too\n");

  EXPECT_EQ(r.remove("libs/one"), ok("Removed submodule libs/one"));
  const std::string worktree = read_text(gitmodules);
  const std::string staged = r.super.git({"show", ":.gitmodules"});
  EXPECT_EQ(worktree.find("libs/one"), std::string::npos) << worktree;
  EXPECT_EQ(staged.find("libs/one"), std::string::npos) << staged;
  EXPECT_NE(staged.find("update = none"), std::string::npos) << staged;
  EXPECT_EQ(staged.find("# mine"), std::string::npos) << staged;
  // What differs between the work tree and the index is exactly the unstaged comments (the
  // staged text as read here has lost its last line end).
  EXPECT_EQ(worktree, "# mine\n" + staged + "\n# mine too\n");
  EXPECT_EQ(r.super.git({"ls-files", "--stage", "--", "libs/one"}), "");
  EXPECT_FALSE(r.super.exists("libs/one"));
  EXPECT_EQ(r.super.git({"status", "--porcelain"}), "MM .gitmodules\nD  libs/one");

  fs::remove(gitmodules);
  EXPECT_EQ(r.remove("libs/two words"), ok("Removed submodule libs/two words"));
  EXPECT_EQ(r.super.git({"ls-files", "--stage", "--", "libs/two words"}), "");
  EXPECT_FALSE(fs::exists(r.modules() / "libs"));
}

// Added at an absolute path; removed by one relative to the work tree, as git reads it.
TEST(Worktrees, ListAddAndRemoveWithRelativePathsTakenBelowTheWorkTree) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  Maintenance m;
  const auto list = [&] { return m.call("list_worktrees", {{"repoPath", repo.dir()}}); };
  EXPECT_EQ(list(), ok(json{{"worktrees",
                             {{{"bare", false},
                               {"branch", "main"},
                               {"detached", false},
                               {"head", repo.head()},
                               {"isMain", true},
                               {"path", repo.dir()}}}}}));

  const fs::path root = repo.path().parent_path();
  const std::string spaced_path = (root / "wt space" / "tree").string();
  EXPECT_EQ(m.call("add_worktree", {{"repoPath", repo.dir()},
                                    {"path", spaced_path},
                                    {"branch", "feature"},
                                    {"newBranch", true},
                                    {"startPoint", ""}}),
            ok("Worktree added at " + spaced_path));
  const std::string detached_path = (root / "kept" / "detached").string();
  EXPECT_EQ(m.call("add_worktree", {{"repoPath", repo.dir()},
                                    {"path", detached_path},
                                    {"branch", repo.head()},
                                    {"newBranch", false},
                                    {"startPoint", "ignored"}}),
            ok("Worktree added at " + detached_path));
  write_text(root / "kept" / "notes.txt", "mine");

  const json rows = list().value["worktrees"];
  ASSERT_EQ(rows.size(), 3u) << rows;
  // Git lists the linked worktrees by path.
  EXPECT_EQ(rows[1]["path"], detached_path);
  EXPECT_EQ(rows[1]["detached"], true);
  EXPECT_EQ(rows[1]["branch"], "");
  EXPECT_EQ(rows[2]["path"], (root / "wt space" / "tree").string());
  EXPECT_EQ(rows[2]["branch"], "feature");
  EXPECT_EQ(rows[2]["isMain"], false);

  // The parent holding only junk files goes; one holding anything else stays.
  write_text(root / "wt space" / ".DS_Store", "");
  write_text(root / "wt space" / "Thumbs.db", "");
  EXPECT_EQ(m.call("remove_worktree", {{"repoPath", repo.dir()}, {"path", "../wt space/tree"}}),
            ok("Worktree removed: ../wt space/tree"));
  EXPECT_FALSE(fs::exists(root / "wt space"));
  EXPECT_EQ(m.call("remove_worktree", {{"repoPath", repo.dir()}, {"path", detached_path}}),
            ok("Worktree removed: " + detached_path));
  EXPECT_EQ(read_text(root / "kept" / "notes.txt"), "mine");
  EXPECT_EQ(list().value["worktrees"].size(), 1u);
}

TEST(Worktrees, AWorktreeWithChangesGoesOnlyWithTheUsersConfirmation) {
  TempRepo repo;
  repo.write(".gitignore", "*.log\n").write("a.txt", "a").write("b.txt", "b").commit("base");
  Maintenance m;
  const fs::path tree = repo.path().parent_path() / "dirty tree";
  ASSERT_TRUE(m.call("add_worktree", {{"repoPath", repo.dir()},
                                      {"path", tree.string()},
                                      {"branch", "topic"},
                                      {"newBranch", true}})
                  .ok);
  write_text(tree / "a.txt", "edited");
  fs::remove(tree / "b.txt");
  write_text(tree / "notes" / "draft.md", "mine");
  write_text(tree / "run.log", "ignored, as git counts it");
  const json dirty = {{"code", "DIRTY_WORKING_TREE"},
                      {"details", {{"paths", {"a.txt", "b.txt", "notes/draft.md"}}}},
                      {"message", "The worktree at " + tree.string() +
                                      " has changes that removing it would delete: a.txt, "
                                      "b.txt, notes/draft.md"},
                      {"operation", "remove-worktree"}};
  for (const json& force : {json(nullptr), json(false)}) {
    SCOPED_TRACE(force.dump());
    json args = {{"repoPath", repo.dir()}, {"path", tree.string()}};
    if (!force.is_null()) args["force"] = force;
    EXPECT_EQ(m.call("remove_worktree", args), (Answer{false, dirty}));
    EXPECT_EQ(read_text(tree / "a.txt"), "edited");
    EXPECT_EQ(read_text(tree / "notes" / "draft.md"), "mine");
  }

  // Locked: refused even with the confirmation, as git wants it unlocked first.
  repo.git({"worktree", "lock", "--reason", "on a removable disk", tree.string()});
  const json confirmed = {{"repoPath", repo.dir()}, {"path", tree.string()}, {"force", true}};
  const Answer locked = m.call("remove_worktree", confirmed);
  EXPECT_FALSE(locked.ok);
  EXPECT_EQ(read_text(tree / "notes" / "draft.md"), "mine");
  repo.git({"worktree", "unlock", tree.string()});

  EXPECT_EQ(m.call("remove_worktree", confirmed), ok("Worktree removed: " + tree.string()));
  EXPECT_FALSE(fs::exists(tree));
}

TEST(Worktrees, OptionLikeTextsAreNamesAndPaths) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  Maintenance m;
  EXPECT_EQ(m.call("add_worktree",
                   {{"repoPath", repo.dir()}, {"path", "../x"}, {"branch", "-D"}, {"newBranch", true}}),
            korvane::testing::CommandAnswer(
                {false, json{{"code", "BRANCH_NOT_FOUND"}, {"message", "Invalid branch name: -D"}}}));
  // "--detach" after the end of the options is a commit name git does not know.
  const Answer unknown = m.call("add_worktree", {{"repoPath", repo.dir()},
                                                 {"path", "../y"},
                                                 {"branch", "--detach"},
                                                 {"newBranch", false}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_FALSE(fs::exists(repo.path().parent_path() / "y"));
  // A folder named like an option is a folder.
  const std::string dashed = (repo.path().parent_path() / "--force").string();
  EXPECT_EQ(m.call("add_worktree",
                   {{"repoPath", repo.dir()}, {"path", dashed}, {"branch", "dash"},
                    {"newBranch", true}}),
            ok("Worktree added at " + dashed));
  EXPECT_TRUE(fs::exists(fs::path(dashed) / "a.txt"));
  // Removal takes what git takes: a relative path is one below the work tree.
  EXPECT_EQ(m.call("remove_worktree", {{"repoPath", repo.dir()}, {"path", "../--force"}}),
            ok("Worktree removed: ../--force"));
  EXPECT_FALSE(fs::exists(dashed));
  EXPECT_TRUE(fs::exists(repo.path() / "a.txt"));
}

TEST(AddToGitignore, AppendsOnlyNewTrimmedEntriesToTheRepositoryFile) {
  TempRepo repo;
  Maintenance m;
  const fs::path file = repo.path() / ".gitignore";
  const auto add = [&](const json& entries, const std::string& scope = "repo") {
    return m.call("add_to_gitignore", {{"repoPath", repo.dir()}, {"entries", entries}, {"scope", scope}});
  };
  struct Row {
    std::optional<std::string> before;  // none: no file
    json entries;
    Answer answer;
    std::optional<std::string> after;
  };
  const std::string added_to = " to " + file.string();
  const Row rows[] = {
      {std::nullopt, json::array(), ok("All entries already in .gitignore"), std::nullopt},
      {std::nullopt, json::array({" ", ""}), ok("All entries already in .gitignore"), std::nullopt},
      {std::nullopt, json::array({"build/"}), ok("Added 1 entry" + added_to), "build/\n"},
      {"dist\r\nnode_modules/", json::array({" node_modules/ ", "coverage"}), ok("Added 1 entry" + added_to),
       "dist\r\nnode_modules/\ncoverage\n"},
      {"b\n", json::array({"a", "a"}), ok("Added 2 entries" + added_to), "b\na\na\n"},
      // A last line that is not UTF-8 still gets its line end before the new entry.
      {"caf\xE9", json::array({"x"}), ok("Added 1 entry" + added_to), "caf\xE9\nx\n"},
      // One entry with a line break would write two patterns: nothing is written.
      {"keep\n", json::array({"fine", "a\nb"}), internal("Invalid entry: an ignore pattern cannot hold a line break"),
       "keep\n"},
      {"keep\n", json::array({"x\r!keep"}), internal("Invalid entry: an ignore pattern cannot hold a line break"),
       "keep\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entries.dump());
    fs::remove(file);
    if (row.before) write_text(file, *row.before);
    EXPECT_EQ(add(row.entries), row.answer);
    EXPECT_EQ(fs::exists(file), row.after.has_value());
    if (row.after) {
      EXPECT_EQ(read_text(file), *row.after);
    }
  }
  // Any scope but exactly "global" is the repository's file.
  fs::remove(file);
  EXPECT_EQ(add(json::array({"tmp/"}), "Global"), ok("Added 1 entry" + added_to));
}

TEST(AddToGitignore, GlobalScopeWritesTheFileGitReads) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  Maintenance m;
  const fs::path home = std::getenv("HOME");
  const auto add = [&](const std::string& entry) {
    return m.call("add_to_gitignore", {{"repoPath", repo.dir()}, {"entries", json::array({entry})}, {"scope", "global"}});
  };
  // Asked of git with this process's environment, as the product's own runs see it.
  const auto ignored = [&](const std::string& name) {
    git::RunOptions options;
    options.accept = {0, 1};
    // check-ignore takes no pathspec magic, so the name goes without "--".
    auto r = git::run(repo.dir(), git::Command{"check-ignore"}.flag("-q").arg(name), options);
    return r && r->exit_code == 0;
  };

  // Unset: git's default, below XDG_CONFIG_HOME, else ~/.config.
  {
    const fs::path xdg = home / "xdg";
    ScopedEnv env("XDG_CONFIG_HOME", xdg.string());
    EXPECT_EQ(add("one.log"), ok("Added 1 entry to " + (xdg / "git" / "ignore").string()));
    EXPECT_TRUE(ignored("one.log"));
  }
  {
    ScopedEnv env("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(add("two.log"), ok("Added 1 entry to " + (home / ".config" / "git" / "ignore").string()));
    EXPECT_TRUE(ignored("two.log"));
  }
  // Set with a tilde: git expands it.
  const fs::path config = home / "global-config";
  write_text(config, "[core]\n\texcludesFile = ~/ignores/global\n");
  ScopedEnv global("GIT_CONFIG_GLOBAL", config.string());
  EXPECT_EQ(add("three.log"), ok("Added 1 entry to " + (home / "ignores" / "global").string()));
  EXPECT_EQ(read_text(home / "ignores" / "global"), "three.log\n");
  EXPECT_TRUE(ignored("three.log"));
  // A relative value means a file below the work tree, where git looks for it.
  write_text(config, "[core]\n\texcludesFile = rel/ignore\n");
  EXPECT_EQ(add("four.log"), ok("Added 1 entry to " + (repo.path() / "rel" / "ignore").string()));
  EXPECT_TRUE(ignored("four.log"));
}

// A home outside the refused system directories, with repository folders in it.
class DeleteDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = korvane::testing::unprotected_temp_dir();
    if (base_.empty()) GTEST_SKIP() << "no writable directory outside the refused ones";
    home_ = base_ / "ann";
    fs::create_directories(home_);
    home_env_.emplace("HOME", home_.string());
  }
  void TearDown() override {
    home_env_.reset();
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  // A real repository: the watchers take nothing else.
  fs::path repo_at(const fs::path& dir) {
    fs::create_directories(dir);
    EXPECT_TRUE(git::run(dir.string(), git::Command{"init"}.flag("-q")));
    write_text(dir / "file.txt", "x");
    return dir;
  }
  Answer del(const std::string& path) { return m_.call("delete_directory", {{"path", path}}); }

  fs::path base_;
  fs::path home_;
  std::optional<ScopedEnv> home_env_;
  Maintenance m_;
};

TEST_F(DeleteDirectory, RefusalsCarryTheirCodeAndReason) {
  repo_at(home_);
  const fs::path sibling = repo_at(base_ / "anna" / "project");
  fs::create_directories(home_ / "plain");
  write_text(home_ / "file.txt", "x");
  const auto refused = [](const char* code, const std::string& prefix, const std::string& reason) {
    return Answer{false, json{{"code", code}, {"details", {{"path", reason}}}, {"message", prefix + reason}}};
  };
  const auto denied = [&](const std::string& reason) {
    return refused("PERMISSION_DENIED", "Permission denied: ", reason);
  };
  const auto not_repo = [&](const std::string& reason) {
    return refused("REPO_NOT_FOUND", "Not a git repository: ", reason);
  };
  struct Row {
    std::string path;
    Answer want;
  };
  const Row rows[] = {
      {(home_ / "missing").string(), internal("Cannot resolve path: No such file or directory (os error 2)")},
      {(home_ / "file.txt").string(), not_repo("Path is not a directory")},
      {"/etc", denied("Refusing to delete system directory: /etc")},
      {home_.string(), denied("Refusing to delete the home directory")},
      {sibling.string(), denied("Refusing to delete directory outside home")},
      {(home_ / "plain").string(), not_repo("Directory does not appear to be a git repository (no .git)")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(del(row.path), row.want);
  }
  EXPECT_TRUE(fs::exists(home_ / ".git"));
  EXPECT_TRUE(fs::exists(sibling / "file.txt"));
}

TEST_F(DeleteDirectory, ADeletedFolderLeavesNoPoolEntryOrWatcherBehind) {
  const fs::path doomed = repo_at(home_ / "doomed");
  const fs::path nested = repo_at(doomed / "vendor" / "lib");
  const fs::path other = repo_at(home_ / "other");
  for (const fs::path& p : {doomed, nested, other}) {
    ASSERT_TRUE(m_.pool().get(p.string()));
    ASSERT_TRUE(m_.watchers().watch(p.string()));
  }
  // Another spelling of the same folder, as a second window may have sent it.
  const std::string spelled = (home_ / "." / "doomed").string();
  ASSERT_TRUE(m_.pool().get(spelled));

  EXPECT_EQ(del(doomed.string()), ok(nullptr));
  EXPECT_FALSE(fs::exists(doomed));
  for (const std::string& p : {doomed.string(), nested.string(), spelled}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(m_.pool().find(p), nullptr);
    EXPECT_FALSE(m_.watchers().is_watching(p));
  }
  EXPECT_NE(m_.pool().find(other.string()), nullptr);
  EXPECT_TRUE(m_.watchers().is_watching(other.string()));
}

TEST_F(DeleteDirectory, ARefusedDeleteKeepsThePoolEntryAndWatcher) {
  const fs::path outside = repo_at(base_ / "anna" / "project");
  ASSERT_TRUE(m_.pool().get(outside.string()));
  ASSERT_TRUE(m_.watchers().watch(outside.string()));
  EXPECT_FALSE(del(outside.string()).ok);
  EXPECT_TRUE(fs::exists(outside / "file.txt"));
  EXPECT_NE(m_.pool().find(outside.string()), nullptr);
  EXPECT_TRUE(m_.watchers().is_watching(outside.string()));
}

}  // namespace maintenance_commands_test
}  // namespace
}  // namespace korvane::app::commands
