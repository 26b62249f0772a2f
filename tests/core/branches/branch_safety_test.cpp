#include "core/branches/branch_safety.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::branch_safety {

void PrintTo(const BranchSafetyReport& r, std::ostream* os) {
  const auto list = [&](const std::vector<std::string>& items) {
    *os << "[";
    for (const auto& i : items) *os << i << ";";
    *os << "]";
  };
  *os << r.branch << " " << to_string(r.risk_level) << " upstream=" << r.has_upstream << ":"
      << r.upstream_name.value_or("-") << " remote=" << r.exists_on_remote
      << r.remote_tip_matches << r.local_tip_reachable_from_remote
      << r.remote_tip_reachable_from_local
      << " merged=" << r.merged_into_head << " into=";
  list(r.merged_into);
  *os << " squashed=";
  list(r.squash_merged_into);
  *os << " ahead=" << r.ahead_of_upstream << " behind=" << r.behind_upstream
      << " own=" << r.local_only_commits << " unpushed=" << r.unpushed_commits << " risks=";
  list(r.risks);
  *os << " safe=";
  list(r.safe_reasons);
}

namespace {
namespace branch_safety_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;

const std::vector<std::string> kProtected = {"main", "master", "develop"};

// main (current) on origin; every other branch is set up per case below. A colleague's
// clone changes the remote behind our back.
struct World {
  TempRepo repo;
  World() {
    repo.commit("base.txt", "base\n");
    repo.bare_remote("origin");
  }
  TempRepo colleague() const { return repo.clone_remote(); }
  // A branch from main with `n` commits of its own, each touching its own file.
  void branch_with_commits(const std::string& name, int n, const std::string& from = "main") {
    repo.git({"checkout", "-q", "-b", name, from});
    for (int i = 0; i < n; ++i) {
      repo.commit(name + "-" + std::to_string(i) + ".txt", name + std::to_string(i) + "\n");
    }
    repo.git({"checkout", "-q", "main"});
  }
  BranchSafetyReport assess(const std::string& b) {
    return assess_branch_safety(repo.dir(), b, kProtected, "origin");
  }
};

// The branches as one request assesses them: one prepared batch against the configured
// default remote, every branch on its own thread.
std::vector<BranchSafetyReport> assess_batch(const std::string& repo,
                                             const std::vector<std::string>& branches,
                                             const std::vector<std::string>& protected_branches) {
  const SafetyBatch batch =
      prepare_safety_batch(repo, branches, protected_branches, config::default_remote(repo));
  std::vector<BranchSafetyReport> out(branches.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    threads.emplace_back([&, i] { out[i] = assess_in_batch(repo, batch, branches[i]); });
  }
  for (auto& t : threads) t.join();
  return out;
}

struct Expect {
  RiskLevel level;
  std::vector<std::string> risks;
  std::vector<std::string> safe_reasons;
};

void expect_verdict(const BranchSafetyReport& r, const Expect& e) {
  SCOPED_TRACE(::testing::PrintToString(r));
  EXPECT_EQ(to_string(r.risk_level), to_string(e.level));
  EXPECT_EQ(r.risks, e.risks);
  EXPECT_EQ(r.safe_reasons, e.safe_reasons);
}

TEST(BranchSafety, RatesEachKindOfBranchAgainstARealRemote) {
  World w;
  auto colleague = w.colleague();

  w.branch_with_commits("merged", 0);
  w.branch_with_commits("unpushed", 2);
  w.branch_with_commits("single", 1);
  w.branch_with_commits("inside", 1);
  w.branch_with_commits("outer", 1, "inside");
  w.branch_with_commits("pushed", 1);
  w.repo.git({"push", "-q", "-u", "origin", "pushed"});
  w.branch_with_commits("identical", 1);
  w.repo.git({"push", "-q", "origin", "identical"});  // no upstream
  w.branch_with_commits("behind", 1);
  w.repo.git({"push", "-q", "origin", "behind"});  // no upstream
  w.branch_with_commits("diverged", 1);
  w.repo.git({"push", "-q", "-u", "origin", "diverged"});
  w.branch_with_commits("develop", 3);
  // Pushed, then moved on locally: the remote copy is an ancestor of the local tip.
  w.branch_with_commits("ahead", 1);
  w.repo.git({"push", "-q", "-u", "origin", "ahead"});
  w.branch_with_commits("untracked-ahead", 1);
  w.repo.git({"push", "-q", "origin", "untracked-ahead"});  // no upstream
  for (const std::string b : {"ahead", "untracked-ahead"}) {
    w.repo.git({"checkout", "-q", b});
    const int more = b == "ahead" ? 1 : 2;
    for (int i = 0; i < more; ++i) w.repo.commit(b + "-more-" + std::to_string(i) + ".txt", "z\n");
    w.repo.git({"checkout", "-q", "main"});
  }

  colleague.git({"fetch", "-q", "origin"});
  colleague.git({"checkout", "-q", "-b", "behind", "origin/behind"});
  colleague.commit("theirs-behind.txt", "x\n");
  colleague.git({"push", "-q", "origin", "behind"});
  colleague.git({"checkout", "-q", "-b", "diverged", "origin/diverged"});
  colleague.commit("theirs-diverged.txt", "x\n");
  colleague.git({"push", "-q", "origin", "diverged"});
  w.repo.git({"checkout", "-q", "diverged"});
  for (int i = 0; i < 3; ++i) w.repo.commit("ours-" + std::to_string(i) + ".txt", "y\n");
  w.repo.git({"checkout", "-q", "main"});
  w.repo.git({"fetch", "-q", "origin"});

  // One commit that reached main (and origin/main) as a new commit.
  w.branch_with_commits("squashed", 1);
  w.repo.git({"cherry-pick", "squashed"});
  w.repo.git({"push", "-q", "origin", "main"});

  invalidate_ls_remote_cache(w.repo.dir());
  const std::string dash = "\u2014";
  const std::vector<std::pair<std::string, Expect>> cases = {
      {"main", {RiskLevel::Protected, {}, {}}},
      {"develop", {RiskLevel::Protected, {}, {}}},
      {"merged", {RiskLevel::Safe, {}, {"Fully merged into current branch"}}},
      {"inside", {RiskLevel::Safe, {}, {"Merged into outer"}}},
      {"squashed", {RiskLevel::Safe, {}, {"Squash-merged into main"}}},
      {"pushed", {RiskLevel::Safe, {}, {"All commits pushed to upstream"}}},
      {"identical", {RiskLevel::Safe, {}, {"Identical to remote branch"}}},
      {"behind",
       {RiskLevel::Caution, {}, {"Local is behind remote (remote has newer commits)"}}},
      {"diverged",
       {RiskLevel::Caution,
        {"Remote branch has diverged " + dash + " different commit history",
         "3 unpushed commits"},
        {"A copy exists on the remote (diverged)"}}},
      {"ahead",
       {RiskLevel::Caution,
        {"1 unpushed commit"},
        {"A copy exists on the remote (behind the local branch)"}}},
      {"untracked-ahead",
       {RiskLevel::Caution,
        {"2 unpushed commits", "No tracking branch configured"},
        {"A copy exists on the remote (behind the local branch)"}}},
      {"unpushed",
       {RiskLevel::Unsafe,
        {"No remote copy " + dash + " local only", "Not merged into any branch",
         "2 commits will be permanently lost"},
        {}}},
      {"single",
       {RiskLevel::Unsafe,
        {"No remote copy " + dash + " local only", "Not merged into any branch",
         "1 commit will be permanently lost"},
        {}}},
  };
  std::vector<std::string> names;
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    expect_verdict(w.assess(name), want);
    names.push_back(name);
  }

  // The batch form gives the same answers in the same order, with one listing.
  const auto runs_before = ls_remote_run_count();
  invalidate_ls_remote_cache(w.repo.dir());
  const auto batch = assess_batch(w.repo.dir(), names, kProtected);
  EXPECT_EQ(ls_remote_run_count(), runs_before + 1);
  ASSERT_EQ(batch.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(batch[i].branch, cases[i].first);
    expect_verdict(batch[i], cases[i].second);
  }

  // Facts behind some verdicts.
  const auto protected_report = w.assess("develop");
  EXPECT_FALSE(protected_report.has_upstream);
  EXPECT_FALSE(protected_report.upstream_name);
  EXPECT_EQ(protected_report.local_only_commits, 0u);

  const auto diverged = w.assess("diverged");
  EXPECT_TRUE(diverged.has_upstream);
  EXPECT_EQ(diverged.upstream_name, "origin/diverged");
  EXPECT_EQ(diverged.ahead_of_upstream, 3u);
  EXPECT_EQ(diverged.behind_upstream, 1u);
  EXPECT_EQ(diverged.unpushed_commits, 3u);
  EXPECT_EQ(diverged.local_only_commits, 4u);
  EXPECT_TRUE(diverged.exists_on_remote);
  EXPECT_FALSE(diverged.remote_tip_matches);
  EXPECT_FALSE(diverged.local_tip_reachable_from_remote);

  const auto ahead = w.assess("ahead");
  EXPECT_EQ(ahead.ahead_of_upstream, 1u);
  EXPECT_EQ(ahead.behind_upstream, 0u);
  EXPECT_TRUE(ahead.remote_tip_reachable_from_local);
  EXPECT_FALSE(ahead.local_tip_reachable_from_remote);
  EXPECT_FALSE(diverged.remote_tip_reachable_from_local);
  EXPECT_FALSE(w.assess("behind").remote_tip_reachable_from_local);

  const auto inside = w.assess("inside");
  EXPECT_EQ(inside.merged_into, std::vector<std::string>{"outer"});
  EXPECT_EQ(inside.local_only_commits, 0u);
  EXPECT_EQ(w.assess("outer").local_only_commits, 1u);

  const auto merged = w.assess("merged");
  EXPECT_TRUE(merged.merged_into_head);
  EXPECT_EQ(w.assess("squashed").squash_merged_into, std::vector<std::string>{"main"});
}

// The batch answers containment and own commits with one history walk; it must give exactly
// what git gives for each branch on its own, in git's order.
TEST(BranchSafety, BatchContainmentMatchesGitPerBranch) {
  World w;
  w.branch_with_commits("feature", 2);
  w.repo.branch("same-tip", "feature");       // two branches at one commit
  w.repo.branch("older", "feature~1");          // contained in feature and same-tip
  w.branch_with_commits("side", 1, "older");    // forks from the middle
  w.repo.git({"checkout", "-q", "-b", "joined", "main"});
  w.repo.merge("side");                          // contains side through a merge commit
  w.repo.git({"checkout", "-q", "main"});
  w.repo.git({"checkout", "-q", "--orphan", "island"});
  w.repo.commit("island.txt", "alone\n");       // unrelated history
  w.repo.git({"checkout", "-q", "main"});
  w.branch_with_commits("solo", 3);              // commits on no other branch
  // Enough branches that a batch of eight takes the single walk, while one branch alone is
  // still asked of git.
  for (int i = 0; i < 6; ++i) {
    w.repo.branch("extra-" + std::to_string(i), i % 2 ? "older" : "side");
  }
  const std::vector<std::string> all = {"main", "feature", "same-tip", "older",  "side",
                                        "joined", "island", "solo",    "missing"};
  auto per_branch = [&](const std::string& b) {
    std::vector<std::string> names;
    const std::string out = w.repo.try_git({"branch", "--format=%(refname:lstrip=2)",
                                            "--contains=refs/heads/" + b}).out;
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string name = out.substr(at, end - at);
      if (!name.empty() && name != b) names.push_back(name);
      at = end + 1;
    }
    return names;
  };
  for (const std::string order : {"refname", "-refname"}) {
    SCOPED_TRACE("branch.sort=" + order);
    w.repo.git({"config", "branch.sort", order});
    const auto walked = walk_branches(w.repo.dir(), all);
    ASSERT_TRUE(walked.has_value());
    const auto& batch = *walked;
    ASSERT_TRUE(batch.has_value());
    // Too few branches for the walk to pay: the caller asks git per branch instead.
    const auto too_few = walk_branches(w.repo.dir(), all, 100);
    ASSERT_TRUE(too_few.has_value());
    EXPECT_FALSE(too_few->has_value());
    EXPECT_EQ(batch->count("missing"), 0u);
    for (const auto& b : all) {
      if (b == "missing") continue;
      SCOPED_TRACE(b);
      ASSERT_EQ(batch->count(b), 1u);
      std::vector<std::string> got;
      for (const auto& name : batch->at(b).containing) {
        if (name != b) got.push_back(name);
      }
      EXPECT_EQ(got, per_branch(b));
      EXPECT_EQ(std::to_string(batch->at(b).own_commits),
                w.repo.git({"rev-list", "--count", "--not", "--exclude=" + b, "--branches",
                            "--not", "refs/heads/" + b}));
    }
    // The assessments of the batch carry the same lists as assessing one branch at a time.
    const auto reports = assess_batch(w.repo.dir(), all, kProtected);
    ASSERT_EQ(reports.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(reports[i], w.assess(all[i])) << all[i];
    }
  }
}

// A request reads the branch settings, tips and ahead/behind counts of all its branches
// from one settings listing and one ref listing; every fact must be what git answers for
// the branch on its own, also where the listing and git's name lookup could disagree.
TEST(BranchSafety, BatchedRefFactsMatchGitPerBranch) {
  World w;
  auto colleague = w.colleague();
  w.branch_with_commits("pushed", 2);
  w.repo.git({"push", "-q", "-u", "origin", "pushed"});
  w.branch_with_commits("Mixed.Case.dots", 1);
  w.repo.git({"push", "-q", "-u", "origin", "Mixed.Case.dots"});
  w.branch_with_commits("renamed", 1);  // tracks a remote branch of another name
  w.repo.git({"push", "-q", "-u", "origin", "renamed:elsewhere"});
  w.branch_with_commits("local-upstream", 1);
  w.repo.git({"branch", "-q", "--set-upstream-to=main", "local-upstream"});  // remote "."
  w.branch_with_commits("shadowed", 1);
  w.repo.git({"push", "-q", "-u", "origin", "shadowed"});
  w.repo.git({"tag", "origin/shadowed", "main"});  // the name's lookup finds the tag first
  w.branch_with_commits("gone", 2);
  w.repo.git({"push", "-q", "-u", "origin", "gone"});
  w.branch_with_commits("diverged", 1);
  w.repo.git({"push", "-q", "-u", "origin", "diverged"});
  w.branch_with_commits("behind", 1);
  w.repo.git({"push", "-q", "origin", "behind"});  // no upstream
  w.branch_with_commits("picked", 2);
  w.repo.git({"cherry-pick", "picked~1"});  // one of two commits reached main
  w.branch_with_commits("squashed", 1);
  w.repo.git({"cherry-pick", "squashed"});
  w.repo.git({"push", "-q", "origin", "main"});
  w.branch_with_commits("merged", 0);
  w.branch_with_commits("unpushed", 3);

  colleague.git({"fetch", "-q", "origin"});
  colleague.git({"push", "-q", "origin", "--delete", "gone"});
  for (const std::string b : {"diverged", "behind"}) {
    colleague.git({"checkout", "-q", "-b", b, "origin/" + b});
    colleague.commit("theirs-" + b + ".txt", "x\n");
    colleague.git({"push", "-q", "origin", b});
  }
  w.repo.git({"checkout", "-q", "diverged"});
  w.repo.commit("ours.txt", "y\n");
  w.repo.git({"checkout", "-q", "main"});
  w.repo.git({"fetch", "-q", "--prune", "origin"});
  invalidate_ls_remote_cache(w.repo.dir());

  const std::vector<std::string> all = {"main",    "pushed",   "Mixed.Case.dots", "renamed",
                                        "local-upstream", "shadowed", "gone",  "diverged",
                                        "behind",  "picked",   "squashed",        "merged",
                                        "unpushed", "missing"};
  const auto batch = assess_batch(w.repo.dir(), all, kProtected);
  ASSERT_EQ(batch.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(batch[i], w.assess(all[i])) << all[i];
  }
  // A few of the facts themselves, so that both ways agreeing on a wrong answer shows.
  const auto at = [&](const std::string& b) {
    return batch[static_cast<std::size_t>(std::find(all.begin(), all.end(), b) - all.begin())];
  };
  EXPECT_EQ(at("Mixed.Case.dots").upstream_name, "origin/Mixed.Case.dots");
  EXPECT_EQ(to_string(at("Mixed.Case.dots").risk_level), "safe");
  EXPECT_EQ(at("renamed").upstream_name, "origin/elsewhere");
  EXPECT_EQ(at("diverged").ahead_of_upstream, 1u);
  EXPECT_EQ(at("diverged").behind_upstream, 1u);
  EXPECT_EQ(to_string(at("diverged").risk_level), "caution");
  EXPECT_EQ(to_string(at("behind").risk_level), "caution");
  EXPECT_EQ(at("gone").unpushed_commits, 2u);
  EXPECT_EQ(to_string(at("gone").risk_level), "unsafe");
  EXPECT_EQ(at("picked").squash_merged_into, std::vector<std::string>{"main"});
  EXPECT_EQ(at("squashed").squash_merged_into, std::vector<std::string>{"main"});
  EXPECT_EQ(at("unpushed").unpushed_commits, 3u);
  EXPECT_EQ(to_string(at("unpushed").risk_level), "unsafe");
}

TEST(BranchSafety, PrunedUpstreamIsNeverSafeWhileItsCommitsAreNowhereElse) {
  World w;
  w.branch_with_commits("gone", 2);
  w.repo.git({"push", "-q", "-u", "origin", "gone"});
  ASSERT_EQ(to_string(w.assess("gone").risk_level), "safe");  // pushed: nothing to lose yet

  auto colleague = w.colleague();
  colleague.git({"push", "-q", "origin", "--delete", "gone"});
  w.repo.git({"fetch", "-q", "--prune", "origin"});
  invalidate_ls_remote_cache(w.repo.dir());

  const auto r = w.assess("gone");
  EXPECT_TRUE(r.has_upstream);  // the configuration still names origin/gone
  EXPECT_EQ(r.upstream_name, "origin/gone");
  EXPECT_FALSE(r.exists_on_remote);
  EXPECT_EQ(r.ahead_of_upstream, 0u);
  EXPECT_EQ(r.unpushed_commits, 2u);
  expect_verdict(r, {RiskLevel::Unsafe,
                     {"Not merged into any branch", "2 commits will be permanently lost"},
                     {}});
}

TEST(BranchSafety, RemoteNamesThatAreNotConfiguredRemotesNeverReachGit) {
  World w;
  const std::string repo = w.repo.dir();
  const fs::path marker = w.repo.path().parent_path() / "pwned";
  const std::string cmd = "--upload-pack=touch " + marker.string();
  invalidate_ls_remote_cache(repo);
  const auto start = ls_remote_run_count();

  for (const std::string& remote : {cmd, std::string("-D"), std::string("upstream"),
                                   std::string("origin --mirror"), std::string()}) {
    SCOPED_TRACE(remote);
    EXPECT_TRUE(get_remote_refs(repo, remote).empty());
    EXPECT_FALSE(assess_branch_safety(repo, "main", {}, remote).exists_on_remote);
    EXPECT_EQ(ls_remote_run_count(), start);
  }
  EXPECT_EQ(ls_remote_run_count(), start);

  // The same text as the clone's own setting of the default remote.
  w.branch_with_commits("topic", 1);
  w.repo.write(".korvanerc", json{{"defaultRemote", cmd}}.dump());
  const auto reports = assess_batch(repo, {"topic"}, kProtected);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(to_string(reports[0].risk_level), "unsafe");
  EXPECT_EQ(ls_remote_run_count(), start);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(BranchSafety, OptionLikeBranchNamesAreAssessedWithoutRunningGitOnThem) {
  World w;
  const fs::path out = w.repo.path().parent_path() / "written";
  for (const std::string& name : {"--output=" + out.string(), std::string("-D"),
                                 std::string("--exec=true"), std::string("a..b")}) {
    SCOPED_TRACE(name);
    const auto r = w.assess(name);
    EXPECT_EQ(to_string(r.risk_level), "unsafe");
    EXPECT_FALSE(r.merged_into_head);
    EXPECT_TRUE(r.merged_into.empty());
  }
  EXPECT_FALSE(fs::exists(out));
}

// The readings a batch shares tell a git run that failed from an empty answer, so that the
// batch falls back on asking per branch instead of taking "nothing" for a fact.
TEST(BranchSafety, SharedReadingsReportAFailedGitRun) {
  World w;
  w.branch_with_commits("topic", 1);
  const std::string repo = w.repo.dir();
  ASSERT_TRUE(walk_branches(repo, {"topic"}).has_value());
  ASSERT_TRUE(read_ref_facts(repo).has_value());
  const auto listed = configured_remote(repo, "origin");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, "origin");

  fs::remove_all(w.repo.path() / ".git");
  const auto walked = walk_branches(repo, {"topic"});
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error().kind(), GitErrorKind::NotARepository);
  const auto refs = read_ref_facts(repo);
  ASSERT_FALSE(refs.has_value());
  EXPECT_EQ(refs.error().kind(), GitErrorKind::NotARepository);
  const auto remote = configured_remote(repo, "origin");
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().kind(), GitErrorKind::NotARepository);
}

// With HEAD on a branch not born yet git refuses the list of branches merged into it: the
// assessment still answers, from the branches and the remote copy.
TEST(BranchSafety, AnUnbornHeadLeavesTheOtherFactsToJudgeBy) {
  World w;
  w.branch_with_commits("level", 0);
  w.branch_with_commits("pushed", 1);
  w.repo.git({"push", "-q", "-u", "origin", "pushed"});
  w.branch_with_commits("local", 1);
  w.repo.git({"checkout", "-q", "--orphan", "fresh"});

  const auto reports = assess_batch(w.repo.dir(), {"level", "pushed", "local"}, kProtected);
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& r : reports) EXPECT_FALSE(r.merged_into_head) << r.branch;
  expect_verdict(reports[0], {RiskLevel::Safe, {}, {"Merged into local, main, pushed"}});
  expect_verdict(reports[1], {RiskLevel::Safe, {}, {"All commits pushed to upstream"}});
  expect_verdict(reports[2], {RiskLevel::Unsafe,
                              {"No remote copy \u2014 local only", "Not merged into any branch",
                               "1 commit will be permanently lost"},
                              {}});
}

}  // namespace branch_safety_test
}  // namespace
}  // namespace korvane::branch_safety
