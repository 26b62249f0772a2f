// Arguments a command must refuse before it changes anything: each row is a real repository,
// the command's answer, and git's own view of the repository before and after the call,
// which must be the same (refs, HEAD, index and work tree, worktrees, an operation left
// open, .gitmodules, the changelog, the configuration, and the folder around the work tree).

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/all_commands.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace refusals_before_change_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;

korvane::testing::CommandAnswer call(const std::string& command, const json& args) {
  korvane::testing::DispatchOptions options;
  options.unregistered = korvane::testing::Unregistered::Fail;
  return korvane::testing::dispatch_and_wait(korvane::testing::all_commands(), command, args,
                                             options);
}

// main and develop (git-flow found from those two names), checked out on "work"; a
// CHANGELOG.md and a declared submodule libs/one recorded in the index; "topic" holds a
// commit whose change "work" already has, made separately.
TempRepo fixture() {
  // The order of these steps fixes what the rows rely on: "topic" branches off before main gets
  // its own twin commit, and "work" starts from main after it. So HEAD~1 on "work" is the
  // changelog commit, an ancestor, and "topic" is a commit that "work" does not contain although
  // its change is already there.
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.write("CHANGELOG.md", "# Changelog\n\n## [1.0.0] - 2026-01-01\n\n- first\n");
  repo.write(".gitmodules", "[submodule \"libs/one\"]\n\tpath = libs/one\n\turl = ../lib\n");
  // Mode 160000 is git's entry for a submodule commit. Writing it straight into the index makes
  // libs/one a recorded submodule without a second repository to clone; the commit it points to is
  // simply this repository's own first one.
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + repo.head() + ",libs/one"});
  repo.commit("changelog and submodule");
  repo.branch("develop");
  repo.branch("topic");
  repo.checkout("topic");
  repo.commit("twin.txt", "same\n", "twin on topic");
  repo.checkout("main");
  repo.commit("twin.txt", "same\n", "twin on main");
  repo.branch("work");
  repo.checkout("work");
  return repo;
}

// A missing file gets a text of its own, so a command that creates or deletes the file shows up as
// a difference in the snapshot.
std::string file_or_none(const fs::path& p) {
  return fs::exists(p) ? read_text(p) : std::string("<none>");
}

// What the commands must leave as it was, as git and the file system report it.
std::map<std::string, std::string> snapshot(TempRepo& repo) {
  // Each entry is plain text under a fixed key, so two snapshots can be compared key by key and a
  // failure names the part that changed.
  const fs::path git_dir = repo.path() / ".git";
  // Names in the parent folder, because a worktree made at a path such as "../wt-rel" would lie
  // outside everything git status looks at.
  std::string beside;
  for (const auto& entry : fs::directory_iterator(repo.path().parent_path())) {
    beside += entry.path().filename().string() + "\n";
  }
  // HEAD is kept as both the file's text and the commit it resolves to, so switching to another
  // branch on the same commit counts as a change too. Status lists ignored and untracked files,
  // which catches stray files in the work tree. CHERRY_PICK_HEAD is what git leaves behind when a
  // cherry-pick stops halfway, as it does when the picked change turns out empty.
  return {
      {"refs", repo.git({"for-each-ref", "--format=%(refname) %(objectname)"})},
      {"HEAD", read_text(git_dir / "HEAD") + repo.head()},
      {"index", repo.git({"ls-files", "--stage"})},
      {"status", repo.git({"status", "--porcelain", "--untracked-files=all", "--ignored"})},
      {"worktrees", repo.git({"worktree", "list", "--porcelain"})},
      {"CHERRY_PICK_HEAD", fs::exists(git_dir / "CHERRY_PICK_HEAD") ? "present" : "absent"},
      {".gitmodules", file_or_none(repo.path() / ".gitmodules")},
      {"CHANGELOG.md", file_or_none(repo.path() / "CHANGELOG.md")},
      {".git/config", file_or_none(git_dir / "config")},
      {".korvanerc", file_or_none(repo.path() / ".korvanerc")},
      {"beside the repository", beside},
  };
}

// One refused call and the answer expected for it. The label also becomes the test's name, so two
// labels must still differ once their punctuation and spaces are replaced by underscores.
struct Row {
  std::string label;
  std::string command;
  // The arguments besides repoPath; may also prepare the repository (before the snapshot).
  std::function<json(TempRepo&)> args;
  // Compared exactly with the answer's code, whereas the message may be given only in part.
  std::string code;
  // The whole message, or (ending in "…") its beginning.
  std::string message;
};

// gtest asks for the rows while it registers the tests, before any repository exists. That is why
// arguments are functions of the repository: paths inside it can only be worked out once the test
// has made its fixture. The helpers below return lambdas that outlive this function, so they
// capture by value.
std::vector<Row> rows() {
  const auto plain = [](json args) { return [args](TempRepo&) { return args; }; };
  // Puts a new file in the index first, so that there is something to commit and the message is
  // the only reason left to refuse. The staged file is part of the snapshot taken before the call
  // and must still be staged after it.
  const auto staged = [](json args) {
    return [args](TempRepo& repo) {
      repo.write("staged.txt", "staged\n");
      repo.git({"add", "staged.txt"});
      return args;
    };
  };
  // Takes a function for the path, since some rows build it from the repository's own folder. Each
  // row also asks for a new branch, so a branch created before the path is refused would show up
  // in the snapshot's refs.
  const auto worktree = [](std::function<std::string(TempRepo&)> path) {
    return [path](TempRepo& repo) {
      return json{{"path", path(repo)}, {"branch", "wt-branch"}, {"newBranch", true}};
    };
  };
  // Capturing by reference is fine here because `plain` is called at once and its result holds its
  // own copy of the arguments.
  const auto strategy = [&](const std::string& s) {
    return plain({{"branch", "topic"}, {"strategy", s}});
  };
  const auto gitflow = [](const std::string& develop, bool create) {
    return [develop, create](TempRepo&) {
      return json{{"developBranch", develop},   {"productionBranch", "main"},
                  {"featurePrefix", "feature/"}, {"hotfixPrefix", "hotfix/"},
                  {"bugfixPrefix", "bugfix/"},   {"releasePrefix", "release/"},
                  {"supportPrefix", "support/"}, {"createDevelop", create}};
    };
  };
  const std::string empty_message = "The commit message is empty";
  // The refusal quotes the value as it was given, so "SQUASH" and the empty string each appear
  // unchanged between the quotes.
  const auto bad_strategy = [](const std::string& s) {
    return "invalid args `strategy` for command `merge_branch`: invalid value: string \"" + s +
           "\", expected \"no-ff\", \"ff-only\" or \"squash\"";
  };
  return {
      {"commit, empty message", "create_commit", staged({{"message", ""}}), "INTERNAL",
       empty_message},
      {"commit, blank message", "create_commit", staged({{"message", " \n\t\n"}}), "INTERNAL",
       empty_message},
      {"amend, empty message", "amend_commit", staged({{"message", ""}}), "INTERNAL",
       empty_message},
      {"amend, blank message", "amend_commit", plain({{"message", "  "}}), "INTERNAL",
       empty_message},

      {"finish a missing feature", "finish_feature",
       plain({{"branch", "feature/missing"}, {"squash", false}}), "BRANCH_NOT_FOUND",
       "Branch not found: feature/missing"},
      {"finish a missing feature, squashed", "finish_feature",
       plain({{"branch", "feature/missing"}, {"squash", true}}), "BRANCH_NOT_FOUND",
       "Branch not found: feature/missing"},
      {"finish a missing hotfix", "finish_hotfix",
       plain({{"branch", "hotfix/missing"}, {"tagName", "v9.9.9"}, {"tagMessage", nullptr}}),
       "BRANCH_NOT_FOUND", "Branch not found: hotfix/missing"},

      {"worktree at the empty path", "add_worktree", worktree([](TempRepo&) { return ""; }),
       "INTERNAL", "Invalid path: it must be an absolute path"},
      {"worktree beside, relative", "add_worktree",
       worktree([](TempRepo&) { return "../wt-rel"; }), "INTERNAL",
       "Invalid path: it must be an absolute path"},
      {"worktree inside, relative", "add_worktree",
       worktree([](TempRepo&) { return "nested-wt"; }), "INTERNAL",
       "Invalid path: it must be an absolute path"},
      {"worktree at -f", "add_worktree", worktree([](TempRepo&) { return "-f"; }), "INTERNAL",
       "Invalid path: -f"},
      {"worktree at --lock", "add_worktree", worktree([](TempRepo&) { return "--lock"; }),
       "INTERNAL", "Invalid path: --lock"},
      {"worktree inside, absolute", "add_worktree",
       worktree([](TempRepo& r) { return (r.path() / "nested-wt").string(); }), "INTERNAL",
       "Invalid path: …"},
      {"worktree at the work tree itself", "add_worktree",
       worktree([](TempRepo& r) { return r.dir(); }), "INTERNAL", "Invalid path: …"},
      {"worktree inside, through ..", "add_worktree",
       worktree([](TempRepo& r) {
         // For a repository at /tmp/r this gives /tmp/r/../r/sub/wt, which resolves to
         // /tmp/r/sub/wt and so lies inside the work tree, two folders deep.
         return (r.path() / ".." / r.path().filename() / "sub" / "wt").string();
       }),
       "INTERNAL", "Invalid path: …"},

      {"merge strategy SQUASH", "merge_branch", strategy("SQUASH"), "INTERNAL",
       bad_strategy("SQUASH")},
      {"merge strategy ff_only", "merge_branch", strategy("ff_only"), "INTERNAL",
       bad_strategy("ff_only")},
      {"merge strategy rebase", "merge_branch", strategy("rebase"), "INTERNAL",
       bad_strategy("rebase")},
      {"merge strategy empty", "merge_branch", strategy(""), "INTERNAL", bad_strategy("")},

      {"submodule branch, empty path", "set_submodule_branch",
       plain({{"submodulePath", ""}, {"branch", "main"}}), "INTERNAL",
       "Invalid submodule path: "},
      {"submodule branch, unknown path", "set_submodule_branch",
       plain({{"submodulePath", "libs/none"}, {"branch", "main"}}), "INTERNAL",
       "Not a submodule: libs/none"},
      {"submodule branch, a tracked file", "set_submodule_branch",
       plain({{"submodulePath", "a.txt"}, {"branch", ""}}), "INTERNAL", "Not a submodule: a.txt"},

      {"cherry-pick of a change already there", "cherry_pick", plain({{"commitHash", "topic"}}),
       "GIT_FAILURE", "Nothing to cherry-pick: the changes of topic are already on this branch"},
      {"cherry-pick of an ancestor", "cherry_pick", plain({{"commitHash", "HEAD~1"}}),
       "GIT_FAILURE", "Nothing to cherry-pick: the changes of HEAD~1 are already on this branch"},

      {"changelog, empty version", "release_write_changelog",
       plain({{"version", ""}, {"notes", "- x\n"}}), "INTERNAL", "Invalid version: "},
      {"changelog, injected heading", "release_write_changelog",
       plain({{"version", "1.1.0] - 2026-01-01\n\n## [9.9.9"}, {"notes", "- x\n"}}), "INTERNAL",
       "Invalid version: 1.1.0] - 2026-01-01\n\n## [9.9.9"},
      {"changelog, trailing line break", "release_write_changelog",
       plain({{"version", "1.1.0\n"}, {"notes", "- x\n"}}), "INTERNAL", "Invalid version: 1.1.0\n"},

      {"git-flow, empty develop", "init_gitflow", gitflow("", false), "BRANCH_NOT_FOUND",
       "Invalid branch name: …"},
      {"git-flow, develop with a space", "init_gitflow", gitflow("my develop", false),
       "BRANCH_NOT_FOUND", "Invalid branch name: my develop"},
  };
}

class RefusalBeforeChange : public ::testing::TestWithParam<Row> {};

// Every row gets a repository of its own, so no row sees what another one prepared. The checks are
// EXPECTs, so a command that wrongly succeeds still has its effect on the repository compared and
// reported.
TEST_P(RefusalBeforeChange, IsRefusedAndLeavesTheRepositoryAsItWas) {
  const Row& row = GetParam();
  TempRepo repo = fixture();
  // Must run before the first snapshot: it may stage a file, and that preparation would otherwise
  // be taken for a change made by the command.
  json args = row.args(repo);
  args["repoPath"] = repo.dir();
  const auto before = snapshot(repo);

  const auto answer = call(row.command, args);
  EXPECT_FALSE(answer.ok) << answer;
  EXPECT_EQ(answer.code(), row.code) << answer;
  const std::string ellipsis = "…";
  if (row.message.ends_with(ellipsis)) {
    // The ellipsis is several bytes long in UTF-8, so its own size is cut off rather than one
    // character. "Invalid path: …" leaves "Invalid path: ", and the answer may go on with
    // anything, such as a temporary path.
    const std::string head = row.message.substr(0, row.message.size() - ellipsis.size());
    EXPECT_TRUE(answer.message().starts_with(head)) << answer;
  } else {
    EXPECT_EQ(answer.message(), row.message) << answer;
  }

  const auto after = snapshot(repo);
  // Both maps come from `snapshot` and hold the same keys, so `at` finds each of them.
  for (const auto& [what, was] : before) EXPECT_EQ(after.at(what), was) << what;
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusalBeforeChange, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char c : info.param.label) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and they must be unique: "worktree at -f" becomes "worktree_at__f".
                             // The cast is needed because the labels are plain char, and `isalnum`
                             // is undefined for negative values.
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// The checks refuse only what they should: a real submodule, a release version and a
// worktree outside the work tree still go through.
TEST(RefusalChecks, WhatTheChecksAcceptStillGoesThrough) {
  // All the steps share this one repository, and some build on earlier ones: the nested worktree
  // is refused only because wt-outside was added before it.
  TempRepo repo = fixture();
  const json at = {{"repoPath", repo.dir()}};
  auto with = [&](json extra) {
    extra.update(at);
    return extra;
  };
  EXPECT_TRUE(call("set_submodule_branch",
                   with({{"submodulePath", "libs/one"}, {"branch", "stable"}}))
                  .ok);
  EXPECT_NE(read_text(repo.path() / ".gitmodules").find("branch = stable"), std::string::npos);

  EXPECT_TRUE(call("release_write_changelog", with({{"version", "1.1.0-rc.1"}, {"notes", "- y\n"}}))
                  .ok);
  // The search stops after the dash, so the test does not depend on what the command writes behind
  // it.
  EXPECT_NE(read_text(repo.path() / "CHANGELOG.md").find("## [1.1.0-rc.1] - "), std::string::npos);

  const fs::path outside = repo.path().parent_path() / "wt-outside";
  EXPECT_TRUE(call("add_worktree", with({{"path", outside.string()},
                                         {"branch", "wt-branch"},
                                         {"newBranch", true}}))
                  .ok);
  // A file from the first commit shows that the new worktree was really checked out, not just
  // registered.
  EXPECT_TRUE(fs::exists(outside / "a.txt"));
  // A worktree's own folder is a work tree of the repository too.
  const auto nested = call("add_worktree", with({{"path", (outside / "inner").string()},
                                                 {"branch", "inner-branch"},
                                                 {"newBranch", true}}));
  EXPECT_FALSE(nested.ok);
  // The message names the linked worktree as the enclosing work tree, not the main one, so the
  // check has to cover every worktree of the repository.
  EXPECT_EQ(nested.message(),
            "Invalid path: " + (outside / "inner").string() + " is inside the work tree " +
                outside.string());
  // With --verify, git fails when the ref does not exist, which shows that the refused call did
  // not leave its new branch behind.
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/inner-branch"}).ok);

  // A message with text around blank lines is a message.
  repo.write("staged.txt", "staged\n");
  repo.git({"add", "staged.txt"});
  // Only the word itself is looked for in the last commit, so the test leaves open how the blanks
  // around it are stored.
  EXPECT_TRUE(call("create_commit", with({{"message", "\n  kept  \n"}})).ok);
  EXPECT_NE(repo.git({"log", "-1", "--format=%B"}).find("kept"), std::string::npos);
}

}  // namespace refusals_before_change_test
}  // namespace
}  // namespace korvane::app
