/*
 * Sends grep_files requests to the command layer against throwaway git repositories and compares
 * the JSON answers. The grep helper adds the repository path to a case's arguments and makes a new
 * client for the call, while record builds a match object as the answer should hold it. Files are
 * committed before a search because git grep looks at tracked files; a test that needs the work
 * tree to differ from HEAD overwrites a file afterwards. Matches are compared as ordered lists, so
 * the expected records have to stand in git's path and line order.
 */
#include "app/commands/worktree/grep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/worktree/file_search.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace grep_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_grep_commands>;

// Builds one expected match. Key order does not matter when JSON objects are compared, but the
// order of the context lines does: both lists run from top to bottom of the file. An empty vector
// becomes an empty array, not null, so a match without context must still carry both keys.
json record(const std::string& file, std::uint64_t line, const std::string& text,
            std::vector<std::string> before, std::vector<std::string> after) {
  return json{{"contextAfter", after},
              {"contextBefore", before},
              {"file", file},
              {"line", line},
              {"text", text}};
}

// Takes the arguments by value, so adding repoPath leaves the caller's case table and its trace
// text unchanged.
Answer grep(const TempRepo& repo, json args) {
  args["repoPath"] = repo.dir();
  return Commands().call("grep_files", args);
}

TEST(GrepFiles, ContextLinesBelongToTheirOwnMatchAndGroup) {
  TempRepo repo;
  // Matches on lines 2 and 5 share one group; 3 and 4 of b.txt are adjacent; line 1 of
  // c.txt has nothing before it; d.txt's two matches are far apart (two groups).
  repo.write("a.txt", "l1\nhit 2\nl3\nl4\nhit 5\nl6\nl7\n");
  repo.write("b.txt", "l1\nl2\nhit 3\nhit 4\nl5\n");
  // The line ends with CRLF, yet the expected text and context hold no carriage return.
  repo.write("c.txt", "hit 1\r\nl2\r\n");
  repo.write("d.txt", "hit 1\nl2\nl3\nl4\nl5\nl6\nhit 7\n");
  repo.commit("files");
  const Answer a = grep(repo, {{"pattern", "hit"}});
  ASSERT_TRUE(a.ok) << a.value;
  // The total is 2 + 2 + 1 + 2 = 7. The extra parentheses keep the preprocessor from splitting the
  // braced value at its commas into several macro arguments.
  EXPECT_EQ(a.value, (json{{"matches",
                            {record("a.txt", 2, "hit 2", {"l1"}, {"l3"}),
                             record("a.txt", 5, "hit 5", {"l4"}, {"l6"}),
                             record("b.txt", 3, "hit 3", {"l2"}, {}),
                             record("b.txt", 4, "hit 4", {}, {"l5"}),
                             record("c.txt", 1, "hit 1", {}, {"l2"}),
                             record("d.txt", 1, "hit 1", {}, {"l2"}),
                             record("d.txt", 7, "hit 7", {"l6"}, {})}},
                           {"totalMatches", 7},
                           {"truncated", false}}));

  const Answer wide = grep(repo, {{"pattern", "hit 5"}, {"contextLines", 3}});
  ASSERT_TRUE(wide.ok) << wide.value;
  EXPECT_EQ(wide.value["matches"],
            (json{record("a.txt", 5, "hit 5", {"hit 2", "l3", "l4"}, {"l6", "l7"})}));
  // An explicit zero means no context at all; it must not fall back to the default of one line.
  const Answer none = grep(repo, {{"pattern", "hit 5"}, {"contextLines", 0}});
  ASSERT_TRUE(none.ok) << none.value;
  EXPECT_EQ(none.value["matches"], (json{record("a.txt", 5, "hit 5", {}, {})}));
}

// Five lines match in the two files together, whatever the cap is.
TEST(GrepFiles, TheCapLimitsRecordsAndTheTotalCountsEveryMatchingLine) {
  TempRepo repo;
  repo.write("a.txt", "x\nx\nx\n").write("b.txt", "x\nx\n").commit("files");
  struct Case {
    std::uint32_t max;
    std::size_t records;
    std::uint64_t total;
    bool truncated;
  };
  // Truncated is true just when the total exceeds the records returned: a cap of 5 for 5 matches
  // is not truncated, while a cap of 0 returns no records but still counts 5 and says truncated.
  const std::vector<Case> cases = {{2, 2, 5, true}, {5, 5, 5, false}, {9, 5, 5, false},
                                   {0, 0, 5, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE("maxResults " + std::to_string(k.max));
    const Answer a = grep(repo, {{"pattern", "x"}, {"maxResults", k.max}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["matches"].size(), k.records);
    EXPECT_EQ(a.value["totalMatches"], k.total);
    EXPECT_EQ(a.value["truncated"], k.truncated);
  }
  // The records kept are the first git printed, their context complete.
  const Answer two = grep(repo, {{"pattern", "x"}, {"maxResults", 2}});
  EXPECT_EQ(two.value["matches"][1], record("a.txt", 2, "x", {}, {}));
}

TEST(GrepFiles, ManyMatchesAreCappedWithTheWholeCount) {
  // Far more output than the records need: the search stops reading once it has them,
  // and the count still covers every line.
  TempRepo repo;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "needle " + std::to_string(i) + "\n";
  repo.write("big.txt", big).commit("big");
  const Answer a = grep(repo, {{"pattern", "needle"}, {"maxResults", 3}});
  ASSERT_TRUE(a.ok) << a.value;
  // The line after the third record is "needle 3", a match beyond the cap, so that record's
  // "after" list stays empty here too.
  EXPECT_EQ(a.value, (json{{"matches",
                            {record("big.txt", 1, "needle 0", {}, {}),
                             record("big.txt", 2, "needle 1", {}, {}),
                             record("big.txt", 3, "needle 2", {}, {})}},
                           {"totalMatches", 200000},
                           {"truncated", true}}));
}

// Whatever the page asks for, the answer stays bounded: records and context lines are cut
// to their maxima (not refused), and so is a minified file's line.
TEST(GrepFiles, HugeRequestsAndLinesAreCutToTheAnswersBounds) {
  TempRepo repo;
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "needle " + std::to_string(i) + "\n";
  std::string around;
  // Twenty lines with "pin" as the eleventh leave more lines on both sides than the context
  // maximum allows.
  for (int i = 1; i <= 20; ++i) around += (i == 11 ? "pin" : "line " + std::to_string(i)) + "\n";
  repo.write("many.txt", many).write("around.txt", around);
  // The only match stands behind a mebibyte of filler, far past the point where the line is cut.
  repo.write("min.js", "var x=1;" + std::string(1u << 20, 'q') + "shard;\n").commit("files");

  const Answer a = grep(repo, {{"pattern", "needle"}, {"maxResults", 100000000}});
  ASSERT_TRUE(a.ok) << a.value;
  // The cap bounds the records alone; the total still counts all 5000 lines.
  EXPECT_EQ(a.value["matches"].size(), file_search::kMaxResults);
  EXPECT_EQ(a.value["totalMatches"], 5000);
  EXPECT_EQ(a.value["truncated"], true);
  EXPECT_LT(a.value.dump().size(), 200'000u);

  const Answer c = grep(repo, {{"pattern", "pin"}, {"contextLines", 4000000000u}});
  ASSERT_TRUE(c.ok) << c.value;
  EXPECT_EQ(c.value["matches"],
            (json{record("around.txt", 11, "pin", {"line 6", "line 7", "line 8", "line 9", "line 10"},
                         {"line 12", "line 13", "line 14", "line 15", "line 16"})}));

  const Answer m = grep(repo, {{"pattern", "shard"}});
  ASSERT_TRUE(m.ok) << m.value;
  ASSERT_EQ(m.value["matches"].size(), 1u);
  const std::string text = m.value["matches"][0]["text"];
  // "var x=1;" takes 8 bytes, so kMaxLineBytes - 8 filler bytes complete the limit, and the three
  // UTF-8 bytes of the ellipsis come on top of it. The matched word itself is cut away, but the
  // line still counts as one match.
  EXPECT_EQ(text, "var x=1;" + std::string(file_search::kMaxLineBytes - 8, 'q') + "\xE2\x80\xA6");
  EXPECT_EQ(m.value["totalMatches"], 1);
}

TEST(GrepFiles, OptionsPickCaseRegexScopeAndGlob) {
  TempRepo repo;
  repo.write("src/a.ts", "const Foo = 1;\nfoo(bar)\n").write("b.md", "FOO 12\n");
  repo.commit("files");
  // HEAD keeps the two-line version and the work tree now has one line, so a result of src/a.ts:2
  // can only come from a search of the commit.
  repo.write("src/a.ts", "changed foo\n");  // not in HEAD
  struct Case {
    json args;
    std::vector<std::string> found;  // "file:line"
  };
  // Case is ignored unless caseSensitive is set, which is why "foo" finds "FOO 12" in b.md. An
  // empty scope or glob acts as if it were not sent. With regex on, "+" repeats without a
  // backslash, and an empty pattern finds nothing instead of matching every line.
  const std::vector<Case> cases = {
      {{{"pattern", "foo"}}, {"b.md:1", "src/a.ts:1"}},
      {{{"pattern", "foo"}, {"caseSensitive", true}}, {"src/a.ts:1"}},
      {{{"pattern", "foo"}, {"scope", "HEAD"}}, {"b.md:1", "src/a.ts:1", "src/a.ts:2"}},
      {{{"pattern", "foo"}, {"scope", ""}}, {"b.md:1", "src/a.ts:1"}},
      {{{"pattern", "foo"}, {"scope", "HEAD"}, {"glob", "*.ts"}}, {"src/a.ts:1", "src/a.ts:2"}},
      {{{"pattern", "foo"}, {"glob", "*.md"}}, {"b.md:1"}},
      {{{"pattern", "foo"}, {"glob", ""}}, {"b.md:1", "src/a.ts:1"}},
      {{{"pattern", "fo+ [0-9]+"}, {"regex", true}}, {"b.md:1"}},
      {{{"pattern", "fo+"}}, {}},  // a fixed string without regex
      {{{"pattern", "foo("}, {"scope", "HEAD"}}, {"src/a.ts:2"}},
      {{{"pattern", "absent"}}, {}},
      {{{"pattern", ""}}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.dump());
    const Answer a = grep(repo, k.args);
    ASSERT_TRUE(a.ok) << a.value;
    std::vector<std::string> found;
    for (const auto& m : a.value["matches"]) {
      found.push_back(m["file"].get<std::string>() + ":" + std::to_string(m["line"].get<int>()));
    }
    // The vectors are compared in order, so b.md has to come before src/a.ts.
    EXPECT_EQ(found, k.found);
    EXPECT_EQ(a.value["totalMatches"], k.found.size());
    EXPECT_EQ(a.value["truncated"], false);
  }
  // A scope that does not resolve is an error, so the page can tell it from a search without
  // matches.
  const Answer unknown = grep(repo, {{"pattern", "foo"}, {"scope", "nope"}});
  ASSERT_FALSE(unknown.ok) << unknown.value;
  EXPECT_EQ(unknown.code(), "BRANCH_NOT_FOUND");
}

TEST(GrepFiles, FileNamesAndTextsThatLookLikeSeparatorsComeBackAsWritten) {
  TempRepo repo;
  // Non-ASCII letters as UTF-8 bytes: by default git prints such names quoted with octal escapes,
  // and the answer must hold the plain bytes.
  const std::string odd = "d\xC3\xA9j\xC3\xA0 vu.txt";
  // Git writes a match as name:line:text and a context line as name-line-text. These two names,
  // and the lines around the matches, contain such sequences themselves, so splitting at the first
  // ":1:" or "-2-" would give the wrong file, line or text.
  repo.write("my-file:1:x.txt", "a\nkey: {a: 1}\nb\n");
  repo.write("v1-2-notes.txt", "before-3-x\nkey\nafter:4:y\n");
  repo.write("new\nline.txt", "key\n");
  repo.write(odd, "key\n");
  repo.commit("odd names");
  // For a search in a commit git puts the revision before each name, as in "HEAD:my-file". Both
  // scopes share one expected list, so that prefix must not reach the answer.
  for (const std::string scope : {"", "HEAD"}) {
    SCOPED_TRACE("scope '" + scope + "'");
    const Answer a = grep(repo, {{"pattern", "key"}, {"scope", scope}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["matches"], (json{record(odd, 1, "key", {}, {}),
                                        record("my-file:1:x.txt", 2, "key: {a: 1}", {"a"}, {"b"}),
                                        record("new\nline.txt", 1, "key", {}, {}),
                                        record("v1-2-notes.txt", 2, "key", {"before-3-x"},
                                               {"after:4:y"})}));
  }
}

TEST(GrepFiles, NothingFoundIsAnEmptyAnswerAndEveryOtherFailureIsAnError) {
  TempRepo repo;
  repo.write("src/a.ts", "foo(bar)\n").commit("a");
  struct Case {
    json args;
    std::string code;           // empty: an empty answer
    std::string message_start;  // of the error
  };
  // git grep exits with 1 when nothing matches, which has to become an empty answer. The
  // repository has a single commit, so HEAD~5 is well formed but unknown, while "-h" is turned
  // down as invalid.
  const std::vector<Case> cases = {
      {{{"pattern", "absent"}}, "", ""},
      {{{"pattern", "absent"}, {"scope", "HEAD"}}, "", ""},
      {{{"pattern", "foo"}, {"glob", "*.none"}}, "", ""},
      {{{"pattern", "foo"}, {"glob", "missing/dir/**"}, {"scope", "HEAD"}}, "", ""},
      // git's "Unmatched ( or \(" with status 128 is not "no matches".
      {{{"pattern", "foo("}, {"regex", true}}, "GIT_FAILURE", "git failed: fatal: "},
      {{{"pattern", "foo("}, {"regex", true}, {"scope", "HEAD"}}, "GIT_FAILURE", "git failed: fatal: "},
      {{{"pattern", "foo"}, {"scope", "HEAD~5"}}, "BRANCH_NOT_FOUND", "Unknown revision: HEAD~5"},
      {{{"pattern", "foo"}, {"scope", "-h"}}, "BRANCH_NOT_FOUND", "Invalid revision: -h"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.dump());
    const Answer a = grep(repo, k.args);
    if (k.code.empty()) {
      ASSERT_TRUE(a.ok) << a.value;
      EXPECT_EQ(a.value, (json{{"matches", json::array()}, {"totalMatches", 0}, {"truncated", false}}));
    } else {
      ASSERT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.code(), k.code) << a.value;
      // rfind with position 0 tests for a prefix; the rest of the message is git's own wording and
      // is left open.
      EXPECT_EQ(a.message().rfind(k.message_start, 0), 0u) << a.value;
    }
  }
}

TEST(GrepFiles, OptionLikePatternsGlobsAndScopesAreTextNeverOptions) {
  TempRepo repo;
  const fs::path out = repo.path() / "written";
  // "-O<cmd>" would open every matching file with <cmd>: the marker shows whether it ran.
  const fs::path marker = repo.path() / "opened";
  const std::string opener = "-Otouch " + marker.string();
  // Each option-like pattern stands in the file as a literal line, so finding it there shows that
  // it was searched for as text.
  repo.write("a.txt", "-D\n--output=x\n-e\n--exec=touch x\n" + opener + "\n").commit("a");
  struct Case {
    json args;
    bool ok;
    std::size_t matches;
  };
  // The search ignores case, and the opener line holds the random temporary path: a name
  // part that starts with "d" after a "-" matches "-D" as well.
  std::string lower_opener = opener;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  std::transform(lower_opener.begin(), lower_opener.end(), lower_opener.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t dash_d = lower_opener.find("-d") != std::string::npos ? 2 : 1;
  // The field decides the outcome: an option-like pattern is found as text, a glob is a valid
  // filter that selects no file and gives zero matches, and a scope is refused as an unknown
  // revision.
  const std::vector<Case> cases = {
      {{{"pattern", "-D"}}, true, dash_d},
      {{{"pattern", "-D"}, {"scope", "HEAD"}}, true, dash_d},
      {{{"pattern", "--output=x"}}, true, 1},
      {{{"pattern", "--output=x"}, {"scope", "HEAD"}, {"glob", "a.txt"}}, true, 1},
      // Anchored so the random temporary path on the opener line cannot match too; as an
      // option, "-e$" would search for "$" and match every line.
      {{{"pattern", "-e$"}, {"regex", true}}, true, 1},
      {{{"pattern", "--exec=touch x"}}, true, 1},
      {{{"pattern", opener}}, true, 1},
      {{{"pattern", opener}, {"scope", "HEAD"}}, true, 1},
      {{{"pattern", "-O"}, {"regex", true}, {"caseSensitive", true}}, true, 1},
      {{{"pattern", "x"}, {"glob", opener}}, true, 0},
      {{{"pattern", "x"}, {"scope", opener}}, false, 0},
      {{{"pattern", "x"}, {"glob", "--output=" + out.string()}}, true, 0},
      {{{"pattern", "x"}, {"scope", "--output=" + out.string()}}, false, 0},
      {{{"pattern", "x"}, {"scope", "-D"}}, false, 0},
      {{{"pattern", "x"}, {"scope", "--exec=touch x"}}, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.dump());
    const Answer a = grep(repo, k.args);
    ASSERT_EQ(a.ok, k.ok) << a.value;
    if (k.ok) {
      EXPECT_EQ(a.value["matches"].size(), k.matches);
    } else {
      EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
    }
    // Checked after every case, so the trace names the input that had an effect. The file "x" is
    // what "touch x" would create if it ran in the repository.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(repo.exists("x"));
  }
}

}  // namespace grep_commands_test
}  // namespace
}  // namespace korvane::app::commands
