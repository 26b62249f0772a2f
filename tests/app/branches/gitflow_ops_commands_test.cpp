/*
 * Runs the commands that finish git-flow feature and hotfix branches against real temporary
 * repositories, then checks both the JSON answer and the state git is left in. A test builds a
 * repository, with flow_repo or by hand, sends a command through Commands, and reads branches,
 * tags and parents back with git. Three outcomes are told apart: a completed finish, a conflict,
 * which is still an ok answer, and an error with a code. A hotfix goes in a fixed order,
 * production merge, tag, back-merge, branch deletion, so a stop midway leaves the earlier steps in
 * place.
 */
#include "app/commands/branches/gitflow_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace gitflow_ops_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_gitflow_ops_commands>;

// main and develop (git-flow found from those two names) plus `branch` from develop with
// one commit of its own.
TempRepo flow_repo(const std::string& branch, const std::string& rel = "work.txt",
                   const std::string& content = "work\n") {
  // Both branches start at main's single commit, so the new branch is one commit ahead and a merge
  // of it could be a fast-forward. A tip with two parents after a finish therefore proves that a
  // real merge commit was made.
  TempRepo repo;
  repo.commit("a.txt", "base\n");
  repo.branch("develop");
  repo.branch(branch);
  repo.checkout(branch);
  repo.commit(rel, content);
  // Ending on main lets a test see whether a command checked out something else.
  repo.checkout("main");
  return repo;
}

int parent_count(TempRepo& repo, const std::string& rev) {
  // The output is the commit id followed by its parents' ids with spaces between, so counting
  // spaces counts parents: "c p1 p2" gives 2 and a root commit gives 0.
  const std::string parents = repo.git({"rev-list", "--parents", "-n", "1", rev});
  return static_cast<int>(std::count(parents.begin(), parents.end(), ' '));
}

bool has_branch(TempRepo& repo, const std::string& name) {
  // The full ref name keeps a tag or a remote-tracking branch of the same name from counting as
  // the local branch.
  return repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/" + name}).ok;
}

// Empty when HEAD is detached.
std::string current(TempRepo& repo) { return repo.git({"branch", "--show-current"}); }

Answer finish_feature(TempRepo& repo, const std::string& branch, bool squash) {
  return Commands().call("finish_feature",
                         {{"repoPath", repo.dir()}, {"branch", branch}, {"squash", squash}});
}

Answer finish_hotfix(TempRepo& repo, const std::string& branch, const std::string& tag,
                     const json& message = nullptr) {
  // A null message travels as JSON null and leads to a lightweight tag; a string leads to an
  // annotated one.
  return Commands().call("finish_hotfix", {{"repoPath", repo.dir()},
                                           {"branch", branch},
                                           {"tagName", tag},
                                           {"tagMessage", message}});
}

TEST(GitflowFinish, FeatureMergesIntoDevelopAndDeletesTheBranch) {
  struct Case {
    bool squash;
    int develop_parents;
    std::string subject;
  };
  // A plain merge joins two lines of work, so develop's tip has 2 parents; a squash leaves an
  // ordinary commit with 1.
  const std::vector<Case> cases = {
      {false, 2, "Merge branch 'feature/login' into develop"},
      {true, 1, "Squash-merge feature/login into develop"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.squash ? "squash" : "merge commit");
    TempRepo repo = flow_repo("feature/login");
    const Answer a = finish_feature(repo, "feature/login", k.squash);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, (json{{"deletedBranch", "feature/login"},
                             {"mergedInto", json::array({"develop"})},
                             {"result", "success"},
                             {"tag", nullptr}}));
    EXPECT_EQ(current(repo), "develop");
    EXPECT_EQ(parent_count(repo, "develop"), k.develop_parents);
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "develop"}), k.subject);
    EXPECT_EQ(repo.read("work.txt"), "work\n");
    // Deleted even after a squash, which git does not count as merged.
    EXPECT_FALSE(has_branch(repo, "feature/login"));
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  }
}

TEST(GitflowFinish, HotfixTagsProductionAndMergesBackIntoTheFirstReleaseOrDevelop) {
  struct Case {
    std::vector<std::string> release_branches;
    json message;
    std::string back_target;
  };
  // The second case creates release/1.3 before release/1.2 and still expects 1.2, because git
  // lists branches sorted by name. Taking the first one created, or the highest version, would
  // pick 1.3.
  const std::vector<Case> cases = {
      {{}, nullptr, "develop"},
      {{"release/1.3", "release/1.2"}, "Hotfix 1.0.1", "release/1.2"},  // git's order
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.back_target);
    TempRepo repo = flow_repo("hotfix/1.0.1");
    // These start at develop, which lacks the hotfix commit, so the back-merge has something to
    // bring in.
    for (const auto& name : k.release_branches) repo.branch(name, "develop");
    const Answer a = finish_hotfix(repo, "hotfix/1.0.1", "v1.0.1", k.message);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, (json{{"deletedBranch", "hotfix/1.0.1"},
                             {"mergedInto", json::array({"main", k.back_target})},
                             {"result", "success"},
                             {"tag", "v1.0.1"}}));
    // The tag sits on production's merge; annotated only with a message.
    EXPECT_EQ(repo.rev("v1.0.1^{commit}"), repo.rev("main"));
    EXPECT_EQ(parent_count(repo, "main"), 2);
    // A lightweight tag is just a ref to the commit, so git reports "commit"; an annotated tag is
    // an object of its own and reports "tag".
    EXPECT_EQ(repo.git({"cat-file", "-t", "v1.0.1"}), k.message.is_null() ? "commit" : "tag");
    EXPECT_EQ(current(repo), k.back_target);
    EXPECT_EQ(parent_count(repo, k.back_target), 2);
    EXPECT_FALSE(has_branch(repo, "hotfix/1.0.1"));
  }
}

TEST(GitflowFinish, BackMergeTargetThatIsProductionIsListedOnce) {
  TempRepo repo = flow_repo("hotfix/2");
  // A release prefix that production itself carries.
  repo.git({"config", "gitflow.branch.master", "main"});
  // The name "main" starts with "ma", so a search for a release branch by prefix finds production
  // itself. The answer must then hold one entry, not main twice, and develop is not used as a
  // fallback.
  repo.git({"config", "gitflow.prefix.release", "ma"});
  const Answer a = finish_hotfix(repo, "hotfix/2", "v2");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["mergedInto"], json::array({"main"}));
}

TEST(GitflowFinish, ConflictingMergeStopsWithTheConflictObjectAndKeepsTheBranch) {
  // Feature: the merge into develop conflicts. Hotfix: production merges cleanly, the
  // back-merge into develop conflicts, and the tag is already there.
  for (const bool hotfix : {false, true}) {
    SCOPED_TRACE(hotfix ? "hotfix" : "feature");
    const std::string branch = hotfix ? "hotfix/9" : "feature/clash";
    // The branch rewrites a.txt instead of adding a file, so it clashes with develop's own change
    // to the same line.
    TempRepo repo = flow_repo(branch, "a.txt", "branch side\n");
    // main keeps the base text, so a hotfix merges there cleanly and meets the other version in
    // develop.
    repo.checkout("develop").commit("a.txt", "develop side\n").checkout("main");
    const Answer a =
        hotfix ? finish_hotfix(repo, branch, "v9") : finish_feature(repo, branch, false);
    // A conflict is reported as an ok answer whose result field says "conflict"; callers cannot
    // rely on ok alone to know the finish completed.
    ASSERT_TRUE(a.ok) << a;
    // UU is git's status for a path that both sides modified and that is still unmerged.
    EXPECT_EQ(a.value, (json{{"conflicts", json::array({{{"file", "a.txt"}, {"status", "UU"}}})},
                             {"result", "conflict"},
                             {"sourceBranch", branch},
                             {"step", "merge into develop"},
                             {"targetBranch", "develop"}}));
    EXPECT_EQ(current(repo), "develop");
    // MERGE_HEAD exists while a merge is unfinished, so the user can resolve the file and commit
    // from here.
    EXPECT_TRUE(fs::exists(repo.path() / ".git" / "MERGE_HEAD"));
    EXPECT_TRUE(has_branch(repo, branch));
    // The hotfix tag is made before the back-merge and survives its conflict; a feature finish
    // makes no tag.
    EXPECT_EQ(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/tags/v9"}).ok, hotfix);

    // The merge now waits: a second finish is refused before anything runs.
    const Answer again =
        hotfix ? finish_hotfix(repo, branch, "v9") : finish_feature(repo, branch, false);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.code(), "IN_PROGRESS_OP") << again;
    EXPECT_EQ(current(repo), "develop");
  }
}

TEST(GitflowFinish, SquashConflictIsAConflictToo) {
  TempRepo repo = flow_repo("feature/sq", "a.txt", "branch side\n");
  repo.checkout("develop").commit("a.txt", "develop side\n").checkout("main");
  // A squash merge in git writes no MERGE_HEAD, so the conflict has to show in the unmerged paths,
  // and this test does not look for that file as the plain merge test does.
  const Answer a = finish_feature(repo, "feature/sq", true);
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["result"], "conflict");
  EXPECT_EQ(a.value["conflicts"], json::array({{{"file", "a.txt"}, {"status", "UU"}}}));
  EXPECT_TRUE(has_branch(repo, "feature/sq"));
}

TEST(GitflowFinish, FailureMidwayNamesTheStepAndLeavesWhatWasDone) {
  // A tag of that name already exists: production has the merge, no back-merge, branch kept.
  {
    TempRepo repo = flow_repo("hotfix/3");
    // The tag is set on main before the merge, so it names an older commit than the one the finish
    // would tag.
    repo.tag("v3");
    const std::string tag_before = repo.rev("v3");
    const Answer a = finish_hotfix(repo, "hotfix/3", "v3");
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "GIT_FAILURE");
    EXPECT_EQ(a.value["operation"], "finish-hotfix");
    // rfind with position 0 yields 0 only when the text starts with the prefix; git's own wording
    // after it is left open.
    EXPECT_EQ(a.message().rfind("Failed to create tag v3: ", 0), 0u) << a;
    EXPECT_EQ(parent_count(repo, "main"), 2);
    EXPECT_EQ(repo.rev("v3"), tag_before);
    // Zero parents means develop still sits on the root commit, so no back-merge was made.
    EXPECT_EQ(parent_count(repo, "develop"), 0);
    EXPECT_TRUE(has_branch(repo, "hotfix/3"));
  }
  // The branch is checked out in another worktree: merged, but not deleted.
  {
    TempRepo repo = flow_repo("feature/wt");
    // The worktree goes beside the repository, because inside it the directory would show up as an
    // untracked file. The repository's own directory name keeps the path distinct.
    const fs::path wt = repo.path().parent_path() / (repo.path().filename().string() + "-wt");
    repo.git({"worktree", "add", wt.string(), "feature/wt"});
    // git refuses to delete a branch that another worktree has checked out, so the merge succeeds
    // and the last step fails.
    const Answer a = finish_feature(repo, "feature/wt", false);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "GIT_FAILURE");
    EXPECT_EQ(a.value["operation"], "finish-feature");
    EXPECT_EQ(a.message().rfind("Failed to delete feature/wt: ", 0), 0u) << a;
    EXPECT_EQ(parent_count(repo, "develop"), 2);
    EXPECT_TRUE(has_branch(repo, "feature/wt"));
    repo.git({"worktree", "remove", "--force", wt.string()});
  }
  // Local work in the way of the merge, no unmerged paths: a failure, not a conflict.
  {
    TempRepo repo = flow_repo("feature/new", "new.txt", "from the branch\n");
    // develop has no new.txt, so this untracked file survives the checkout and then stands where
    // the merge wants to write. git refuses such a merge without leaving unmerged paths.
    repo.write("new.txt", "untracked here\n");
    const Answer a = finish_feature(repo, "feature/new", false);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "GIT_FAILURE");
    EXPECT_EQ(a.message().rfind("Merge failed: git failed: ", 0), 0u) << a;
    EXPECT_EQ(repo.read("new.txt"), "untracked here\n");
    EXPECT_TRUE(has_branch(repo, "feature/new"));
  }
}

TEST(GitflowFinish, WithoutGitflowNothingIsCheckedOut) {
  TempRepo repo;
  repo.commit("a.txt", "base\n");
  repo.branch("topic");
  // With no develop branch and no gitflow settings there are no target branches to be found. Both
  // commands can share one repository because a refusal changes nothing in it.
  for (const bool hotfix : {false, true}) {
    const Answer a =
        hotfix ? finish_hotfix(repo, "topic", "v1") : finish_feature(repo, "topic", false);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "INTERNAL");
    EXPECT_EQ(a.message(), "Gitflow is not configured for this repository");
    // Failures after the finish has begun carry an operation; this refusal comes earlier and has
    // none.
    EXPECT_FALSE(a.value.contains("operation"));
    EXPECT_EQ(current(repo), "main");
    EXPECT_TRUE(has_branch(repo, "topic"));
  }
}

TEST(GitflowFinish, OptionLikeNamesNeverReachGit) {
  TempRepo repo = flow_repo("feature/ok");
  const std::string main_before = repo.rev("main");
  struct Case {
    std::string command;
    std::string branch;
    std::string tag;
    std::string message;
  };
  // A bad tag name is answered with the same BRANCH_NOT_FOUND code as a bad branch name, so the
  // message is what tells them apart. "a..b" does not look like an option but is refused too,
  // since git forbids ".." in ref names.
  const std::vector<Case> cases = {
      {"finish_feature", "--upload-pack=touch pwned", "",
       "Invalid branch name: --upload-pack=touch pwned"},
      {"finish_feature", "-D", "", "Invalid branch name: -D"},
      {"finish_hotfix", "feature/ok", "--mirror", "Invalid tag name: --mirror"},
      {"finish_hotfix", "a..b", "v1", "Invalid branch name: a..b"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.branch + " / " + k.tag);
    json args{{"repoPath", repo.dir()}, {"branch", k.branch}};
    if (k.command == "finish_feature") {
      args["squash"] = false;
    } else {
      args["tagName"] = k.tag;
    }
    const Answer a = Commands().call(k.command, args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
    EXPECT_EQ(a.message(), k.message);
  }
  EXPECT_EQ(current(repo), "main");
  EXPECT_EQ(repo.rev("main"), main_before);
  // Had git taken the first name as an option and run its command, touch would have left this
  // file.
  EXPECT_FALSE(fs::exists(repo.path() / "pwned"));

  // A develop name from the repository's own settings (a clone's content) is refused too.
  repo.git({"config", "gitflow.branch.master", "main"});
  // The "--" ends option parsing; without it git config would read the value as an option of its
  // own.
  repo.git({"config", "--", "gitflow.branch.develop", "--orphan=x"});
  const Answer a = finish_feature(repo, "feature/ok", false);
  ASSERT_FALSE(a.ok);
  // The name is checked again at the checkout step, which covers names that did not come from the
  // caller.
  EXPECT_EQ(a.message(), "Failed to checkout --orphan=x: Invalid branch name: --orphan=x");
  EXPECT_EQ(current(repo), "main");
}

}  // namespace gitflow_ops_commands_test
}  // namespace
}  // namespace korvane::app::commands
