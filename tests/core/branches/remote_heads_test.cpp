#include "core/branches/remote_heads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/branches/branch_safety.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::branch_safety {
namespace {
namespace remote_heads_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

const std::vector<std::string> kProtected = {"main", "master", "develop"};

// main on origin.
struct Origin {
  TempRepo repo;
  Origin() {
    repo.commit("base.txt", "base\n");
    repo.bare_remote("origin");
  }
  // A branch from main with a commit of its own, pushed without telling any listing.
  void push_new_branch(const std::string& name) {
    repo.git({"checkout", "-q", "-b", name, "main"});
    repo.commit(name + ".txt", name + "\n");
    repo.git({"checkout", "-q", "main"});
    repo.git({"push", "-q", "origin", name});
  }
};

TEST(BranchRemoteHeads, ListsTheRemoteOnceAMinuteAndAgainAfterInvalidation) {
  Origin w;
  const std::string repo = w.repo.dir();
  const std::string with_slash = repo + "/";
  invalidate_ls_remote_cache(repo);

  const auto start = ls_remote_run_count();
  const auto first = get_remote_refs(repo, "origin");
  EXPECT_EQ(first.at("refs/heads/main"), w.repo.head());
  EXPECT_EQ(ls_remote_run_count(), start + 1);

  // A push nobody told the cache about stays unseen while the listing is fresh.
  w.push_new_branch("later");
  EXPECT_EQ(get_remote_refs(repo, "origin"), first);
  EXPECT_EQ(assess_branch_safety(repo, "later", kProtected, "origin").exists_on_remote, false);
  EXPECT_EQ(ls_remote_run_count(), start + 1);

  // Another spelling of the path is another key, and so is another remote.
  get_remote_refs(with_slash, "origin");
  EXPECT_EQ(ls_remote_run_count(), start + 2);

  // Invalidating the longer text leaves the shorter key alone...
  invalidate_ls_remote_cache(with_slash);
  get_remote_refs(repo, "origin");
  EXPECT_EQ(ls_remote_run_count(), start + 2);
  get_remote_refs(with_slash, "origin");
  EXPECT_EQ(ls_remote_run_count(), start + 3);

  // ...while the shorter text is a prefix of both keys and drops both.
  invalidate_ls_remote_cache(repo);
  const auto again = get_remote_refs(repo, "origin");
  get_remote_refs(with_slash, "origin");
  EXPECT_EQ(ls_remote_run_count(), start + 5);
  EXPECT_TRUE(again.count("refs/heads/later"));
}

TEST(BranchRemoteHeads, FailedListingIsCachedAsEmpty) {
  Origin w;
  const std::string repo = w.repo.dir();
  fs::rename(w.repo.remote_path(), w.repo.remote_path().string() + ".moved");
  invalidate_ls_remote_cache(repo);
  const auto start = ls_remote_run_count();
  EXPECT_TRUE(get_remote_refs(repo, "origin").empty());
  EXPECT_TRUE(get_remote_refs(repo, "origin").empty());
  EXPECT_EQ(ls_remote_run_count(), start + 1);
}

TEST(BranchRemoteHeads, ListsTheRemoteAgainOnceTheListingHasAged) {
  Origin w;
  const std::string repo = w.repo.dir();
  auto now = std::chrono::steady_clock::now();
  RemoteHeadsCache heads([&] { return now; });
  const auto start = ls_remote_run_count();
  heads.get(repo, "origin");
  w.push_new_branch("later");

  now += RemoteHeadsCache::kLifetime - std::chrono::milliseconds(1);
  EXPECT_EQ(heads.get(repo, "origin").count("refs/heads/later"), 0u);
  EXPECT_EQ(ls_remote_run_count(), start + 1);

  now += std::chrono::milliseconds(1);
  const auto aged = heads.get(repo, "origin");
  EXPECT_EQ(ls_remote_run_count(), start + 2);
  EXPECT_EQ(aged.count("refs/heads/later"), 1u);
  const auto batch = prepare_safety_batch(repo, {"later"}, kProtected, "origin", heads);
  EXPECT_TRUE(assess_in_batch(repo, batch, "later").exists_on_remote);
  EXPECT_EQ(ls_remote_run_count(), start + 2);
}

}  // namespace remote_heads_test
}  // namespace
}  // namespace korvane::branch_safety
