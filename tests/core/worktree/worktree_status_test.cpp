#include "core/worktree/worktree_status.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_backend_cli.hpp"
#include "core/worktree/path_ops.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::worktree_status {
namespace {
namespace worktree_status_test {

using korvane::testing::TempRepo;

std::string z(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out.push_back('\0');
  }
  return out;
}

Entry entry(char x, char y, std::string path, std::optional<std::string> orig = std::nullopt) {
  Entry e;
  e.index = x;
  e.worktree = y;
  e.path = std::move(path);
  e.orig_path = std::move(orig);
  return e;
}

TEST(PorcelainReader, ReadsEveryRecordWithItsOriginAndKeepsPathsAsGitWroteThem) {
  struct Case {
    const char* name;
    std::string out;
    std::vector<Entry> want;
  };
  const Case cases[] = {
      {"first record starts with a blank", z({" M a.txt", "M  b.txt"}),
       {entry(' ', 'M', "a.txt"), entry('M', ' ', "b.txt")}},
      {"a staged rename takes the next field as its origin",
       z({"R  new.txt", "old.txt", "?? u.txt"}),
       {entry('R', ' ', "new.txt", "old.txt"), entry('?', '?', "u.txt")}},
      // An intent-to-add file renamed in the work tree: the origin follows here too.
      {"a work-tree rename has an origin as well", z({" R b.txt", "a.txt", " M c.txt"}),
       {entry(' ', 'R', "b.txt", "a.txt"), entry(' ', 'M', "c.txt")}},
      {"an origin that looks like a record is still an origin",
       z({"C  copy", "?? not untracked", "UU both"}),
       {entry('C', ' ', "copy", "?? not untracked"), entry('U', 'U', "both")}},
      {"newlines, arrows and bytes that are not UTF-8 stay in the path",
       z({"A  line\nbreak", "?? a -> b", "?? caf\xe9"}),
       {entry('A', ' ', "line\nbreak"), entry('?', '?', "a -> b"), entry('?', '?', "caf\xe9")}},
      {"a record too short for a path is skipped", z({"M ", " M ok"}),
       {entry(' ', 'M', "ok")}},
      {"output cut after a rename has no origin", std::string("R  new", 6),
       {entry('R', ' ', "new")}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_porcelain(c.out), c.want);
  }
}

TEST(PorcelainReader, KnowsTheSevenUnmergedStates) {
  for (const char* xy : {"DD", "AU", "UD", "UA", "DU", "AA", "UU"}) {
    SCOPED_TRACE(xy);
    EXPECT_TRUE(entry(xy[0], xy[1], "p").unmerged());
  }
  for (const char* xy : {"MM", "A ", "D ", " D", "??", "R ", "AM"}) {
    SCOPED_TRACE(xy);
    EXPECT_FALSE(entry(xy[0], xy[1], "p").unmerged());
  }
}

TEST(WorktreeConflicts, ListsConflictedPathsWhoseNamesAreNotUtf8AsRawBytes) {
  TempRepo repo;
  const std::string name = "caf\xe9.txt";
  repo.commit(name, "base\n");
  repo.branch("topic").checkout("topic").commit(name, "topic\n");
  repo.checkout("main").commit(name, "main\n");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  auto found = conflicts(repo.dir());
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(*found, (std::vector<Conflict>{{name, "UU"}}));
}

TEST(DiscardPath, DiscardsNamesThatAreNotUtf8AndNamesThatLookLikeMagic) {
  TempRepo repo;
  const std::string tracked = "caf\xe9.txt";
  repo.write(tracked, "committed\n").write(":(glob)*", "committed\n").commit("base");
  repo.write(tracked, "changed\n").write(":(glob)*", "changed\n");
  repo.write("new\xff.txt", "untracked\n").write("keep.txt", "untracked\n");

  for (const std::string& path : {tracked, std::string(":(glob)*"), std::string("new\xff.txt")}) {
    SCOPED_TRACE(path);
    auto r = path_ops::discard_path(repo.dir(), path);
    EXPECT_TRUE(r.has_value()) << r.error().message();
  }
  EXPECT_EQ(repo.read(tracked), "committed\n");
  EXPECT_EQ(repo.read(":(glob)*"), "committed\n");
  EXPECT_FALSE(repo.exists("new\xff.txt"));
  EXPECT_TRUE(repo.exists("keep.txt"));
}

TEST(DiscardPath, RefusesAPathOutsideTheWorkTreeWithTheSameKindWhateverItsWords) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // The refusal's words include the path: a path naming a git phrase must not change what
  // kind of failure it is.
  for (const char* path : {"../x", "../.git/permission denied", "/tmp/index.lock"}) {
    SCOPED_TRACE(path);
    auto r = path_ops::discard_path(repo.dir(), path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), GitErrorKind::Other);
    EXPECT_EQ(r.error().message(), std::string("Path is outside the repository: ") + path);
  }
}

// A long list is sorted into batches by one status read; whatever route a path takes, it
// must end as it would have discarded on its own, and fail with the same words.
TEST(DiscardPaths, EndsAsDiscardingEachPathOnItsOwnWouldEnd) {
  const auto scenario = [](TempRepo& repo) {
    repo.write(".gitignore", "*.log\n").write("conf.txt", "base\n").write("d.txt", "d\n");
    repo.write("s.txt", "s\n").write("dir/t.txt", "t\n");
    for (int i = 0; i < 10; ++i) repo.write("m" + std::to_string(i) + ".txt", "m\n");
    repo.commit("base");
    repo.branch("other").checkout("other").commit("conf.txt", "theirs\n");
    repo.checkout("main").commit("conf.txt", "ours\n");
    repo.try_git({"merge", "other"});  // stops on the conflict in conf.txt
    for (int i = 0; i < 10; ++i) repo.write("m" + std::to_string(i) + ".txt", "changed\n");
    repo.remove("d.txt").write("s.txt", "staged\n");
    repo.git({"add", "s.txt"});
    repo.write("dir/t.txt", "changed\n").write("n.txt", "new\n");
    repo.git({"add", "n.txt"});
    repo.write("n.txt", "new\nedited\n").write("x.log", "ignored\n");
    for (int i = 0; i < 5; ++i) repo.write("u" + std::to_string(i) + ".txt", "untracked\n");
    repo.write("nd/a.txt", "a\n").write("nd/b.txt", "b\n").write("-u.txt", "dash\n");
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back("m" + std::to_string(i) + ".txt");
  for (const char* p : {"d.txt", "s.txt", "dir", "u0.txt", "u1.txt", "u2.txt", "u3.txt",
                        "u4.txt", "-u.txt", "nd/a.txt", "nd/", "n.txt", "x.log", "nope.txt",
                        "m0.txt", "../out", "conf.txt"}) {
    paths.push_back(p);
  }
  const auto picture = [](TempRepo& repo) {
    std::string out = repo.git({"status", "--porcelain=v1", "-uall"}) + "\n";
    for (const char* f : {"m3.txt", "d.txt", "s.txt", "dir/t.txt", "n.txt", "x.log", "conf.txt"}) {
      out += std::string(f) + "=" + (repo.exists(f) ? repo.read(f) : "<gone>") + "\n";
    }
    return out;
  };
  const auto words = [](const std::vector<GitResult<void>>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r ? "ok" : r.error().message());
    return out;
  };

  // Only paths the index holds (changed, deleted, staged then edited, staged and unchanged,
  // untouched): written back from the index without a status read.
  std::vector<std::string> indexed;
  for (int i = 0; i < 10; ++i) indexed.push_back("m" + std::to_string(i) + ".txt");
  for (const char* p : {"d.txt", "s.txt", "dir/t.txt", "n.txt", ".gitignore"}) indexed.push_back(p);
  // With a conflicted path the index holds in stages, the list goes the status route.
  std::vector<std::string> with_conflict = indexed;
  with_conflict.push_back("conf.txt");

  for (const auto* list : {&paths, &indexed, &with_conflict}) {
    SCOPED_TRACE(list->size());
    TempRepo alone;
    scenario(alone);
    std::vector<GitResult<void>> one_by_one;
    for (const auto& p : *list) one_by_one.push_back(path_ops::discard_path(alone.dir(), p));

    // Twice: git's own checkout for the tracked batch, and the plumbing route of long lists.
    for (std::size_t list_max : {std::size_t{200}, std::size_t{2}}) {
      SCOPED_TRACE(list_max);
      cli_testing::set_pathspec_list_max(list_max);
      TempRepo batched;
      scenario(batched);
      const auto results = path_ops::discard_paths(batched.dir(), *list);
      cli_testing::set_pathspec_list_max(200);
      EXPECT_EQ(words(results), words(one_by_one));
      EXPECT_EQ(picture(batched), picture(alone));
    }
    EXPECT_EQ(alone.read("m3.txt"), "m\n");
    EXPECT_EQ(alone.read("n.txt"), "new\n");
    if (list == &paths) {
      EXPECT_FALSE(alone.exists("nd"));
      EXPECT_EQ(alone.read("x.log"), "ignored\n");
    }
  }
}

TEST(UntrackedCache, ListsUntrackedFilesAgainOnceTheListingHasAged) {
  TempRepo repo;
  repo.commit("a.txt", "1\n");
  const CliBackend backend(repo.dir());
  auto now = std::chrono::steady_clock::now();
  UntrackedCache cache([&] { return now; });
  const auto before = count_changes(backend, repo.dir(), cache);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->unstaged, 0u);
  repo.write("late.txt", "x\n");

  // Until the lifetime is over the kept listing answers: the new file is not seen.
  now += UntrackedCache::kLifetime - std::chrono::milliseconds(1);
  const auto kept = count_changes(backend, repo.dir(), cache);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->unstaged, 0u);
  EXPECT_EQ(kept->token, before->token);

  // At the lifetime the files are listed again, and that listing is kept from then on.
  now += std::chrono::milliseconds(1);
  const auto aged = count_changes(backend, repo.dir(), cache);
  ASSERT_TRUE(aged);
  EXPECT_EQ(aged->unstaged, 1u);
  EXPECT_NE(aged->token, before->token);
  repo.write("later.txt", "y\n");
  now += UntrackedCache::kLifetime - std::chrono::milliseconds(1);
  EXPECT_EQ(count_changes(backend, repo.dir(), cache)->unstaged, 1u);
}

TEST(GitFetchTime, ReadsACloneFromItsReflogAndAFetchFromFetchHead) {
  namespace fs = std::filesystem;
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  // Neither cloned nor fetched: git recorded no fetch.
  EXPECT_EQ(git_fetch_time(repo.path() / ".git", repo.path() / ".git"), std::nullopt);

  repo.bare_remote();
  TempRepo clone = repo.clone_remote();
  const fs::path git_dir = clone.path() / ".git";
  // The clone's entry, as git reads it back: "refs/remotes/origin/HEAD@{<seconds>}".
  const std::string selector =
      clone.git({"reflog", "show", "--date=unix", "--format=%gd", "refs/remotes/origin/HEAD"});
  const auto open = selector.find("@{");
  ASSERT_NE(open, std::string::npos) << selector;
  const std::uint64_t cloned = std::stoull(selector.substr(open + 2)) * 1000;
  EXPECT_EQ(git_fetch_time(git_dir, git_dir), cloned);

  // A later fetch: FETCH_HEAD's last write is newer than the clone, and wins.
  clone.git({"fetch", "-q", "origin"});
  const auto fetched = std::chrono::file_clock::from_sys(
      std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(cloned + 90'000)));
  fs::last_write_time(git_dir / "FETCH_HEAD", fetched);
  EXPECT_EQ(git_fetch_time(git_dir, git_dir), cloned + 90'000);

  // Other entries of a remote's reflog (a set-head, say) are no fetch.
  std::ofstream(git_dir / "logs" / "refs" / "remotes" / "origin" / "HEAD", std::ios::trunc)
      << std::string(40, '0') << ' ' << std::string(40, '1')
      << " Erin <e@example.test> 1999999999 +0000\tremote: set-head\n";
  fs::remove(git_dir / "FETCH_HEAD");
  EXPECT_EQ(git_fetch_time(git_dir, git_dir), std::nullopt);
}

}  // namespace worktree_status_test
}  // namespace
}  // namespace korvane::worktree_status
