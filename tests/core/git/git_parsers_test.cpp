/*
 * Checks the parsers for git's machine-readable output, such as logs, numstat, refs, blame and
 * index listings, and the test for a missing identity. Most parsers get two kinds of test. One
 * feeds hand-made text, mostly assembled by rec(), ref_rec() or z(), with broken records among the
 * good ones; the other runs git in a ScratchRepo and parses what it prints, which proves that
 * formats and parsers agree. ScratchRepo sets no author or date, so the expected Ada Tester and
 * 1704164645 have to come from the environment the tests run in.
 */
#include "core/git/git_parsers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli_parse {
namespace {
namespace git_parsers_test {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Records are built from pieces rather than with escapes inside one literal: "\0" or
// "\x1f" directly before a digit or a hex letter would silently become another byte.
std::string rec(std::initializer_list<std::string_view> fields) {
  std::string out;
  bool first = true;
  for (std::string_view f : fields) {
    // The separator goes before each field but the first, so N fields give N - 1 separators and an
    // empty last field still shows: rec({"a", ""}) is a, 0x1f, NUL.
    if (!first) out.push_back('\x1f');
    out.append(f);
    first = false;
  }
  out.push_back('\0');
  return out;
}

// NUL-terminated entries, as status -z and numstat -z print them.
std::string z(std::initializer_list<std::string_view> entries) {
  // The entries are views, often of temporaries such as "100644 " + kHashA that die at the end of
  // the caller's statement, so their bytes are copied out here.
  std::string out;
  for (std::string_view e : entries) {
    out.append(e);
    out.push_back('\0');
  }
  return out;
}

// for-each-ref puts a line feed after each formatted record, the NUL included.
std::string ref_rec(std::initializer_list<std::string_view> fields) {
  return rec(fields) + "\n";
}

const std::string kHashA(40, 'a');
const std::string kHashB(40, 'b');
const std::string kHashC(40, 'c');

// ---- A scratch repository driven through the real git, to prove the formats ----

std::string sh_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single-quoted shell string cannot hold a single quote, so the string is closed, an
      // escaped quote added and the string opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Owns a unique directory root_ with the repository one level below it in dir_. A test can thus
// place a clone beside the repository, and the destructor removes both.
class ScratchRepo {
 public:
  explicit ScratchRepo(const std::string& name = "repo") {
    std::string tmpl = (fs::temp_directory_path() / "korvane-parse-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of the
    // std::string.
    if (!mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    dir_ = root_ / name;
    fs::create_directories(dir_);
    // The branch is named outright, since the default depends on the user's git configuration and
    // the tests expect main.
    sh("git init -q -b main");
  }
  ~ScratchRepo() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(root_, ec);
  }
  ScratchRepo(const ScratchRepo&) = delete;
  ScratchRepo& operator=(const ScratchRepo&) = delete;

  const fs::path& dir() const { return dir_; }
  const fs::path& root() const { return root_; }

  // Runs a shell command in the repository; its standard output, NULs included.
  std::string sh(const std::string& command, const fs::path& cwd = {}) {
    const fs::path where = cwd.empty() ? dir_ : cwd;
    const std::string full = "cd " + sh_quote(where.string()) + " && " + command;
    FILE* p = popen(full.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A non-zero exit status fails the test, so a command that is meant to fail has to hide it, as
    // the merge further down does with || true.
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << "command failed: " << command;
    return out;
  }

  void write(const std::string& path, const std::string& content) {
    std::ofstream(dir_ / path, std::ios::binary) << content;
  }

  void commit_all(const std::string& message, const std::string& env = {}) {
    // The text in env stands before git commit as shell assignments and holds for that one
    // command. It is not quoted here, so callers quote their own values.
    sh("git add -A && " + env + " git commit -q -m " + sh_quote(message));
  }

 private:
  fs::path root_;
  fs::path dir_;
};

// ---------------------------------------------------------------------------------------

TEST(ParseLog, PipeInSubjectShiftsNoFieldAndRefLabelsAreSplitAndTrimmed) {
  const std::string text =
      rec({kHashA, "aaaaaaa", "fix a|b | c", "Zoë Doe", "zoe@example.com", "1700000000",
           "Com Mitter", kHashB + " " + kHashC, "HEAD -> main, origin/main, tag: v1.0"});
  // Nine fields in a fixed order, the last two being lists: parents split at spaces, ref labels at
  // commas. Splitting the labels at spaces would tear HEAD -> main apart.
  const auto commits = parse_log_output(text);
  ASSERT_EQ(commits.size(), 1u);
  const CommitInfo& c = commits[0];
  EXPECT_EQ(c.hash, kHashA);
  EXPECT_EQ(c.short_hash, "aaaaaaa");
  EXPECT_EQ(c.subject, "fix a|b | c");
  EXPECT_EQ(c.author_name, "Zoë Doe");
  EXPECT_EQ(c.author_email, "zoe@example.com");
  EXPECT_EQ(c.author_time, 1700000000);
  EXPECT_EQ(c.committer_name, "Com Mitter");
  EXPECT_EQ(c.parents, (std::vector<std::string>{kHashB, kHashC}));
  EXPECT_EQ(c.refs, (std::vector<std::string>{"HEAD -> main", "origin/main", "tag: v1.0"}));
}

TEST(ParseLog, ReadsShortAndOddRecordsAsTheyFall) {
  // Root commit, no decorations field at all, a 7-field record, empty and negative times,
  // and a subject that is not valid UTF-8.
  const std::string text =
      rec({kHashA, "a1", "root", "N", "e", "", "C", "", ""}) +
      rec({kHashB, "b1", "eight fields", "N", "e", "-86400", "C", kHashA}) +
      rec({kHashC, "c1", "seven fields", "N", "e", "1", "C"}) +
      rec({kHashC, "c2", "caf\xe9", "N", "e", "12x", "C", kHashA, " , HEAD, , "});
  const auto commits = parse_log_output(text);
  // Four records go in and three come out. Eight fields are enough, as the labels may be absent,
  // but the record with seven is dropped whole.
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_EQ(commits[0].short_hash, "a1");
  EXPECT_TRUE(commits[0].parents.empty());
  EXPECT_TRUE(commits[0].refs.empty());
  // An empty time reads as 0, and so does 12x below, which is not cut down to 12.
  EXPECT_EQ(commits[0].author_time, 0);
  EXPECT_EQ(commits[1].short_hash, "b1");
  EXPECT_EQ(commits[1].author_time, -86400);
  EXPECT_EQ(commits[1].parents, std::vector<std::string>{kHashA});
  EXPECT_TRUE(commits[1].refs.empty());
  EXPECT_EQ(commits[2].short_hash, "c2");
  // A lone 0xE9 is not valid UTF-8 and is replaced by U+FFFD, whose three bytes are EF BF BD.
  EXPECT_EQ(commits[2].subject, "caf\xEF\xBF\xBD");
  EXPECT_EQ(commits[2].author_time, 0);
  // The label list " , HEAD, , " has four pieces; after trimming, three are empty and are dropped.
  EXPECT_EQ(commits[2].refs, std::vector<std::string>{"HEAD"});
  EXPECT_TRUE(parse_log_output("").empty());
}

TEST(ParseLog, ReadsTheRealGitOutputOfItsFormat) {
  ScratchRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first | with pipe");
  repo.write("a.txt", "b\n");
  repo.commit_all("second");
  repo.sh("git tag v1 && git branch side HEAD~1");
  const auto commits = parse_log_output(repo.sh("git log -z " + sh_quote(kLogFormat)));
  ASSERT_EQ(commits.size(), 2u);
  const std::string head = repo.sh("git rev-parse HEAD").substr(0, 40);
  const std::string first = repo.sh("git rev-parse HEAD~1").substr(0, 40);
  EXPECT_EQ(commits[0].hash, head);
  EXPECT_EQ(commits[0].subject, "second");
  EXPECT_EQ(commits[0].author_name, "Ada Tester");
  EXPECT_EQ(commits[0].author_email, "ada@example.com");
  EXPECT_EQ(commits[0].author_time, 1704164645);
  EXPECT_EQ(commits[0].committer_name, "Ada Tester");
  EXPECT_EQ(commits[0].parents, std::vector<std::string>{first});
  EXPECT_EQ(commits[0].refs, (std::vector<std::string>{"HEAD -> main", "tag: v1"}));
  EXPECT_EQ(commits[1].hash, first);
  EXPECT_EQ(commits[1].subject, "first | with pipe");
  EXPECT_TRUE(commits[1].parents.empty());
  EXPECT_EQ(commits[1].refs, std::vector<std::string>{"side"});
}

// ---------------------------------------------------------------------------------------

TEST(ParseNumstat, ReadsCountsBinaryRenamesAndRawPaths) {
  const std::string text = z({"12\t3\tsrc/main.rs", "-\t-\tlogo.png", "0\t0\t", "src/a.rs",
                              "src/{b}.rs", "1\t0\tcaf\xc3\xa9 \xff.txt", "4\tx\ta\tb => c.txt"});
  const auto files = parse_numstat(text);
  // Seven entries give five files. An entry whose path is empty, like the third, is a rename and
  // takes the next two entries as its old and new path.
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0].path, "src/main.rs");
  EXPECT_EQ(files[0].additions, 12u);
  EXPECT_EQ(files[0].deletions, 3u);
  EXPECT_FALSE(files[0].binary);
  EXPECT_FALSE(files[0].old_path);

  EXPECT_EQ(files[1].path, "logo.png");
  EXPECT_TRUE(files[1].binary);
  EXPECT_EQ(files[1].additions, 0u);
  EXPECT_EQ(files[1].deletions, 0u);

  // The braces belong to the file name; they are not the {old => new} short form git uses for
  // renames without -z.
  EXPECT_EQ(files[2].path, "src/{b}.rs");
  EXPECT_EQ(files[2].old_path, "src/a.rs");

  EXPECT_EQ(files[3].path, "caf\xc3\xa9 \xff.txt");  // bytes kept, not repaired

  EXPECT_EQ(files[4].path, "a\tb => c.txt");  // a tab and an arrow inside a plain path
  EXPECT_EQ(files[4].additions, 4u);
  EXPECT_EQ(files[4].deletions, 0u);
}

TEST(ParseNumstat, SkipsShortEntriesAndATruncatedRename) {
  EXPECT_TRUE(parse_numstat("").empty());
  const auto files = parse_numstat(z({"3\tonly-two", "1\t1\tkept", "2\t2\t", "old-only"}));
  // The first entry has one tab too few. The last announces a rename but just one path follows, so
  // nothing is made of it. The entry between them must still come through.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "kept");
}

TEST(ParseNumstat, ReadsTheRealGitOutputForRenamesAndBinaries) {
  ScratchRepo repo;
  repo.write("old name.txt", "one\ntwo\nthree\nfour\nfive\n");
  repo.write("blob.bin", "\x01\x02"s + std::string(1, '\0') + "x"s);
  repo.commit_all("base");
  repo.sh("git mv 'old name.txt' 'new -> caf\xc3\xa9.txt'");
  // Five of the six lines are unchanged, so -M still pairs the file with its old name, with one
  // line added and none deleted.
  repo.write("new -> caf\xc3\xa9.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
  repo.write("blob.bin", "\x03"s + std::string(1, '\0') + "y"s);
  // git mv staged the rename alone; both later writes are in the work tree until this, and diff
  // --cached looks at the index.
  repo.sh("git add -A");
  const auto files = parse_numstat(repo.sh("git diff --cached --numstat -z -M -C"));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "blob.bin");
  EXPECT_TRUE(files[0].binary);
  EXPECT_EQ(files[1].path, "new -> caf\xc3\xa9.txt");
  EXPECT_EQ(files[1].old_path, "old name.txt");
  EXPECT_EQ(files[1].additions, 1u);
  EXPECT_EQ(files[1].deletions, 0u);
}

// ---------------------------------------------------------------------------------------

TEST(ParseBranches, ReadsTrackingNamespacesAndTheCurrentBranch) {
  const std::string text =
      ref_rec({"refs/heads/main", "main", "1111111", "origin/main", "[ahead 3, behind 12]"}) +
      ref_rec({"refs/heads/feature/x", "feature/x", "2222222", "origin/feature/x",
               "[behind 4]"}) +
      ref_rec({"refs/heads/gone", "gone", "3333333", "origin/gone", "[gone]"}) +
      ref_rec({"refs/heads/ahead", "ahead", "4444444", "origin/ahead", "[ahead 7]"}) +
      ref_rec({"refs/heads/local|bar", "local|bar", "5555555", "", ""}) +
      ref_rec({"refs/remotes/origin/HEAD", "origin/HEAD", "1111111", "", ""}) +
      ref_rec({"refs/remotes/origin/main", "origin/main", "1111111"}) +
      ref_rec({"refs/heads/short", "short"});
  const auto branches = parse_branches(text, "feature/x");
  // Eight records give seven branches: two fields are too few, while a record of three is kept
  // without upstream or counts. The loop below indexes expected by the same position, so the size
  // must be settled first.
  ASSERT_EQ(branches.size(), 7u);

  struct Expect {
    std::string name;
    std::optional<std::string> upstream;
    std::uint32_t ahead, behind;
    bool remote, current;
  };
  // [gone] keeps the upstream name with both counts at 0, whereas an empty upstream field becomes
  // std::nullopt. The remote rows are those under refs/remotes/, and feature/x is current because
  // its name was passed in.
  const Expect expected[] = {
      {"main", "origin/main", 3, 12, false, false},
      {"feature/x", "origin/feature/x", 0, 4, false, true},
      {"gone", "origin/gone", 0, 0, false, false},
      {"ahead", "origin/ahead", 7, 0, false, false},
      {"local|bar", std::nullopt, 0, 0, false, false},
      {"origin/HEAD", std::nullopt, 0, 0, true, false},
      {"origin/main", std::nullopt, 0, 0, true, false},
  };
  for (std::size_t i = 0; i < branches.size(); ++i) {
    const BranchInfo& b = branches[i];
    const Expect& e = expected[i];
    EXPECT_EQ(b.name, e.name);
    EXPECT_EQ(b.upstream, e.upstream) << e.name;
    EXPECT_EQ(b.ahead, e.ahead) << e.name;
    EXPECT_EQ(b.behind, e.behind) << e.name;
    EXPECT_EQ(b.is_remote, e.remote) << e.name;
    EXPECT_EQ(b.is_current, e.current) << e.name;
  }
  EXPECT_EQ(branches[4].short_id, "5555555");
  EXPECT_TRUE(parse_branches("", "main").empty());
}

TEST(ParseBranches, ReadsTheRealGitOutputWithAnUpstream) {
  ScratchRepo origin("origin");
  origin.write("f.txt", "1\n");
  origin.commit_all("one");
  // Run in root(), so the clone becomes a neighbour of the repository. The directory name origin
  // given to the constructor is the path being cloned.
  origin.sh("git clone -q origin clone", origin.root());
  const fs::path clone = origin.root() / "clone";
  // The clone gains a commit that origin lacks, and origin then gains one that the clone lacks.
  // Once the fetch has moved origin/main, feature/x is 1 ahead and 1 behind.
  origin.sh("git checkout -q -b feature/x && echo 2 > f.txt && git commit -qam two", clone);
  origin.sh("git branch -q -u origin/main", clone);
  origin.write("f.txt", "3\n");
  origin.commit_all("three");
  origin.sh("git fetch -q", clone);

  const std::string text =
      origin.sh("git for-each-ref " + sh_quote(kBranchFormat) + " refs/heads/ refs/remotes/",
                clone);
  const auto branches = parse_branches(text, "feature/x");
  ASSERT_EQ(branches.size(), 4u);
  EXPECT_EQ(branches[0].name, "feature/x");
  EXPECT_FALSE(branches[0].is_remote);
  EXPECT_TRUE(branches[0].is_current);
  EXPECT_EQ(branches[0].upstream, "origin/main");
  EXPECT_EQ(branches[0].ahead, 1u);
  EXPECT_EQ(branches[0].behind, 1u);
  EXPECT_EQ(branches[0].short_id.size(), 7u);
  EXPECT_EQ(branches[1].name, "main");
  // The local main has not moved since the clone, so it trails the fetched origin/main by one.
  EXPECT_EQ(branches[1].behind, 1u);
  EXPECT_FALSE(branches[1].is_current);
  // The symbolic remote HEAD is listed as git lists it.
  EXPECT_EQ(branches[2].name, "origin/HEAD");
  EXPECT_TRUE(branches[2].is_remote);
  EXPECT_EQ(branches[3].name, "origin/main");
  EXPECT_TRUE(branches[3].is_remote);
  EXPECT_FALSE(branches[3].upstream);
}

// ---------------------------------------------------------------------------------------

TEST(ParseTags, ReadsAnnotatedLightweightAndNameOnlyTags) {
  const std::string text =
      ref_rec({"v2.0", "aaaaaaa", "bbbbbbb", "tag", "Release | two", "Tag Ger", "1700000000"}) +
      ref_rec({"v1.0", "ccccccc", "", "commit", "", "", ""}) + ref_rec({"bare"}) +
      ref_rec({"v0.1", "ddddddd", "", "commit", "", "", "soon"});
  const auto tags = parse_tags(text);
  // Unlike log and branch records, a tag record with nothing but a name is kept.
  ASSERT_EQ(tags.size(), 4u);

  EXPECT_EQ(tags[0].name, "v2.0");
  // An annotated tag is an object of its own that points at the commit, so the two ids differ. A
  // lightweight tag has no second id in its record, and target_id falls back to the first.
  EXPECT_EQ(tags[0].object_id, "aaaaaaa");
  EXPECT_EQ(tags[0].target_id, "bbbbbbb");
  EXPECT_TRUE(tags[0].annotated);
  EXPECT_EQ(tags[0].message, "Release | two");
  EXPECT_EQ(tags[0].tagger, "Tag Ger");
  EXPECT_EQ(tags[0].tagger_time, 1700000000);

  EXPECT_EQ(tags[1].object_id, "ccccccc");
  EXPECT_EQ(tags[1].target_id, "ccccccc");
  EXPECT_FALSE(tags[1].annotated);
  EXPECT_FALSE(tags[1].message);
  EXPECT_FALSE(tags[1].tagger);
  EXPECT_FALSE(tags[1].tagger_time);

  EXPECT_EQ(tags[2].name, "bare");
  EXPECT_EQ(tags[2].object_id, "");
  EXPECT_EQ(tags[2].target_id, "");
  EXPECT_FALSE(tags[2].annotated);
  EXPECT_FALSE(tags[2].message);
  EXPECT_FALSE(tags[2].tagger_time);

  EXPECT_FALSE(tags[3].tagger_time);  // unreadable time is absent, not 0
  for (const TagInfo& t : tags) {
    // A listing of refs says nothing about the remote, so each tag comes out as local and not
    // pushed.
    EXPECT_TRUE(t.local);
    EXPECT_FALSE(t.pushed);
  }
}

TEST(ParseTags, ReadsTheRealGitOutputOfItsFormat) {
  ScratchRepo repo;
  repo.write("f.txt", "1\n");
  repo.commit_all("base");
  // Two -m options make two paragraphs, and the message expected below is the first alone. With
  // -v:refname the highest version comes first, 10 above 2; a plain descending text sort would put
  // v1.2 on top.
  repo.sh("git tag v1.2 && git tag -a v1.10 -m 'Ten | release' -m 'body'");
  const std::string commit = repo.sh("git rev-parse --short HEAD").substr(0, 7);
  const std::string tag_object = repo.sh("git rev-parse --short v1.10").substr(0, 7);
  const auto tags = parse_tags(
      repo.sh("git for-each-ref --sort=-v:refname " + sh_quote(kTagFormat) + " refs/tags/"));
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "v1.10");
  EXPECT_TRUE(tags[0].annotated);
  EXPECT_EQ(tags[0].object_id, tag_object);
  EXPECT_EQ(tags[0].target_id, commit);
  EXPECT_EQ(tags[0].message, "Ten | release");
  EXPECT_EQ(tags[0].tagger, "Ada Tester");
  EXPECT_EQ(tags[0].tagger_time, 1704164645);
  EXPECT_EQ(tags[1].name, "v1.2");
  EXPECT_FALSE(tags[1].annotated);
  EXPECT_EQ(tags[1].object_id, commit);
  EXPECT_EQ(tags[1].target_id, commit);
  EXPECT_FALSE(tags[1].tagger);
  EXPECT_FALSE(tags[1].tagger_time);
}

// ---------------------------------------------------------------------------------------

TEST(ParseBlame, RemembersEachCommitsAuthorAcrossItsLaterGroups) {
  // A header line starts with the hash, the old line number and the new one. The author lines come
  // with a commit's first group alone, so the third group has to get Alice and her time from the
  // first. The previous line also holds a full hash and must not be taken for a header.
  const std::string text =
      kHashA + " 1 1 1\n"
      "author Alice\n"
      "author-mail <alice@example.com>\n"
      "author-time 1600000000\n"
      "author-tz +0000\n"
      "summary first\n"
      "filename f.txt\n"
      "\tline one\n" +
      kHashB + " 2 2 1\n"
      "author Bob\n"
      "author-time 1700000000\n"
      "previous " + kHashA + " f.txt\n"
      "filename f.txt\n"
      "\t\tindented two\n" +
      kHashA + " 3 3\n"
      "filename f.txt\n"
      "\tline three  \n";
  const auto lines = parse_blame(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (BlameLine{kHashA, "Alice", "line one", 1600000000, 1}));
  // One tab marks a content line and is removed; the second belongs to the file.
  EXPECT_EQ(lines[1], (BlameLine{kHashB, "Bob", "\tindented two", 1700000000, 2}));
  EXPECT_EQ(lines[2], (BlameLine{kHashA, "Alice", "line three  ", 1600000000, 3}));
}

TEST(ParseBlame, ReadsTheRealGitPorcelain) {
  ScratchRepo repo;
  repo.write("f.txt", "one\ntwo\nthree\n");
  repo.commit_all("a", "GIT_AUTHOR_NAME='Alice A' GIT_AUTHOR_DATE='2023-01-01T00:00:00Z'");
  repo.write("f.txt", "one\nTWO\nthree\n");
  repo.commit_all("b", "GIT_AUTHOR_NAME='Bob B' GIT_AUTHOR_DATE='2023-06-01T00:00:00Z'");
  const auto lines = parse_blame(repo.sh("git blame --date=short -p -- f.txt"));
  ASSERT_EQ(lines.size(), 3u);
  const std::string names[] = {"Alice A", "Bob B", "Alice A"};
  const std::int64_t times[] = {1672531200, 1685577600, 1672531200};
  const std::string contents[] = {"one", "TWO", "three"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].author, names[i]);
    EXPECT_EQ(lines[i].author_time, times[i]);
    EXPECT_EQ(lines[i].content, contents[i]);
    EXPECT_EQ(lines[i].line_no, i + 1);
    EXPECT_EQ(lines[i].hash.size(), 40u);
  }
  EXPECT_EQ(lines[0].hash, lines[2].hash);
}

// ---------------------------------------------------------------------------------------

TEST(ParseReflog, TakesTheTimeFromTheDatedSelectorAndNumbersTheEntries) {
  // Here the time stands where the entry number normally does. The parser moves it to the time
  // field and writes the record's position in its place: HEAD@{1700000002} at position 0 becomes
  // HEAD@{0}. The third ref name has an @ of its own, which must stay.
  const std::string text = rec({kHashA, "HEAD@{1700000002}", "commit: a | b", "Ada"}) +
                           rec({kHashB, "HEAD@{1700000001}", "too few"}) +
                           rec({kHashC, "refs/heads/x@y@{-5}", "checkout: x", "Bo"}) +
                           rec({kHashC, "odd", "reset", "Cy"});
  const auto entries = parse_reflog(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (ReflogEntry{kHashA, "HEAD@{0}", "commit: a | b", "Ada", 1700000002}));
  // The skipped record keeps its number.
  EXPECT_EQ(entries[1], (ReflogEntry{kHashC, "refs/heads/x@y@{2}", "checkout: x", "Bo", -5}));
  // Without braces the whole selector is taken as the name, the number is appended and the time is
  // 0.
  EXPECT_EQ(entries[2], (ReflogEntry{kHashC, "odd@{3}", "reset", "Cy", 0}));
}

TEST(ParseReflog, ReadsTheRealGitOutputOfItsFormat) {
  ScratchRepo repo;
  repo.write("f.txt", "1\n");
  repo.commit_all("one | pipe");
  repo.write("f.txt", "2\n");
  repo.commit_all("two", "GIT_COMMITTER_DATE='2024-03-01T00:00:00Z'");
  const auto entries = parse_reflog(repo.sh("git reflog -z " + std::string(kReflogDateArg) +
                                            " -5 " + sh_quote(kReflogFormat) + " HEAD"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].selector, "HEAD@{0}");
  EXPECT_EQ(entries[0].message, "commit: two");
  EXPECT_EQ(entries[0].name, "Ada Tester");
  // 2024-03-01 00:00 UTC, the committer date given above; the reflog records that one, not the
  // author date.
  EXPECT_EQ(entries[0].time, 1709251200);
  EXPECT_EQ(entries[0].hash, repo.sh("git rev-parse HEAD").substr(0, 40));
  EXPECT_EQ(entries[1].selector, "HEAD@{1}");
  EXPECT_EQ(entries[1].message, "commit (initial): one | pipe");
  EXPECT_EQ(entries[1].time, 1704164645);
}

// ---------------------------------------------------------------------------------------

TEST(ParseStash, NumbersEveryRecordAndKeepsTheWholeMessage) {
  const std::string text = rec({kHashA, "stash@{0}", "2024-01-02 03:04:05 +0000", "On main: a|b"}) +
                           rec({kHashB, "stash@{1}", "broken"}) +
                           rec({kHashC, "stash@{2}", "2024-01-01 00:00:00 +0100", "WIP on x: 1"});
  const auto stashes = parse_stash_list(text);
  // The record of three fields is dropped but still counted, so the last stash has index 2 and
  // matches its selector. Closing the gap would make the index point at another stash.
  ASSERT_EQ(stashes.size(), 2u);
  EXPECT_EQ(stashes[0], (StashEntry{0, "On main: a|b", kHashA, "2024-01-02 03:04:05 +0000"}));
  EXPECT_EQ(stashes[1], (StashEntry{2, "WIP on x: 1", kHashC, "2024-01-01 00:00:00 +0100"}));
  EXPECT_TRUE(parse_stash_list("").empty());
}

TEST(ParseStash, ReadsTheRealGitOutputOfItsFormat) {
  ScratchRepo repo;
  repo.write("f.txt", "1\n");
  repo.commit_all("base");
  for (const char* msg : {"first | one", "second"}) {
    repo.write("f.txt", msg);
    repo.sh("git stash push -q -m " + sh_quote(msg));
  }
  const auto stashes = parse_stash_list(repo.sh("git stash list -z " + sh_quote(kStashFormat)));
  ASSERT_EQ(stashes.size(), 2u);
  EXPECT_EQ(stashes[0].index, 0u);
  EXPECT_EQ(stashes[0].message, "On main: second");
  EXPECT_EQ(stashes[0].date, "2024-01-02 03:04:05 +0000");
  EXPECT_EQ(stashes[0].hash, repo.sh("git rev-parse stash@{0}").substr(0, 40));
  EXPECT_EQ(stashes[1].index, 1u);
  EXPECT_EQ(stashes[1].message, "On main: first | one");
}

TEST(ParseIndexEntries, KeepsPathsAfterTheFirstTabByteForByteAndSkipsBrokenRecords) {
  const std::string text = z({"100644 " + kHashA + " 0\ttab\there.txt",
                              "100755 " + kHashB + " 0\tcaf\xe9 \nline.txt",
                              "100644 " + kHashA + " 1\tboth.txt",
                              "100644 " + kHashC + " 3\tboth.txt",
                              "160000 " + kHashC + " 0\tsub",
                              "100644 " + kHashA + " 0 no tab",
                              "100644 " + kHashA + "\tmissing stage",
                              "100644 " + kHashA + " x\tbad stage"});
  // Stages 1 and 3 of both.txt stay two entries, as a conflicted path has one per stage. The last
  // three records fall out: one has no tab, one no stage and one a stage that is not a number.
  const std::vector<IndexEntry> expected = {
      {"100644", kHashA, 0, "tab\there.txt"}, {"100755", kHashB, 0, "caf\xe9 \nline.txt"},
      {"100644", kHashA, 1, "both.txt"},      {"100644", kHashC, 3, "both.txt"},
      {"160000", kHashC, 0, "sub"}};
  EXPECT_EQ(parse_index_entries(text), expected);
  EXPECT_TRUE(parse_index_entries("").empty());
}

TEST(ParseTreeEntries, ReadsBlobsLinksAndGitlinksAndSkipsBrokenRecords) {
  const std::string text = z({"100644 blob " + kHashA + "\ta b\tc.txt", "120000 blob " + kHashB + "\tlink",
                              "160000 commit " + kHashC + "\tsub", "100644 blob " + kHashA,
                              "100644 " + kHashA + "\ttwo fields"});
  // The object type is not kept, yet a record needs all three fields before the tab. The last two
  // records are skipped, one for want of a tab and one for want of a type.
  const std::vector<TreeEntry> expected = {
      {"100644", kHashA, "a b\tc.txt"}, {"120000", kHashB, "link"}, {"160000", kHashC, "sub"}};
  EXPECT_EQ(parse_tree_entries(text), expected);
}

TEST(ParseIndexAndTreeEntries, ReadTheRealGitListingsOfOddNamesAndAConflict) {
  ScratchRepo repo;
  repo.write("a.txt", "base\n");
  repo.write("caf\xe9.txt", "x\n");
  repo.write("new\nline.txt", "x\n");
  repo.commit_all("base");
  repo.sh("git checkout -q -b side && echo theirs > a.txt && git commit -qam side");
  repo.sh("git checkout -q main && echo ours > a.txt && git commit -qam ours");
  // Both branches changed the same line, so the merge stops with a conflict and a non-zero status,
  // which || true hides from sh().
  repo.sh("git merge -q side >/dev/null 2>&1 || true");

  const auto index = parse_index_entries(repo.sh("git ls-files -z --stage"));
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  for (const auto& e : index) {
    EXPECT_EQ(e.oid.size(), 40u) << e.path;
    EXPECT_EQ(e.mode, "100644") << e.path;
    seen.emplace_back(e.path, e.stage);
  }
  // The conflicted path is listed as stage 1 for the base, 2 for ours and 3 for theirs; settled
  // paths have stage 0.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{
                      {"a.txt", 1}, {"a.txt", 2}, {"a.txt", 3}, {"caf\xe9.txt", 0}, {"new\nline.txt", 0}}));

  const auto tree = parse_tree_entries(repo.sh("git ls-tree -r -z HEAD"));
  std::vector<std::string> paths;
  for (const auto& e : tree) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "caf\xe9.txt", "new\nline.txt"}));
  EXPECT_EQ(tree[0].oid, repo.sh("git rev-parse HEAD:a.txt").substr(0, 40));
}

TEST(ReportsMissingIdentity, RecognisesEachWayGitRefusesForWantOfAnIdentityAndNothingElse) {
  const std::string banner =
      "Author identity unknown\n\n*** Please tell me who you are.\n\nRun\n\n"
      "  git config --global user.email \"you@example.com\"\n"
      "  git config --global user.name \"Your Name\"\n\n"
      "to set your account's default identity.\n"
      "Omit --global to set the identity only in this repository.\n\n";
  struct Case {
    std::string err;
    bool missing;
  };
  // The third and fourth rows have a fatal line without the banner, and the fifth has the banner's
  // request without a fatal line, so either must be enough. The lint row shares words with the
  // real messages and must not match.
  const Case cases[] = {
      {banner + "fatal: unable to auto-detect email address (got 'root@vm.(none)')\n", true},
      {banner + "fatal: no email was given and auto-detection is disabled\n", true},
      {"fatal: no name was given and auto-detection is disabled\n", true},
      {"fatal: empty ident name (for <a@b>) not allowed\n", true},
      {"Committer identity unknown\n\n*** Please tell me who you are.\n", true},
      {"On branch main\nnothing to commit, working tree clean\n", false},
      {"error: gpg failed to sign the data\nfatal: failed to write commit object\n", false},
      {"lint failed: who are you? identity check\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reports_missing_identity(c.err), c.missing) << c.err;
}

}  // namespace git_parsers_test
}  // namespace
}  // namespace korvane::cli_parse
