#include "core/release/release_resume.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "core/git/git2_backend.hpp"
#include "core/release/release_flow.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace release_resume_test {

using korvane::testing::TempRepo;

// main and develop with the changelog tracked; release/1.4.0 from develop checked out with
// what the bump and the changelog step leave behind, uncommitted.
TempRepo release_repo() {
  TempRepo repo;
  repo.commit("package.json", "{\"version\": \"1.3.0\"}\n");
  repo.commit("CHANGELOG.md", "# 1.3.0\n");
  repo.branch("develop");
  repo.branch("release/1.4.0", "develop");
  repo.checkout("release/1.4.0");
  repo.write("package.json", "{\"version\": \"1.4.0\"}\n");
  repo.write("CHANGELOG.md", "# 1.4.0\n\n# 1.3.0\n");
  repo.write("notes.txt", "not a release file\n");
  return repo;
}

std::shared_ptr<GitBackend> backend_of(const TempRepo& repo) {
  return open_git2_backend(repo.dir()).value();
}

std::optional<UnfinishedRelease> find(const TempRepo& repo) {
  auto found = find_unfinished_release(*backend_of(repo));
  EXPECT_TRUE(found.has_value()) << found.error().message();
  return found ? *found : std::nullopt;
}

bool has_ref(TempRepo& repo, const std::string& ref) {
  return repo.try_git({"rev-parse", "--verify", "--quiet", ref}).ok;
}

// Where the refs and the work tree stand, as git reads them.
struct Before {
  std::string main;
  std::string develop;
};

// The repository is exactly as an uninterrupted finish of 1.4.0 leaves it.
void expect_finished(TempRepo& repo, const Before& before) {
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "Merge release/1.4.0 into main");
  EXPECT_EQ(repo.rev("main^1"), before.main);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main^2"}), "release: v1.4.0");
  EXPECT_EQ(repo.git({"show", "--format=", "--name-only", "main^2"}), "CHANGELOG.md\npackage.json");
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1.4.0"}), "tag");
  EXPECT_EQ(repo.rev("v1.4.0^{commit}"), repo.rev("main"));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "develop"}), "Merge release/1.4.0 into develop");
  EXPECT_EQ(repo.rev("develop^1"), before.develop);
  EXPECT_EQ(repo.rev("develop^2"), repo.rev("main^2"));
  EXPECT_FALSE(has_ref(repo, "refs/heads/release/1.4.0"));
  EXPECT_FALSE(has_ref(repo, "MERGE_HEAD"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt");
  EXPECT_FALSE(std::filesystem::exists(finish_record_path(repo.dir())));
}

// The repository is as before the release: nothing of the finish or the bump is left.
void expect_rolled_back(TempRepo& repo, const Before& before) {
  EXPECT_EQ(repo.rev("refs/heads/main"), before.main);
  EXPECT_EQ(repo.rev("refs/heads/develop"), before.develop);
  EXPECT_FALSE(has_ref(repo, "refs/tags/v1.4.0"));
  EXPECT_FALSE(has_ref(repo, "refs/heads/release/1.4.0"));
  EXPECT_FALSE(has_ref(repo, "MERGE_HEAD"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt");
  EXPECT_FALSE(std::filesystem::exists(finish_record_path(repo.dir())));
}

struct KillCase {
  std::string stopped_after;  // the last action the finish did
  std::string state;          // what the next start recognises
  bool known_without_record;  // the refs alone show it
};

const std::vector<KillCase> kKillCases = {
    {"stage", "not_committed", false},
    {"commit", "not_merged", false},
    {"checkout_production", "not_merged", false},
    {"merge_production", "not_tagged", true},
    {"tag", "develop_not_merged", true},
    {"checkout_develop", "develop_not_merged", true},
    {"merge_develop", "branch_not_deleted", true},
};

TEST(UnfinishedRelease, FinishKilledAfterEachStepIsRecognisedAndFinishedAsAWholeFinishWould) {
  for (const KillCase& k : kKillCases) {
    SCOPED_TRACE(k.stopped_after);
    TempRepo repo = release_repo();
    const Before before{repo.rev("main"), repo.rev("develop")};
    git_flow(*backend_of(repo), "1.4.0", std::nullopt, k.stopped_after);
    ASSERT_TRUE(std::filesystem::exists(finish_record_path(repo.dir())));

    auto found = find(repo);
    ASSERT_TRUE(found);
    EXPECT_EQ(state_name(found->state), k.state);
    EXPECT_EQ(found->version, "1.4.0");
    EXPECT_EQ(found->names.release_branch, "release/1.4.0");
    EXPECT_TRUE(found->recorded);
    EXPECT_EQ(found->master_oid_before, before.main);
    EXPECT_EQ(found->develop_oid_before, before.develop);
    EXPECT_FALSE(found->finish_blocked) << *found->finish_blocked;
    EXPECT_FALSE(found->rollback_blocked) << *found->rollback_blocked;

    // The program may end between a step and its record, or the record may be lost: the
    // refs alone still name every state that the finish's merge into production shows.
    const std::filesystem::path record_path = finish_record_path(repo.dir());
    std::ostringstream kept;
    kept << std::ifstream(record_path).rdbuf();
    const std::string record = kept.str();
    std::filesystem::remove(finish_record_path(repo.dir()));
    auto from_refs = find(repo);
    if (k.known_without_record) {
      ASSERT_TRUE(from_refs);
      EXPECT_EQ(state_name(from_refs->state), k.state);
      EXPECT_FALSE(from_refs->recorded);
      EXPECT_EQ(from_refs->master_oid_before, before.main);
      EXPECT_EQ(from_refs->develop_oid_before, before.develop);
    } else {
      EXPECT_FALSE(from_refs);
    }
    std::ofstream(record_path) << record;

    const GitFlowResult result = finish_unfinished_release(*backend_of(repo), "1.4.0");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.steps.back().action, "cleanup");
    expect_finished(repo, before);
    EXPECT_FALSE(find(repo));
  }
}

TEST(UnfinishedRelease, FinishKilledAfterEachStepRollsBackToTheRefsFromBeforeTheRelease) {
  for (const KillCase& k : kKillCases) {
    SCOPED_TRACE(k.stopped_after);
    TempRepo repo = release_repo();
    const Before before{repo.rev("main"), repo.rev("develop")};
    git_flow(*backend_of(repo), "1.4.0", std::nullopt, k.stopped_after);

    auto rolled = roll_back_unfinished_release(*backend_of(repo), "1.4.0");
    ASSERT_TRUE(rolled) << rolled.error().message();
    expect_rolled_back(repo, before);
    EXPECT_FALSE(find(repo));
  }
}

// A failed step (here a lock git cannot take) leaves the same states as a kill.
TEST(UnfinishedRelease, FailedTagOrCleanupIsCarriedOnOnceTheCauseIsGone) {
  struct Case {
    std::string lock;
    std::string state;
    bool after_develop_merge;  // taken by a hook once develop is merged, not before
  };
  for (const Case& c : std::vector<Case>{{".git/refs/tags/v1.4.0.lock", "not_tagged", false},
                                         {".git/refs/heads/release/1.4.0.lock", "branch_not_deleted", true}}) {
    SCOPED_TRACE(c.lock);
    TempRepo repo = release_repo();
    const Before before{repo.rev("main"), repo.rev("develop")};
    if (c.after_develop_merge) {
      repo.write(".git/hooks/post-merge",
                 "#!/bin/sh\n[ \"$(git symbolic-ref --short HEAD)\" = develop ] && : > " + c.lock + "\nexit 0\n");
      std::filesystem::permissions(repo.path() / ".git/hooks/post-merge", std::filesystem::perms::owner_all);
    } else {
      repo.write(c.lock, "");
    }
    const GitFlowResult failed = git_flow(*backend_of(repo), "1.4.0");
    ASSERT_FALSE(failed.success);
    auto found = find(repo);
    ASSERT_TRUE(found);
    EXPECT_EQ(state_name(found->state), c.state);
    std::filesystem::remove(repo.path() / c.lock);
    std::filesystem::remove(repo.path() / ".git/hooks/post-merge");
    const GitFlowResult result = finish_unfinished_release(*backend_of(repo), "1.4.0");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    expect_finished(repo, before);
  }
}

// A merge the finish started and git stopped on conflicts: recognised by the merge itself,
// finished only once the user resolved it, or aborted by the rollback.
TEST(UnfinishedRelease, ConflictedMergeIsFinishedOnceResolvedOrAbortedByTheRollback) {
  struct Case {
    std::string branch;  // where the conflicting change is
    std::string state;
  };
  for (const Case& c : std::vector<Case>{{"main", "merging_production"}, {"develop", "merging_develop"}}) {
    for (const bool finish : {true, false}) {
      SCOPED_TRACE(c.branch + (finish ? " finish" : " roll back"));
      TempRepo repo = release_repo();
      repo.git({"stash", "push", "--include-untracked"});
      repo.checkout(c.branch);
      repo.commit("CHANGELOG.md", "# hotfix on " + c.branch + "\n");
      repo.checkout("release/1.4.0");
      repo.git({"stash", "pop"});
      const Before before{repo.rev("main"), repo.rev("develop")};

      const GitFlowResult stopped = git_flow(*backend_of(repo), "1.4.0");
      ASSERT_FALSE(stopped.success);
      std::filesystem::remove(finish_record_path(repo.dir()));  // the refs tell it alone
      auto found = find(repo);
      ASSERT_TRUE(found);
      EXPECT_EQ(state_name(found->state), c.state);
      EXPECT_EQ(found->conflicts, std::vector<std::string>{"CHANGELOG.md"});
      ASSERT_TRUE(found->finish_blocked);
      EXPECT_EQ(*found->finish_blocked,
                "Resolve the conflicts of the merge into " + c.branch + " first (CHANGELOG.md)");

      if (!finish) {
        auto rolled = roll_back_unfinished_release(*backend_of(repo), "1.4.0");
        ASSERT_TRUE(rolled) << rolled.error().message();
        expect_rolled_back(repo, before);
        continue;
      }
      // Refused while unresolved: nothing moves.
      const std::string head = repo.head();
      const GitFlowResult refused = finish_unfinished_release(*backend_of(repo), "1.4.0");
      EXPECT_FALSE(refused.success);
      EXPECT_EQ(refused.error, found->finish_blocked);
      EXPECT_EQ(repo.head(), head);
      EXPECT_TRUE(has_ref(repo, "MERGE_HEAD"));

      repo.write("CHANGELOG.md", "# 1.4.0\n\n# hotfix\n");
      repo.git({"add", "CHANGELOG.md"});
      const GitFlowResult result = finish_unfinished_release(*backend_of(repo), "1.4.0");
      ASSERT_TRUE(result.success) << result.error.value_or("");
      EXPECT_EQ(result.steps.front().action, c.branch == "main" ? "merge_production" : "merge_develop");
      expect_finished(repo, before);
    }
  }
}

TEST(UnfinishedRelease, WorkMadeSinceTheMergeIsNeverDropped) {
  // A commit on main after the release merge: the rollback refuses and moves nothing; the
  // finish tags the release merge, not the new commit, and keeps it.
  {
    TempRepo repo = release_repo();
    const Before before{repo.rev("main"), repo.rev("develop")};
    git_flow(*backend_of(repo), "1.4.0", std::nullopt, "merge_production");
    repo.commit("hotfix.txt", "fix\n");
    const std::string main_after = repo.rev("main");
    auto found = find(repo);
    ASSERT_TRUE(found);
    EXPECT_EQ(state_name(found->state), "not_tagged");
    ASSERT_TRUE(found->rollback_blocked);
    EXPECT_EQ(*found->rollback_blocked,
              "main has 1 commit made after the release merge: rolling back would drop them");
    auto refused = roll_back_unfinished_release(*backend_of(repo), "1.4.0");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Did not roll back: " + *found->rollback_blocked);
    EXPECT_EQ(repo.rev("main"), main_after);
    EXPECT_TRUE(has_ref(repo, "refs/heads/release/1.4.0"));

    const GitFlowResult result = finish_unfinished_release(*backend_of(repo), "1.4.0");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(repo.rev("main"), main_after);
    EXPECT_EQ(repo.rev("v1.4.0^{commit}"), repo.rev("main^"));
    EXPECT_EQ(repo.rev("main^^1"), before.main);
  }
  // A tag of the release's name on another commit: finishing refuses rather than fail
  // half-way or move it.
  {
    TempRepo repo = release_repo();
    git_flow(*backend_of(repo), "1.4.0", std::nullopt, "merge_production");
    repo.git({"tag", "v1.4.0", "main^1"});
    auto found = find(repo);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->finish_blocked);
    EXPECT_EQ(found->finish_blocked->rfind("Tag v1.4.0 already exists and names another commit (", 0), 0u);
    const std::string develop = repo.rev("develop");
    EXPECT_FALSE(finish_unfinished_release(*backend_of(repo), "1.4.0").success);
    EXPECT_EQ(repo.rev("develop"), develop);
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "main");
  }
  // Another version than the one found is refused by both.
  {
    TempRepo repo = release_repo();
    git_flow(*backend_of(repo), "1.4.0", std::nullopt, "tag");
    EXPECT_EQ(finish_unfinished_release(*backend_of(repo), "1.5.0").error,
              "The unfinished release is v1.4.0, not v1.5.0");
    EXPECT_FALSE(roll_back_unfinished_release(*backend_of(repo), "1.5.0"));
    EXPECT_TRUE(has_ref(repo, "refs/tags/v1.4.0"));
  }
}

TEST(UnfinishedRelease, NothingIsFoundWithoutAnInterruptedFinish) {
  TempRepo repo = release_repo();
  // A release in the making, before its finish.
  EXPECT_FALSE(find(repo));
  // A finished release: no record is left and the refs show nothing to do.
  ASSERT_TRUE(git_flow(*backend_of(repo), "1.4.0").success);
  EXPECT_FALSE(std::filesystem::exists(finish_record_path(repo.dir())));
  EXPECT_FALSE(find(repo));
  // A record the refs show as done (the program ended before removing it) goes away.
  FinishRecord stale{"1.4.0", {"main", "develop", "release/1.4.0", "v1.4.0"}, "", "", {}, {"on_branch"}};
  ASSERT_TRUE(save_finish_record(repo.dir(), stale));
  EXPECT_FALSE(find(repo));
  EXPECT_FALSE(std::filesystem::exists(finish_record_path(repo.dir())));
  // A release branch merged by hand with a commit of its own is not the finish's.
  repo.branch("release/1.5.0", "develop").checkout("release/1.5.0").commit("x.txt", "x\n");
  repo.checkout("main").merge("release/1.5.0");
  EXPECT_FALSE(find(repo));
}

}  // namespace release_resume_test
}  // namespace
}  // namespace korvane::release
