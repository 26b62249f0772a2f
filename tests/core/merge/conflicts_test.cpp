#include "core/merge/conflicts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/worktree/file_diff.hpp"
#include "tests/support/files.hpp"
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
      unread.stages = {.base = true, .ours = true, .theirs = true};
      EXPECT_EQ(*v, unread);
    } else {
      EXPECT_EQ(v->base, c.base);
      EXPECT_EQ(v->ours, c.ours);
      EXPECT_TRUE(v->working.has_value());
    }
  }
}

// Opening a conflicted file starts git as few times as it can: each run is a process of its
// own, and the merge editor asks for every file it opens. The stages, which of them exist and
// their sizes come from one batch run; the top of the work tree is the only other.
TEST(ConflictVersions, AreReadInOneRunOfGitBesideTheTopOfTheWorkTree) {
  TempRepo repo;
  conflict_on(repo, {"f.txt"});
  const fs::path trace = repo.path().parent_path() / (repo.path().filename().string() + ".trace");
  Expected<ConflictVersions, GitError> v = unexpected(GitError::other("not read"));
  {
    korvane::testing::ScopedEnv on("GIT_TRACE", trace.string());
    v = read_versions(repo.dir(), "f.txt");
  }
  ASSERT_TRUE(v.has_value()) << v.error().message();
  EXPECT_EQ(v->ours, "ours f.txt\n");
  EXPECT_EQ(v->stages, (Stages{.base = true, .ours = true, .theirs = true}));
  std::vector<std::string> runs;
  constexpr std::string_view kRun = "trace: built-in: git ";
  const std::string text = korvane::testing::read_text(trace);
  for (std::size_t at = 0; (at = text.find(kRun, at)) != std::string::npos; at += kRun.size()) {
    const std::string_view rest = std::string_view(text).substr(at + kRun.size());
    if (!rest.starts_with("version")) runs.emplace_back(rest.substr(0, rest.find('\n')));
  }
  fs::remove(trace);
  EXPECT_LE(runs.size(), 2u) << ::testing::PrintToString(runs);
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

// A step git refuses is named with the file before git's own words, and nothing is staged:
// here the folder of the file was swapped for a link, which git will not stage through.
TEST(ConflictResolution, AFailedStepNamesWhatItWasDoingAndStagesNothing) {
  TempRepo repo;
  conflict_on(repo, {"sub/f.txt"});
  const fs::path elsewhere = repo.path().parent_path() / (repo.path().filename().string() + "-out");
  fs::create_directory(elsewhere);
  fs::rename(repo.path() / "sub" / "f.txt", elsewhere / "f.txt");
  fs::remove(repo.path() / "sub");
  fs::create_directory_symlink(elsewhere, repo.path() / "sub");
  const CliBackend backend(repo.dir());

  const auto r = resolve(backend, "sub/f.txt", Resolution::Manual);
  fs::remove(repo.path() / "sub");
  fs::remove_all(elsewhere);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), GitErrorKind::Failed);
  EXPECT_EQ(text::trim(r.error().message()),
            "Could not stage sub/f.txt: git failed: fatal: pathspec 'sub/f.txt' is beyond a "
            "symbolic link");
  EXPECT_EQ(unmerged(repo), std::vector<std::string>{"sub/f.txt"});
}

// Every kind of conflict, settled either way, commits what the chosen side has: its blob,
// or the file's absence when that side deleted it (or never added it). Checked with git
// against the two commits merged, after the merge is committed.
struct Kind {
  const char* name;
  // Leaves main merging topic, stopped on the conflicts.
  void (*build)(TempRepo&);
  // The conflicted paths with git's two letters for each.
  std::vector<std::pair<std::string, std::string>> files;
};

const std::string kBinaryBase("\x89PNG\0\x01\x02", 7);

const std::vector<Kind> kKinds = {
    {"both modified",
     [](TempRepo& r) {
       r.commit("f.txt", "base\n", "base");
       r.branch("topic").checkout("topic").commit("f.txt", "theirs\n", "theirs");
       r.checkout("main").commit("f.txt", "ours\n", "ours");
     },
     {{"f.txt", "UU"}}},
    {"deleted by us",
     [](TempRepo& r) {
       r.commit("gone.txt", "base\n", "base");
       r.branch("topic").checkout("topic").commit("gone.txt", "theirs edit\n", "theirs");
       r.checkout("main").remove("gone.txt").commit("ours deletes");
     },
     {{"gone.txt", "DU"}}},
    {"deleted by them",
     [](TempRepo& r) {
       r.commit("gone.txt", "base\n", "base");
       r.branch("topic").checkout("topic").remove("gone.txt").commit("theirs deletes");
       r.checkout("main").commit("gone.txt", "ours edit\n", "ours");
     },
     {{"gone.txt", "UD"}}},
    {"added by both",
     [](TempRepo& r) {
       r.commit("other.txt", "x\n", "base");
       r.branch("topic").checkout("topic").commit("new.txt", "theirs added\n", "theirs");
       r.checkout("main").commit("new.txt", "ours added\n", "ours");
     },
     {{"new.txt", "AA"}}},
    {"binary",
     [](TempRepo& r) {
       r.commit("logo.png", kBinaryBase, "base");
       r.branch("topic").checkout("topic").commit("logo.png", kBinaryBase + std::string("\0\xfe", 2),
                                                 "theirs");
       r.checkout("main").commit("logo.png", kBinaryBase + std::string("\0\xaa\0", 3), "ours");
     },
     {{"logo.png", "UU"}}},
    // One file renamed two ways: the old path deleted by both, each new one added by one side.
    {"renamed apart",
     [](TempRepo& r) {
       r.commit("f.txt", "one\ntwo\nthree\nfour\n", "base");
       r.branch("topic").checkout("topic");
       r.git({"mv", "f.txt", "h.txt"});
       r.commit("theirs renames");
       r.checkout("main");
       r.git({"mv", "f.txt", "g.txt"});
       r.commit("ours renames");
     },
     {{"f.txt", "DD"}, {"g.txt", "AU"}, {"h.txt", "UA"}}},
};

TEST(ConflictResolution, EveryKindSettledEitherWayCommitsTheChosenSide) {
  for (const Kind& kind : kKinds) {
    for (const Resolution side : {Resolution::Ours, Resolution::Theirs}) {
      const std::string chosen = side == Resolution::Ours ? "main" : "topic";
      SCOPED_TRACE(std::string(kind.name) + ", keeping " + chosen);
      TempRepo repo;
      kind.build(repo);
      ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
      for (const auto& [file, status] : kind.files) {
        EXPECT_EQ(repo.git({"status", "--porcelain", "--", file}), status + " " + file);
      }
      const CliBackend backend(repo.dir());

      for (const auto& [file, status] : kind.files) {
        const auto done = resolve(backend, file, side);
        ASSERT_TRUE(done.has_value()) << file << ": " << done.error().message();
      }
      EXPECT_EQ(repo.git({"ls-files", "--unmerged"}), "");
      repo.git({"commit", "--no-edit"});
      ASSERT_EQ(repo.rev("HEAD^2"), repo.rev("topic"));

      for (const auto& [file, status] : kind.files) {
        SCOPED_TRACE(file);
        const bool kept = !repo.git({"ls-tree", "--name-only", chosen, "--", file}).empty();
        EXPECT_EQ(repo.git({"ls-files", "--", file}), kept ? file : "");
        EXPECT_EQ(repo.exists(file), kept);
        if (!kept) {
          EXPECT_EQ(repo.git({"ls-tree", "--name-only", "HEAD", "--", file}), "");
          continue;
        }
        const std::string blob = repo.git({"rev-parse", chosen + ":" + file});
        EXPECT_EQ(repo.git({"rev-parse", "HEAD:" + file}), blob);
        EXPECT_EQ(repo.git({"hash-object", "--", file}), blob);
      }
      EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    }
  }
}

// The versions say which sides hold the file, so an empty text and a deletion differ.
TEST(ConflictVersions, NameTheSidesThatHoldTheFile) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempRepo repo;
    kind.build(repo);
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
    for (const auto& [file, status] : kind.files) {
      SCOPED_TRACE(file);
      const auto v = read_versions(repo.dir(), file);
      ASSERT_TRUE(v.has_value()) << v.error().message();
      const auto one_of = [&](std::initializer_list<const char*> codes) {
        return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return status == c; });
      };
      const bool base = one_of({"UU", "DU", "UD", "DD"});
      const bool ours = one_of({"UU", "UD", "AA", "AU"});
      const bool theirs = one_of({"UU", "DU", "AA", "UA"});
      EXPECT_EQ(v->stages, (Stages{base, ours, theirs}));
      if (!ours) {
        EXPECT_EQ(v->ours, "");
      }
      if (!theirs) {
        EXPECT_EQ(v->theirs, "");
      }
    }
    const auto clean = read_versions(repo.dir(), "not-there.txt");
    ASSERT_TRUE(clean.has_value());
    EXPECT_FALSE(clean->stages.any());
  }
}

}  // namespace conflicts_test
}  // namespace
}  // namespace korvane::conflicts
