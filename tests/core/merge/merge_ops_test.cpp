/*
 * Runs merge steps on temporary repositories through the in-process backend. One test checks that
 * a step which makes a commit leaves the new commit labelled with its branch, the other that
 * finishing an operation which is not under way is refused. In the first, the log must be read
 * before the step, because stale labels can only show once the backend has some to keep.
 */
#include "core/merge/merge_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/git/git2_backend.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::merge_ops {
namespace {
namespace merge_ops_test {

using korvane::testing::TempRepo;

// "main" and "topic" both changed f.txt; main is checked out.
void diverge(TempRepo& repo) {
  // Both branches rewrite the only line of the same file from a common base, so merging, rebasing
  // or cherry-picking one onto the other stops on f.txt.
  repo.commit("f.txt", "base\n", "base");
  repo.branch("topic").checkout("topic").commit("f.txt", "theirs\n", "theirs");
  repo.checkout("main").commit("f.txt", "ours\n", "ours");
}

// A log that fails or is empty counts as unlabelled, so a read error fails the test instead of
// passing unseen.
bool labels_head_with(const GitBackend& backend, const std::string& branch) {
  const auto log = backend.log(1, 0, std::nullopt);
  if (!log || log->empty()) return false;
  const auto& refs = log->front().refs;
  return std::find(refs.begin(), refs.end(), branch) != refs.end();
}

TEST(MergeOps, StepsThatMakeACommitRefreshTheBranchLabelsTheBackendKeeps) {
  // The in-process backend remembers which commit each branch is at; a step that moves a
  // branch must make it forget, or the new commit shows without its branch.
  struct Case {
    std::string name;
    std::string branch;  // checked out afterwards
    // Brings the repository to the point just before the step, using git directly and not the
    // backend under test.
    std::function<void(TempRepo&)> stop;
    std::function<GitResult<void>(const GitBackend&)> step;
  };
  const auto resolved = [](TempRepo& repo, std::vector<std::string> stop_args) {
    // The command has to fail, since a clean run would leave nothing to continue. Staging the file
    // then clears the conflict that would block the continue.
    ASSERT_FALSE(repo.try_git(stop_args).ok);
    repo.write("f.txt", "resolved\n");
    repo.git({"add", "--", "f.txt"});
  };
  const auto continued = [](const char* op) {
    return [op](const GitBackend& b) { return finish_operation(b, op, Finish::Continue); };
  };
  const std::vector<Case> cases = {
      {"merge", "main",
       [](TempRepo& repo) {
         // Here nothing conflicts: side only adds g.txt on top of main, so the step itself does
         // the whole merge. A fast-forward would be possible, hence the explicit merge commit.
         repo.branch("side").checkout("side").commit("g.txt", "g\n").checkout("main");
       },
       [](const GitBackend& b) -> GitResult<void> {
         auto out = merge(b, "side", MergeStrategy::MergeCommit);
         if (!out) return unexpected(out.error());
         return {};
       }},
      {"continue merge", "main", [&](TempRepo& repo) { resolved(repo, {"merge", "topic"}); },
       continued("merge")},
      {"continue rebase", "topic",
       [&](TempRepo& repo) {
         // A rebase moves the branch that is checked out, so this case expects topic on the new
         // commit.
         repo.checkout("topic");
         resolved(repo, {"rebase", "main"});
       },
       continued("rebase")},
      {"continue cherry-pick", "main",
       [&](TempRepo& repo) { resolved(repo, {"cherry-pick", "topic"}); },
       continued("cherry-pick")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempRepo repo;
    diverge(repo);
    auto opened = open_git2_backend(repo.dir());
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    const GitBackend& backend = **opened;
    k.stop(repo);
    // Labels read now are what the backend keeps.
    ASSERT_TRUE(backend.log(1, 0, std::nullopt).has_value());
    // Taken after the stop: in a stopped rebase HEAD is detached at main's commit, not at the old
    // tip of topic.
    const std::string before = repo.head();

    const auto done = k.step(backend);
    ASSERT_TRUE(done.has_value()) << done.error().message();
    EXPECT_NE(repo.head(), before);
    EXPECT_TRUE(labels_head_with(backend, k.branch));
  }
}

TEST(MergeOps, FinishingWhatIsNotUnderWayRunsNothing) {
  TempRepo repo;
  repo.commit("f.txt", "1\n").commit("f.txt", "2\n");
  // A bisect really is under way, so its log, checked at the end, would show if a refused call had
  // ended it.
  repo.git({"bisect", "start", "HEAD", "HEAD~1"});
  auto opened = open_git2_backend(repo.dir());
  ASSERT_TRUE(opened.has_value());
  for (const auto& [op, finish] : std::vector<std::pair<std::string, Finish>>{
           {"bisect", Finish::Continue}, {"", Finish::Abort}, {"merge --hard", Finish::Abort}}) {
    SCOPED_TRACE(op);
    const auto r = finish_operation(**opened, op, finish);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), GitErrorKind::InProgress);
    EXPECT_EQ(r.error().message(), "No operation in progress");
  }
  EXPECT_TRUE(repo.exists(".git/BISECT_LOG"));
}

}  // namespace merge_ops_test
}  // namespace
}  // namespace korvane::merge_ops
