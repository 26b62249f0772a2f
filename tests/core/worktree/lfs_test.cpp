/*
 * Checks which paths a repository hands to Git LFS, whether the extension is installed, and what
 * is held locally. Parsing helpers get literal text, while detection, tracking and the info report
 * run on real repositories, so git and git-lfs must be installed. Detection and the version probe
 * keep answers between calls, so their tests depend on the order of writes, time stamps and probe
 * changes. The info test starts from a helper that commits one LFS file and compares whole
 * records.
 */
#include "core/worktree/lfs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::lfs {
namespace {
namespace lfs_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;

std::vector<std::string> globs(const LfsStatus& s) {
  std::vector<std::string> out;
  for (const auto& p : s.patterns) out.push_back(p.glob);
  return out;
}

TEST(LfsAttributes, TakesTheFirstTokenOfEveryLineThatSetsTheLfsFilter) {
  const std::string text =
      "*.psd filter=lfs diff=lfs merge=lfs -text\r\n"
      "# *.tif filter=lfs diff=lfs merge=lfs -text\n"
      "*.raw -filter\n"
      "*.zip filter=zip\n"
      "*.iso !filter\n"
      "   big.bin   filter=lfs\n"
      "filter=lfs\n"
      "\"*.q\" filter=lfs\n"
      "\n"
      "*.psd filter=lfs\n"
      "*.txt text";
  // Order and repeats survive: "*.psd" is set twice and appears twice. A line holding just
  // "filter=lfs" yields that text as its glob, since the first token is the pattern whatever it
  // looks like. A quoted pattern keeps its quotes.
  std::vector<std::string> got;
  for (const auto& p : detail::parse_attributes(text)) got.push_back(p.glob);
  EXPECT_EQ(got, (std::vector<std::string>{"*.psd", "big.bin", "filter=lfs", "\"*.q\"", "*.psd"}));
}

TEST(LfsDetect, ReadsTheTopLevelAttributesAndForgetsThemWhenTheFileGoes) {
  TempRepo repo;
  EXPECT_EQ(detect_lfs(repo.dir()), LfsStatus{});

  repo.write(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  repo.write("sub/.gitattributes", "*.psd filter=lfs\n");  // nested files are not read
  const LfsStatus found = detect_lfs(repo.dir());
  EXPECT_TRUE(found.has_lfs);
  EXPECT_EQ(globs(found), std::vector<std::string>{"*.bin"});

  repo.remove(".gitattributes");
  EXPECT_EQ(detect_lfs(repo.dir()), LfsStatus{});
}

TEST(LfsDetect, RereadsOnlyWhenTheModificationTimeChanges) {
  TempRepo repo;
  const fs::path file = repo.path() / ".gitattributes";
  repo.write(".gitattributes", "*.bin filter=lfs\n");
  struct stat before {};
  // Taken before the first detection, so these are the times of the content that gets cached.
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(globs(detect_lfs(repo.dir())), std::vector<std::string>{"*.bin"});

  // New content, old time: the cached answer stands.
  repo.write(".gitattributes", "*.iso filter=lfs\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(globs(detect_lfs(repo.dir())), std::vector<std::string>{"*.bin"});
  // The same repository under another path text has its own entry.
  EXPECT_EQ(globs(detect_lfs(repo.dir() + "/")), std::vector<std::string>{"*.iso"});

  struct timespec later[2] = {before.st_atim, before.st_mtim};
  // One nanosecond is enough to count as a change. The field must stay below 1000000000, so
  // 999999999 wraps to 0 and the next line carries one second.
  later[1].tv_nsec = (later[1].tv_nsec + 1) % 1000000000;
  if (later[1].tv_nsec == 0) ++later[1].tv_sec;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_EQ(globs(detect_lfs(repo.dir())), std::vector<std::string>{"*.iso"});
}

struct TrackCase {
  std::string pattern;
  std::string path;
  bool tracked;
};

// Every row is also put to git itself (check-attr), so the table cannot drift from the
// semantics of .gitattributes.
const TrackCase kTrackCases[] = {
    {"*.psd", "b.psd", true},
    {"*.psd", "a/b.psd", true},
    {"*.psd", ".psd", true},
    {"*.psd", "a/.psd", true},
    {"*.psd", "b.psd.bak", false},
    {"*.psd", "b.PSD", false},
    {"big.bin", "big.bin", true},
    {"big.bin", "x/big.bin", true},
    {"big.bin", "xbig.bin", false},
    {"/big.bin", "big.bin", true},
    {"/big.bin", "x/big.bin", false},
    {"assets/*.png", "assets/y.png", true},
    {"assets/*.png", "assets/x/y.png", false},
    {"assets/*.png", "x/assets/y.png", false},
    {"assets/*", "assets/y.bin", true},
    {"assets/*", "assets/x/y.bin", false},
    {"assets/**", "assets/x/y.bin", true},
    {"assets/**", "assetsx/y.bin", false},
    {"**/x", "x", true},
    {"**/x", "a/b/x", true},
    {"**/x", "a/xx", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "ab", false},
    {"data/", "data/f", false},
    {"data", "data/f", false},
    {"f?.bin", "f1.bin", true},
    {"f?.bin", "f12.bin", false},
    {"f[0-9].bin", "d/f7.bin", true},
    {"f[!0-9].bin", "f7.bin", false},
    {"d?x", "d/x", false},
    {"*", "any/thing", true},
    {"\\*.bin", "*.bin", true},
    {"\\*.bin", "a.bin", false},
    {"\"*.q\"", "dir/a.q", true},
    {"!*.bin", "a.bin", false},
};

TEST(LfsTracked, FollowsGitattributesPatternRulesAsGitDoes) {
  TempRepo repo;
  for (const auto& c : kTrackCases) {
    SCOPED_TRACE(c.pattern + " vs " + c.path);
    EXPECT_EQ(is_lfs_tracked(c.path, {LfsPattern{c.pattern}}), c.tracked);
    repo.write(".gitattributes", c.pattern + " filter=lfs\n");
    const std::string answer = repo.git({"check-attr", "filter", "--", c.path});
    // check-attr prints path, attribute and value, as in "b.psd: filter: lfs". An unmatched path
    // reports another value, so for a false row it is enough that the text differs.
    EXPECT_EQ(answer == c.path + ": filter: lfs", c.tracked) << "git says: " << answer;
  }
}

TEST(LfsTracked, JudgesARenameRowByItsNewPathAndTriesEveryPattern) {
  const std::vector<LfsPattern> psd = {{"*.psd"}};
  // The text after the arrow is the new name: this row is judged as y.txt and misses "*.psd",
  // though the old name would match.
  EXPECT_FALSE(is_lfs_tracked("b.psd \u2192 y.txt", psd));
  EXPECT_TRUE(is_lfs_tracked("y.txt \u2192 b.psd", psd));
  EXPECT_FALSE(is_lfs_tracked("b.psd", {}));
  EXPECT_TRUE(is_lfs_tracked("v/clip.mov", {{"*.psd"}, {"v/**"}}));
}

TEST(LfsVersion, ReadsTheVersionTokenAfterTheProgramName) {
  EXPECT_EQ(detail::parse_version("git-lfs/3.5.1 (GitHub; linux amd64; go 1.21.8)\n"), "3.5.1");
  EXPECT_EQ(detail::parse_version("  git-lfs/3.3.0\n"), "3.3.0");
  EXPECT_EQ(detail::parse_version("lfs/3.3.0"), std::nullopt);
  EXPECT_EQ(detail::parse_version("git-lfs/"), std::nullopt);
  EXPECT_EQ(detail::parse_version("git-lfs/ "), std::nullopt);
  EXPECT_EQ(detail::parse_version(""), std::nullopt);
}

TEST(LfsVersion, ProbesOnceAndReusesTheAnswerWhetherFoundOrNot) {
  std::atomic<int> probes{0};
  // Stands in for the real probe. It counts its calls through a reference to a local, so it has to
  // be taken out again before this test returns.
  detail::set_version_probe([&]() -> std::optional<std::string> {
    ++probes;
    return std::nullopt;
  });
  std::vector<std::thread> callers;
  // Eight callers compete for the first answer; with the call after the joins that makes nine
  // requests for one probe. The nullopt must be kept as an answer too, or it would look like an
  // empty cache and be probed again.
  for (int i = 0; i < 8; ++i) callers.emplace_back([] { EXPECT_EQ(is_lfs_installed(), std::nullopt); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(is_lfs_installed(), std::nullopt);
  EXPECT_EQ(probes.load(), 1);
  // An empty function brings back the real probe. The kept nullopt must go with it, or the check
  // below would still see it.
  detail::set_version_probe({});

  // The real extension is installed on this system.
  const auto version = is_lfs_installed();
  ASSERT_TRUE(version.has_value());
  EXPECT_NE(version->find('.'), std::string::npos) << *version;
}

TEST(LfsInfoParts, CountsListedFilesAndReadsTheSmudgeSetting) {
  LfsInfo info;
  // The mark after the hash decides: "*" counts as downloaded, "-" as missing, and "?" adds to the
  // total alone. The last line has no path and is not counted, which leaves 3 files, 1 downloaded
  // and 1 missing.
  detail::read_ls_files(
      "4859402c25 * assets/x.bin\n"
      "0123456789 - assets/y.bin\r\n"
      "0123456789 ? odd\n"
      "0123456789 -\n",
      info);
  EXPECT_EQ(info.total_tracked_files, 3u);
  EXPECT_EQ(info.downloaded_files, 1u);
  EXPECT_EQ(info.missing_files, std::vector<std::string>{"assets/y.bin"});

  struct Case { const char* value; bool enabled; };
  for (const Case c : {Case{"git-lfs smudge -- %f", true}, Case{"git-lfs smudge --skip -- %f", false},
                       Case{"cat", false}, Case{"", false}, Case{"  \n", false}}) {
    EXPECT_EQ(detail::smudge_enabled(c.value), c.enabled) << c.value;
  }
}

// A repository with one LFS file committed (10 bytes of content in the object store).
TempRepo lfs_repo() {
  TempRepo repo;
  // The filters must be set up and .gitattributes written before the commit, or a.bin would go in
  // as plain content with no LFS object.
  repo.git({"lfs", "install", "--local"});
  repo.write(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
  repo.write("a.bin", "hello lfs\n");
  repo.write("plain.txt", "text\n");
  repo.commit("init");
  return repo;
}

TEST(LfsInfo, ReportsTheLocalStateOfARepositoryAndItsLinkedWorktree) {
  TempRepo repo = lfs_repo();
  const LfsInfo main_info = get_lfs_info(repo.dir());
  EXPECT_EQ(main_info, (LfsInfo{{"*.bin"}, {}, 10, 1, 1, true}));
  EXPECT_TRUE(detect_stale_pointers(repo.dir()).empty());

  // A worktree checked out without smudging holds pointer files; its objects are the main
  // repository's, found through the common git directory.
  const std::string wt = (repo.path().parent_path() / (repo.path().filename().string() + "-wt")).string();
  // The -c settings hold for this one command, so the repository's own config still smudges and
  // the last field below stays true. Both are overridden because git prefers the process filter to
  // the smudge command when it is set.
  repo.git({"-c", "filter.lfs.smudge=git-lfs smudge --skip -- %f", "-c",
            "filter.lfs.process=git-lfs filter-process --skip", "worktree", "add", "-q", wt});
  const LfsInfo wt_info = get_lfs_info(wt);
  EXPECT_EQ(wt_info, (LfsInfo{{"*.bin"}, {"a.bin"}, 10, 1, 0, true}));
  EXPECT_EQ(detect_stale_pointers(wt), std::vector<std::string>{"a.bin"});
  repo.git({"worktree", "remove", "--force", wt});
}

TEST(LfsInfo, GivesEmptyAnswersForARepositoryWithoutLfs) {
  TempRepo repo;
  repo.commit("f.txt", "x\n");
  EXPECT_EQ(get_lfs_info(repo.dir()), LfsInfo{});
  EXPECT_EQ(get_lfs_info((repo.path() / "no-such-dir").string()), LfsInfo{});
}

TEST(LfsDirSize, SumsFilesBelowWithoutFollowingLinks) {
  TempRepo scratch;
  const fs::path root = scratch.path() / "store";
  fs::create_directories(root / "a" / "b");
  scratch.write("store/one", std::string(5, 'x'));
  scratch.write("store/a/b/two", std::string(7, 'y'));
  scratch.write("outside/big", std::string(1000, 'z'));
  fs::create_directory_symlink(scratch.path() / "outside", root / "link");
  // A link counts as its own size, the length of its target text, not the 1000 bytes behind it.
  // The expected sum is 5 + 7 plus that length.
  const auto link_size = fs::read_symlink(root / "link").string().size();
  EXPECT_EQ(dir_size(root), 12u + link_size);
  // The root itself has to be a real directory: a file, a link to a directory and a missing path
  // give 0.
  EXPECT_EQ(dir_size(root / "one"), 0u);
  EXPECT_EQ(dir_size(root / "link"), 0u);
  EXPECT_EQ(dir_size(root / "missing"), 0u);
}

}  // namespace lfs_test
}  // namespace
}  // namespace korvane::lfs
