/*
 * Checks how changes on two branches are compared and graded, from the text of a diff up to the
 * verdict on a branch pair. Parsing turns hunk headers into start and count on the new side,
 * classify_file compares the hunks of one file and yields ranges plus an OverlapType, and
 * scan_branch_pair reports the shared files with a severity. The pair tests run on real
 * repositories in which branches a and b both start from main.
 */
#include "core/branches/radar.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace korvane::radar {

void PrintTo(const HunkRange& h, std::ostream* os) { *os << "+" << h.start << "," << h.count; }
void PrintTo(const OverlapRange& r, std::ostream* os) {
  *os << to_string(r.kind) << " " << r.start_line << ".." << r.end_line;
}

namespace {
namespace radar_test {

using korvane::testing::TempRepo;
using Hunks = std::vector<HunkRange>;
using Ranges = std::vector<OverlapRange>;
constexpr auto D = RangeKind::Direct;
constexpr auto J = RangeKind::Adjacent;

TEST(RadarClassify, RangesAndTypesFollowTheDistanceOfTheHunks) {
  struct Case {
    const char* name;
    Hunks a;
    Hunks b;
    Ranges ranges;
    OverlapType type;
  };
  const std::vector<Case> cases = {
      {"overlap of one line", {{5, 3}}, {{8, 2}}, {{8, 8, D}}, OverlapType::SameBlock},
      {"gap of 3 is adjacent", {{5, 3}}, {{11, 2}}, {{5, 13, J}}, OverlapType::SameSection},
      {"gap of 4 is apart", {{5, 3}}, {{12, 1}}, {}, OverlapType::DifferentSections},
      {"pure deletion at the start of a change", {{10, 0}}, {{10, 3}}, {{10, 10, D}},
       OverlapType::SameBlock},
      {"one direct and two adjacent",
       {{10, 1}},
       {{8, 1}, {10, 1}, {12, 1}},
       {{8, 11, J}, {10, 11, D}, {10, 13, J}},
       OverlapType::Function},
      {"three adjacent without a direct one",
       {{10, 1}},
       {{7, 1}, {13, 1}, {14, 1}},
       {{7, 11, J}, {10, 14, J}, {10, 15, J}},
       OverlapType::SameSection},
      {"no hunk on one side", {}, {{1, 4}}, {}, OverlapType::Additions},
      {"huge line numbers do not wrap", {{9'000'000'000'000'000'000ull, 1}}, {{1, 1}}, {},
       OverlapType::DifferentSections},
  };
  for (const auto& c : cases) {
    const FileOverlap f = classify_file("f.txt", c.a, c.b);
    EXPECT_EQ(f.ranges, c.ranges) << c.name;
    EXPECT_EQ(f.overlap_type, c.type) << c.name;
    EXPECT_EQ(f.hunks_a, c.a.size()) << c.name;
    EXPECT_EQ(f.hunks_b, c.b.size()) << c.name;
  }
}

TEST(RadarParse, HunkHeadersReadTheNewSide) {
  // A missing count means 1, and so does one that is not a number; an unreadable start becomes 0.
  // A line is rejected if it has no + part or does not begin with @@, so an added line whose text
  // looks like a header is not taken for one.
  const std::vector<std::pair<std::string, std::optional<HunkRange>>> cases = {
      {"@@ -1,2 +3,4 @@ int main()", HunkRange{3, 4}},
      {"@@ -4 +4 @@", HunkRange{4, 1}},
      {"@@ -10 +9,0 @@", HunkRange{9, 0}},
      {"@@ -1 +x,2 @@", HunkRange{0, 2}},
      {"@@ -1 +5,y @@", HunkRange{5, 1}},
      {"@@ -1 -5 @@", std::nullopt},
      {"@@", std::nullopt},
      {"+@@ -1 +2 @@", std::nullopt},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(parse_hunk_header(line), want) << line;
}

TEST(RadarParse, QuotedPathsComeBackAsTheirBytes) {
  EXPECT_EQ(unquote_path("\"tab\\there\""), "tab\there");
  EXPECT_EQ(unquote_path("\"q\\\"uote\\\\back\""), "q\"uote\\back");
  EXPECT_EQ(unquote_path("\"line\\nfeed\""), "line\nfeed");
  // Git writes non-ASCII bytes as three octal digits: 303 is 0xC3 and 274 is 0xBC. They have to
  // come back as two raw bytes, which together form one UTF-8 character.
  EXPECT_EQ(unquote_path("\"\\303\\274.txt\""), "\xc3\xbc.txt");
  EXPECT_EQ(unquote_path("plain name"), "plain name");
}

// Content lines that look like headers must stay content: with zero context an added
// line "++ b/x" is printed as "+++ b/x".
TEST(RadarParse, OnePatchOfSeveralFilesKeepsEachFilesHunks) {
  // A hunk header says how many lines belong to it. "@@ -2 +2 @@" announces one removed and one
  // added line, so "+++ b/evil.txt" is that added line and not a new file; "+10,2" likewise covers
  // "+@@ -1 +1 @@" and "+x". Git puts a tab after a header path that contains a space, and the tab
  // is not part of the name.
  const std::string patch =
      "diff --git a/one.txt b/one.txt\n"
      "index 1..2 100644\n"
      "--- a/one.txt\n"
      "+++ b/one.txt\n"
      "@@ -2 +2 @@\n"
      "-old\n"
      "+++ b/evil.txt\n"
      "@@ -9,0 +10,2 @@ tail\n"
      "+@@ -1 +1 @@\n"
      "+x\n"
      "diff --git a/gone.txt b/gone.txt\n"
      "deleted file mode 100644\n"
      "--- a/gone.txt\n"
      "+++ /dev/null\n"
      "@@ -1,3 +0,0 @@\n"
      "-a\n-b\n-c\n"
      "diff --git \"a/t\\tb\" \"b/t\\tb\"\n"
      "--- \"a/t\\tb\"\n"
      "+++ \"b/t\\tb\"\n"
      "@@ -1 +1 @@\n"
      "-a\n+b\n"
      "diff --git a/sp ace b/sp ace\n"
      "--- a/sp ace\t\n"
      "+++ b/sp ace\t\n"
      "@@ -3 +3 @@\n"
      "-a\n+b\n"
      "diff --git a/bin.dat b/bin.dat\n"
      "Binary files a/bin.dat and b/bin.dat differ\n";
  // gone.txt cannot take its name from the new side, which is /dev/null, and bin.dat has no entry
  // because it has no hunks.
  const std::map<std::string, Hunks> want = {
      {"one.txt", {{2, 1}, {10, 2}}},
      {"gone.txt", {{0, 0}}},
      {"t\tb", {{1, 1}}},
      {"sp ace", {{3, 1}}},
  };
  EXPECT_EQ(parse_zero_context_diff(patch), want);
}

TEST(RadarParse, ShortStatPiecesSetTheirCounts) {
  const auto s = parse_shortstat(" 1 file changed, 2 insertions(+)");
  EXPECT_EQ(s.modified, 1u);
  EXPECT_EQ(s.added, 2u);
  EXPECT_EQ(s.removed, 0u);
  const auto t = parse_shortstat("3 files changed, 10 insertions(+), 4 deletions(-)");
  EXPECT_EQ(t.modified, 3u);
  EXPECT_EQ(t.added, 10u);
  EXPECT_EQ(t.removed, 4u);
  const auto e = parse_shortstat("");
  EXPECT_EQ(e.modified + e.added + e.removed, 0u);
}

// Changed lines swap their word but keep their number and place, so line numbers stay equal on
// both branches. The mark matters when both sides change the same line: x9 against y9 differs, x9
// against x9 would be identical text.
std::string numbered(int n, const std::set<int>& changed = {}, const std::string& mark = "x") {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    s += (changed.count(i) ? mark : "line") + std::to_string(i) + "\n";
  }
  return s;
}

// main holds `files`; branch a and branch b each rewrite them as given (absent: untouched).
TempRepo two_sides(const std::map<std::string, std::string>& base,
                   const std::map<std::string, std::string>& a,
                   const std::map<std::string, std::string>& b) {
  TempRepo repo;
  for (const auto& [p, c] : base) repo.write(p, c);
  repo.commit("base");
  // Both branches fork from main, and main is checked out again after each round, so b does not
  // contain the work of a and each is one commit ahead.
  for (const auto& [name, side] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
    repo.branch(name, "main");
    repo.checkout(name);
    for (const auto& [p, c] : *side) repo.write(p, c);
    repo.commit(std::string("work on ") + name);
    repo.checkout("main");
  }
  return repo;
}

// Points into r.files, so r must outlive the pointer; null when the path is not among the shared
// files.
const FileOverlap* find(const PairResult& r, const std::string& path) {
  for (const auto& f : r.files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

// Paths git would quote (tab, quote, newline, non-UTF-8 bytes) are found on both sides and
// their hunks read: they must not turn into "additions" with no ranges.
TEST(RadarPair, FilesWithUnusualNamesAreComparedByTheirRealPath) {
  const std::vector<std::string> names = {"plain.txt", "tab\tname.txt", "quo\"te.txt",
                                          "new\nline.txt", "\xff\xfe-bytes.txt", "sp ace.txt",
                                          "-dash.txt", "\xc3\xbc.txt"};
  std::map<std::string, std::string> base, a, b;
  for (const auto& n : names) {
    base[n] = numbered(20);
    // The hunks become {5, 3} and {8, 2}. No line is changed on both sides, yet changes that touch
    // count as direct, which gives the range 8..8 expected below.
    a[n] = numbered(20, {5, 6, 7});
    b[n] = numbered(20, {8, 9}, "y");
  }
  a["only-a.txt"] = "a\n";
  TempRepo repo = two_sides(base, a, b);
  auto r = scan_branch_pair(repo.dir(), "a", "b");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->severity, "high");
  EXPECT_EQ(r->overlap_count, names.size());
  EXPECT_EQ(r->function_collisions, names.size());
  EXPECT_EQ(r->files_changed_a, names.size() + 1);
  EXPECT_EQ(r->files_changed_b, names.size());
  for (const auto& n : names) {
    const FileOverlap* f = find(*r, n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(f->overlap_type, OverlapType::SameBlock) << n;
    EXPECT_EQ(f->ranges, (Ranges{{8, 8, D}})) << n;
  }
}

TEST(RadarPair, SeverityFollowsTheWorstSharedFile) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> a;
    std::map<std::string, std::string> b;
    std::string severity;
    std::vector<OverlapType> types;  // in result order
  };
  const std::string f = "f.txt", g = "g.txt";
  const std::vector<Case> cases = {
      {"nothing shared", {{f, numbered(20, {1})}}, {{g, numbered(20, {1})}}, "clean", {}},
      {"one file far apart", {{f, numbered(20, {2})}}, {{f, numbered(20, {15})}}, "low",
       {OverlapType::DifferentSections}},
      {"two files far apart",
       {{f, numbered(20, {2})}, {g, numbered(20, {2})}},
       {{f, numbered(20, {15})}, {g, numbered(20, {15})}},
       "medium",
       {OverlapType::DifferentSections, OverlapType::DifferentSections}},
      {"one file close by", {{f, numbered(20, {5})}}, {{f, numbered(20, {7})}}, "medium",
       {OverlapType::SameSection}},
      {"same lines beat the rest, highest score first",
       {{f, numbered(20, {2})}, {g, numbered(20, {9})}},
       {{f, numbered(20, {15})}, {g, numbered(20, {9}, "y")}},
       "high",
       {OverlapType::SameBlock, OverlapType::DifferentSections}},
      {"binary on both sides", {{f, std::string("\0a", 2)}}, {{f, std::string("\0b", 2)}},
       "low", {OverlapType::Additions}},
  };
  for (const auto& c : cases) {
    TempRepo repo = two_sides({{f, numbered(20)}, {g, numbered(20)}}, c.a, c.b);
    auto r = scan_branch_pair(repo.dir(), "a", "b");
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->severity, c.severity) << c.name;
    std::vector<OverlapType> types;
    for (const auto& file : r->files) types.push_back(file.overlap_type);
    EXPECT_EQ(types, c.types) << c.name;
    EXPECT_EQ(r->overlap_count, c.types.size()) << c.name;
    EXPECT_EQ(r->meta.commit_count, 1u) << c.name;
  }
}

TEST(RadarPair, BranchFactsAndFailures) {
  TempRepo repo =
      two_sides({{"f.txt", numbered(5)}}, {{"f.txt", numbered(5, {1})}}, {{"g.txt", "g\n"}});
  repo.checkout("b");
  repo.write("f.txt", numbered(5, {2}));
  // The author name contains | so that splitting git's output at that character would cut it
  // short. This is the second commit on b, hence the commit_count of 2.
  repo.git({"commit", "-qam", "by a piped name", "--author=Ann|Lee <ann@example.com>"});
  repo.checkout("main");
  auto r = scan_branch_pair(repo.dir(), "a", "b");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->meta.author, "Ann|Lee");
  EXPECT_NE(r->meta.date, "unknown");
  EXPECT_EQ(r->meta.commit_count, 2u);
  EXPECT_EQ(r->branch, "b");

  auto same = scan_branch_pair(repo.dir(), "a", "a");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->severity, "clean");
  EXPECT_EQ(same->files_changed_b, 0u);

  // An orphan branch starts without a parent, so it shares no commit with a. That case has its own
  // message, while an unknown name comes back as a git failure.
  repo.git({"checkout", "-q", "--orphan", "lonely"});
  repo.commit("other.txt", "x\n");
  auto unrelated = scan_branch_pair(repo.dir(), "a", "lonely");
  ASSERT_FALSE(unrelated);
  EXPECT_EQ(unrelated.error().message(), "No common ancestor");

  auto unknown = scan_branch_pair(repo.dir(), "a", "no-such-branch");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find("git failed"), std::string::npos);
}

}  // namespace radar_test
}  // namespace
}  // namespace korvane::radar
