#include "core/merge/conflicts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/worktree/file_diff.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::conflicts {
namespace {
namespace conflicts_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

// Each of `files` changed to "ours <file>" on main and "theirs <file>" on topic, then a
// merge of topic stopped on all of them.
void conflict_on(TempRepo& repo, const std::vector<std::string>& files) {
  for (const auto& f : files) repo.write(f, "base\n");
  repo.commit("base");
  repo.branch("topic").checkout("topic");
  for (const auto& f : files) repo.write(f, "theirs " + f + "\n");
  repo.commit("theirs");
  repo.checkout("main");
  for (const auto& f : files) repo.write(f, "ours " + f + "\n");
  repo.commit("ours");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
}

// The unmerged paths as git lists them, raw.
std::vector<std::string> unmerged(TempRepo& repo) {
  const std::string listing = repo.git({"diff", "--name-only", "-z", "--diff-filter=U"});
  std::vector<std::string> paths;
  for (const auto field : text::nul_fields(listing)) {
    if (!field.empty()) paths.emplace_back(field);
  }
  return paths;
}

std::string staged(TempRepo& repo, const std::string& file) {
  return repo.git({"cat-file", "blob", ":0:" + file});
}

TEST(ConflictVersions, ComeBackByteForByteWhateverTheNameAndEncoding) {
  TempRepo repo;
  const std::string name = "caf\xE9 \"x\".txt";  // Latin-1, quotes git would escape
  repo.commit(name, "caf\xE9 base\n");
  repo.branch("topic").checkout("topic").commit(name, "caf\xE9 theirs\n");
  repo.checkout("main").commit(name, std::string("caf\xE9\0ours\n", 10));
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const auto v = read_versions(repo.dir(), name);
  ASSERT_TRUE(v.has_value()) << v.error().message();
  EXPECT_EQ(v->base, "caf\xE9 base\n");
  EXPECT_EQ(v->ours, std::string("caf\xE9\0ours\n", 10));
  EXPECT_EQ(v->theirs, "caf\xE9 theirs\n");
  ASSERT_TRUE(v->working.has_value());
  EXPECT_EQ(*v->working, repo.read(name));
  EXPECT_FALSE(is_mergeable_text(v->ours));
  EXPECT_FALSE(is_mergeable_text(v->theirs));
}

TEST(ConflictVersions, EachStageOfEveryKindOfNameAndAMissingBase) {
  // Names a line of batch input could not carry, and one with the words git uses to say an
  // object is missing, beside a file both sides added (no base stage).
  const std::vector<std::string> files = {"sp ace.txt", "x missing", "line\nbreak.txt",
                                          "-n.txt"};
  TempRepo repo;
  for (const auto& f : files) repo.write(f, "base\n");
  repo.commit("base");
  repo.branch("topic").checkout("topic").write("added.txt", "theirs added\n");
  for (const auto& f : files) repo.write(f, "theirs " + f + "\n");
  repo.commit("theirs");
  repo.checkout("main").write("added.txt", "ours added\n");
  for (const auto& f : files) repo.write(f, "ours " + f + "\n");
  repo.commit("ours");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  for (const auto& f : files) {
    SCOPED_TRACE(f);
    const auto v = read_versions(repo.dir(), f);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(v->base, "base\n");
    EXPECT_EQ(v->ours, "ours " + f + "\n");
    EXPECT_EQ(v->theirs, "theirs " + f + "\n");
  }
  const auto added = read_versions(repo.dir(), "added.txt");
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->base, "");
  EXPECT_EQ(added->ours, "ours added\n");
  EXPECT_EQ(added->theirs, "theirs added\n");
}

// A version past the limit a diff or a blame reads whole is not read at all, whichever
// version it is and whatever the file's name; one at the limit still is.
TEST(ConflictVersions, AFileWithAVersionPastTheReadLimitIsNotRead) {
  constexpr std::uint64_t kLimit = 1024;
  const file_diff::LimitsForTests small({.file_bytes = kLimit});
  const std::string over(kLimit + 1, 'x');
  const std::string at(kLimit - 1, 'y');  // with its line end, exactly the limit
  struct Case {
    const char* name;
    std::string file;
    std::string base, ours, theirs;
    std::string working;  // written over the file once the merge stopped; empty: git's
    bool too_large;
  };
  const std::vector<Case> cases = {
      {"ours", "f.txt", "base\n", over + "\n", "theirs\n", "", true},
      {"theirs", "f.txt", "base\n", "ours\n", over + "\n", "", true},
      {"base", "f.txt", over + "\n", "ours\n", "theirs\n", "", true},
      {"the work tree's file", "f.txt", "base\n", "ours\n", "theirs\n", over, true},
      {"a name a batch line cannot carry", "line\nbreak.txt", "base\n", over + "\n", "theirs\n", "", true},
      {"a version exactly at the limit", "f.txt", at + "\n", "ours\n", "theirs\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    repo.commit(c.file, c.base, "base");
    repo.branch("topic").checkout("topic").commit(c.file, c.theirs, "theirs");
    repo.checkout("main").commit(c.file, c.ours, "ours");
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
    if (!c.working.empty()) repo.write(c.file, c.working);

    const auto v = read_versions(repo.dir(), c.file);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(v->too_large, c.too_large);
    if (c.too_large) {
      ConflictVersions unread;
      unread.too_large = true;
      EXPECT_EQ(*v, unread);
    } else {
      EXPECT_EQ(v->base, c.base);
      EXPECT_EQ(v->ours, c.ours);
      EXPECT_TRUE(v->working.has_value());
    }
  }
}

TEST(ConflictResolution, NamesExactlyOneFileEvenWhenItLooksLikeAPatternOrAnOption) {
  // "*.txt" must not settle "a.txt" too, "-n.txt" must not become an option, and the
  // others must reach git as they are.
  const std::vector<std::string> files = {"*.txt", "a.txt", "-n.txt", "sp ace.txt",
                                          "caf\xE9.txt", "line\nbreak.txt"};
  TempRepo repo;
  conflict_on(repo, files);
  ASSERT_EQ(unmerged(repo).size(), files.size());
  const CliBackend backend(repo.dir());

  std::vector<std::string> left = unmerged(repo);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    if (f == "a.txt") continue;
    SCOPED_TRACE(f);
    std::string expected;
    switch (i % 3) {
      case 0:
        ASSERT_TRUE(resolve(backend, f, Resolution::Theirs).has_value());
        expected = "theirs " + f + "\n";
        break;
      case 1:
        ASSERT_TRUE(resolve(backend, f, Resolution::Ours).has_value());
        expected = "ours " + f + "\n";
        break;
      default: {
        expected = "merged " + f + "\n";
        const auto w = write_resolved(backend, f, expected);
        ASSERT_TRUE(w.has_value()) << w.error().message();
      }
    }
    EXPECT_EQ(repo.read(f), expected);
    EXPECT_EQ(staged(repo, f) + "\n", expected);
    left.erase(std::find(left.begin(), left.end(), f));
    EXPECT_EQ(unmerged(repo), left);
  }
  EXPECT_EQ(left, std::vector<std::string>{"a.txt"});
}

TEST(ConflictResolution, PathsAreFromTheTopWhenTheRepositoryIsOpenedBelowIt) {
  TempRepo repo;
  repo.write("sub/keep.txt", "x\n");
  conflict_on(repo, {"f.txt", "sub/g.txt"});
  const CliBackend below((repo.path() / "sub").string());

  const auto v = read_versions(below.repo_path().native(), "f.txt");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->ours, "ours f.txt\n");
  ASSERT_TRUE(v->working.has_value());
  EXPECT_EQ(*v->working, repo.read("f.txt"));

  ASSERT_TRUE(resolve(below, "f.txt", Resolution::Theirs).has_value());
  const auto w = write_resolved(below, "sub/g.txt", "merged\n");
  ASSERT_TRUE(w.has_value()) << w.error().message();
  EXPECT_EQ(repo.read("f.txt"), "theirs f.txt\n");
  EXPECT_EQ(repo.read("sub/g.txt"), "merged\n");
  EXPECT_FALSE(fs::exists(repo.path() / "sub" / "sub"));
  EXPECT_EQ(unmerged(repo), std::vector<std::string>{});
}

TEST(ConflictResolution, AFailedStepIsGitsOwnWordsAndStagesNothing) {
  TempRepo repo;
  repo.commit("f.txt", "base\n");
  repo.branch("topic").checkout("topic").commit("f.txt", "theirs\n");
  repo.checkout("main").remove("f.txt").commit("delete f");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
  const CliBackend backend(repo.dir());

  const auto r = resolve(backend, "f.txt", Resolution::Ours);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), GitErrorKind::Failed);
  // The user's path, never pathspec magic.
  EXPECT_EQ(text::trim(r.error().message()),
            "git failed: error: path 'f.txt' does not have our version");
  EXPECT_EQ(unmerged(repo), std::vector<std::string>{"f.txt"});
}

}  // namespace conflicts_test
}  // namespace
}  // namespace korvane::conflicts
