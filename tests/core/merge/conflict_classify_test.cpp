/*
 * Pins down the rules that sort a merge conflict into a class and, where possible, propose its
 * resolution. Most tests are tables: a row holds the two sides, sometimes a base or a language,
 * and the wanted result, and its name is printed on failure. Rules and strategies are tried in a
 * fixed order, so many rows fit more than one rule and show which goes first. The last table feeds
 * the classifier's answer into the resolver, so it depends on both. An empty optional means that
 * no result is offered, which is different from a result with no lines.
 */
#include "core/merge/conflict_classify.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane::conflict_classify {
namespace {
namespace conflict_classify_test {

// The key is whatever follows the last "." of the whole path, compared exactly. "archive.tar.gz"
// is looked up as "gz", and "dir.rs/Makefile" as "rs/Makefile"; neither is known, so both give an
// empty language.
TEST(DetectLanguage, LastExtensionCaseSensitively) {
  struct Case {
    std::string_view path, language;
  };
  const Case cases[] = {
      {"src/main.rs", "rust"},
      {"a/b/index.test.tsx", "typescript"},
      {"lib/x.cjs", "javascript"},
      {"include/x.h", "c"},
      {"x.hxx", "cpp"},
      {"package.json", "json"},
      {"ci.yml", "yaml"},
      {"build.dockerfile", "dockerfile"},
      {"Dockerfile", ""},            // no ".": the whole path is the key
      {"dockerfile", "dockerfile"},  // ... which can match
      {"README.MD", ""},             // upper-case key
      {"dir.rs/Makefile", ""},       // the last "." is in a directory name
      {"notes.", ""},
      {"archive.tar.gz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_language(c.path), c.language) << c.path;
}

// Rule order shows in the row with "call(a, b)" split over two lines: its empty base would also
// allow BothAdded, but Formatting is tried earlier and wins.
TEST(ClassifyConflict, FirstMatchingRuleWins) {
  struct Case {
    const char* name;
    Lines ours, theirs;
    // nullopt means the conflict text had no base section, while an empty list means it had one
    // without lines. BothAdded needs the second: only a known empty base proves that both sides
    // are additions.
    std::optional<Lines> base;
    ConflictClass want;
  };
  // Import lines on both sides are enough whatever the length, as in the row with 2 and 4 lines.
  // With an import on one side only, neither side may exceed 3 lines, so 1 against 4 falls through
  // to Logic.
  const Case cases[] = {
      {"both sides empty", {}, {}, std::nullopt, ConflictClass::Trivial},
      {"both sides empty with a base", {}, {}, Lines{"x"}, ConflictClass::Trivial},
      {"imports on both sides", {"import a from 'a';", "x()"}, {"  #include <b>", "y", "z", "w"},
       std::nullopt, ConflictClass::Import},
      {"an import on one side, both at most 3 lines", {"import { a } from './a';"}, {"const x = 1;"},
       std::nullopt, ConflictClass::Import},
      {"an import on one side with 4 lines on the other: not import",
       {"import { a } from './a';"}, {"1", "2", "3", "4"}, std::nullopt, ConflictClass::Logic},
      {"\"important\" is no import", {"important = 1"}, {"important = 2"}, Lines{"important = 0"},
       ConflictClass::Logic},
      {"indentation only", {"  if (x) {", "\tgo();", "}"}, {"if (x) {", "    go();", "}"},
       std::nullopt, ConflictClass::Formatting},
      {"line breaks between the same words", {"call(a, b)"}, {"call(a,", "  b)"}, Lines{},
       ConflictClass::Formatting},
      {"diff3 with an empty base", {"a"}, {"b"}, Lines{}, ConflictClass::BothAdded},
      // Without a base nothing tells an addition from one line changed two ways.
      {"two-way, no shared line: the base is unknown", {"a", "b"}, {"c"}, std::nullopt,
       ConflictClass::Logic},
      {"one line changed two ways, base known", {"TWO main"}, {"TWO feature"}, Lines{"two"},
       ConflictClass::Logic},
      {"two-way sharing a lone brace (after collapsing whitespace)", {"a", "}"}, {"b", "  } "},
       std::nullopt, ConflictClass::Logic},
      {"comments only, diff3 with a base", {"// one", "/* two"}, {"# three", "  * four"},
       Lines{"// zero"}, ConflictClass::Trivial},
      {"the same comment sides without a base", {"// one", "/* two"}, {"# three", "  * four"},
       std::nullopt, ConflictClass::Trivial},
      {"version lines and blanks", {"\"Version\": \"1.0\",", ""}, {"version = 2", "<!-- x"},
       Lines{"version: 0"}, ConflictClass::Trivial},
      {"\"version\" without a colon or equals sign is not trivial", {"version 1"}, {"version 2"},
       Lines{"v"}, ConflictClass::Logic},
      {"a version key inside the line is not trivial", {"{\"version\": 1}"}, {"{\"version\": 2}"},
       Lines{"v"}, ConflictClass::Logic},
  };
  for (const auto& c : cases) {
    // Comparing names instead of enum values makes a failure readable.
    EXPECT_EQ(class_name(classify_conflict(c.ours, c.theirs, c.base)), class_name(c.want)) << c.name;
  }
}

// A merge is all or nothing: one line that isn't an import in the given language makes the result
// nullopt, and blank lines are dropped. The language decides what counts, so "use x;" is accepted
// for rust but not for python.
TEST(MergeImports, PerLanguageAcceptanceDeduplicationAndOrder) {
  struct Case {
    const char* name;
    Lines ours, theirs;
    std::string_view language;
    std::optional<Lines> want;
  };
  // In the first row the module decides, not the text: 'lodash' precedes 'react' although "import
  // R" sorts before "import z". Relative paths follow, "../a" before "./b" because "." is a lower
  // byte than "/". The go row shows that sorting ignores indentation: the tabbed "fmt" line starts
  // with a double quote, which is below "(", while the tabbed os line starts with a backtick,
  // which is above ")".
  const Case cases[] = {
      {"typescript: packages before relative paths, each once",
       {"import { b } from './b';", "import React from 'react';", ""},
       {"  import React from 'react';", "import { a } from \"../a\";", "import z from 'lodash';"},
       "typescript",
       Lines{"import z from 'lodash';", "import React from 'react';", "import { a } from \"../a\";",
             "import { b } from './b';"}},
      {"typescript: the first copy of a line is kept untrimmed",
       {"   import x from 'x';"}, {"import x from 'x';"}, "typescript",
       Lines{"   import x from 'x';"}},
      {"typescript: a non-import line gives no result", {"import a from 'a';"}, {"const a = 1;"},
       "typescript", std::nullopt},
      {"javascript: require and export lines", {"require('b');"}, {"export { a } from './a';"},
       "javascript", Lines{"export { a } from './a';", "require('b');"}},
      {"python", {"import os", "from a import b"}, {"import sys", "import os"}, "python",
       Lines{"from a import b", "import os", "import sys"}},
      {"python: use is no import", {"import os"}, {"use x;"}, "python", std::nullopt},
      {"rust", {"use std::io;", "pub use a::b;"}, {"pub(crate) use c::d;"}, "rust",
       Lines{"pub use a::b;", "pub(crate) use c::d;", "use std::io;"}},
      {"go: quoted paths and parentheses", {"(", "\t\"fmt\"", ")"}, {"\t`os`", "\t\"fmt\""}, "go",
       Lines{"\t\"fmt\"", "(", ")", "\t`os`"}},
      {"go: the line opening the block is not accepted", {"import ("}, {"\t\"fmt\""}, "go",
       std::nullopt},
      {"other languages: include lines in byte order", {"#include <b.h>"}, {"#include \"a.h\""},
       "cpp", Lines{"#include \"a.h\"", "#include <b.h>"}},
      {"only blank lines: an empty list", {"", "  "}, {}, "", Lines{}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_imports(c.ours, c.theirs, c.language), c.want) << c.name;
}

TEST(MergeImports, MixedFromAndPlainLinesSortWithoutCrashing) {
  // " from " lines compare by module, others by text: not a transitive order, so the
  // result only has to hold every line once.
  Lines ours, theirs;
  for (int i = 0; i < 200; ++i) {
    // 7919 and 200 share no factor, so i * 7919 % 200 takes each value from 0 to 199 once, in
    // scattered order: 0, 119, 38 and so on. The 200 lines are therefore distinct, and removing
    // duplicates must not shorten the result.
    const auto n = std::to_string((i * 7919) % 200);
    (i % 3 ? ours : theirs)
        .push_back(i % 2 ? "import x" + n + " from './m" + n + "';" : "import 'side" + n + "';");
  }
  // Lines with i divisible by 3 are in theirs and the rest in ours; odd i gives the " from " form
  // and even i the plain one, so both sides mix the two kinds.
  const auto merged = merge_imports(ours, theirs, "typescript");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), 200u);
}

// The winner is the complete side, not just its version line, and a side whose version can't be
// read makes the result nullopt instead of letting the other win.
TEST(VersionConflicts, HigherVersionWinsByNumber) {
  struct Case {
    const char* name;
    Lines ours, theirs;
    std::optional<Lines> want;
  };
  // As text "1.10.0" sorts before "1.2.3"; as numbers the second piece decides, 10 against 2.
  const Lines ours = {"  \"version\": \"1.2.3\","};
  const Lines theirs = {"  \"version\": \"1.10.0\","};
  // In "1.2 then 3.4.5" the reading starts at the first digit and splits at the dots into "1", "2
  // then 3" and so on; the second piece is no number, and the search does not move on to 3.4.5. On
  // a line of its own, "1.2" has too few pieces and is passed over. A patch such as "10rc1" counts
  // as 10, which beats the 9 of "9-beta".
  const Case cases[] = {
      {"1.10.0 beats 1.2.3", ours, theirs, theirs},
      {"equal versions keep ours", {"version = \"2.0.0\""}, {"version = '2.0.0' # same"},
       Lines{"version = \"2.0.0\""}},
      {"patch is the leading digits of the third piece", {"v: 1.2.9-beta"}, {"v: 1.2.10rc1"},
       Lines{"v: 1.2.10rc1"}},
      {"two pieces are skipped for the next digit position", {"name 1.2", "3.4.5"}, {"3.4.4"},
       Lines{"name 1.2", "3.4.5"}},
      {"a first digit with more pieces decides even when one is unreadable",
       {"a 1.2 then 3.4.5"}, {"0.0.1"}, std::nullopt},
      {"the next line is searched too", {"name: x", "version: 0.1.0"}, {"version: 0.0.9"},
       Lines{"name: x", "version: 0.1.0"}},
      {"a letter as second piece leaves the side without a version", {"version: 1.x.3"},
       {"version: 1.2.3"}, std::nullopt},
      {"an empty patch run fails", {"1.2.x"}, {"1.2.3"}, std::nullopt},
      {"no digit at all", {"version: next"}, {"version: 1.2.3"}, std::nullopt},
      {"a number too large for 64 bits fails", {"99999999999999999999.0.0"}, {"1.0.0"},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_versions(c.ours, c.theirs), c.want) << c.name;

  EXPECT_TRUE(is_version_conflict(ours, theirs, "json"));
  // The key may be on the second line of a side, but in the check with "a" and "b" before it, on
  // the third, it no longer counts.
  EXPECT_TRUE(is_version_conflict({"version = \"1\""}, {"a = 1", "version = \"2\""}, "toml"));
  EXPECT_FALSE(is_version_conflict(ours, theirs, "javascript"));
  EXPECT_FALSE(is_version_conflict({"a", "b", "\"version\": 1"}, theirs, "json"));
  // Both sides need a version line, so one side with just a name is not enough.
  EXPECT_FALSE(is_version_conflict({"\"name\": \"x\""}, theirs, "json"));
  // The key must be followed by a colon or an equals sign.
  EXPECT_FALSE(is_version_conflict({"\"version\" 1"}, theirs, "yaml"));
}

// The one-sided check runs first, then formatting. With all three texts equal neither side
// changed, so the first gives no answer and formatting returns ours.
TEST(SuggestAutoResolution, StrategiesInOrder) {
  struct Case {
    const char* name;
    Lines ours, theirs;
    std::optional<Lines> base;
    std::string_view language;
    std::optional<AutoResolution> want;
  };
  // Two rows show the limits. "import os" with "x = 1" is still of class Import, but the second
  // line blocks the merge and no version is there to compare. An empty ours against an empty base
  // counts as unchanged, so theirs is taken as OneSided and not joined as BothAdded.
  const Case cases[] = {
      {"only theirs changed the base", {"a"}, {"b"}, Lines{"a"}, "",
       AutoResolution{Choice::Theirs, 7, {"b"}, Strategy::OneSided}},
      {"only ours changed the base", {"b", "c"}, {"a"}, Lines{"a"}, "",
       AutoResolution{Choice::Ours, 7, {"b", "c"}, Strategy::OneSided}},
      {"empty ours against an empty base, theirs added", {}, {"x"}, Lines{}, "",
       AutoResolution{Choice::Theirs, 7, {"x"}, Strategy::OneSided}},
      {"all three equal: no one-sided answer, formatting takes ours", {"a"}, {"a"}, Lines{"a"}, "",
       AutoResolution{Choice::Ours, 7, {"a"}, Strategy::Formatting}},
      {"whitespace only", {"f(a,  b)"}, {"f(a, b)"}, std::nullopt, "",
       AutoResolution{Choice::Ours, 7, {"f(a,  b)"}, Strategy::Formatting}},
      {"imports merged", {"import os"}, {"import sys"}, std::nullopt, "python",
       AutoResolution{Choice::Custom, 7, {"import os", "import sys"}, Strategy::ImportMerge}},
      {"import class without a merge and no version: nothing", {"import os", "x = 1"},
       {"import sys"}, Lines{"import re"}, "python", std::nullopt},
      {"version bump in a manifest", {"  \"version\": \"1.2.3\","}, {"  \"version\": \"1.10.0\","},
       Lines{"  \"version\": \"1.0.0\","}, "json",
       AutoResolution{Choice::Custom, 7, {"  \"version\": \"1.10.0\","}, Strategy::VersionBump}},
      {"the same lines outside a manifest: nothing", {"  \"version\": \"1.2.3\","},
       {"  \"version\": \"1.10.0\","}, Lines{"  \"version\": \"1.0.0\","}, "javascript",
       std::nullopt},
      {"two additions: ours then theirs", {"a", "b"}, {"c"}, Lines{}, "",
       AutoResolution{Choice::Custom, 7, {"a", "b", "c"}, Strategy::BothAdded}},
      {"no line in common without a base: nothing, both versions are not kept", {"a", "b"},
       {"c"}, std::nullopt, "", std::nullopt},
      {"comments only with a base: trivial, no resolution", {"// a"}, {"// b"}, Lines{"// c"}, "",
       std::nullopt},
      {"both sides empty", {}, {}, std::nullopt, "", std::nullopt},
      {"logic", {"x = 1", "}"}, {"x = 2", "}"}, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto cls = classify_conflict(c.ours, c.theirs, c.base);
    // 7 is the conflict's region id, which the resolver only hands back in its answer.
    EXPECT_EQ(suggest_auto_resolution(cls, 7, c.ours, c.theirs, c.base, c.language), c.want)
        << c.name;
  }
  // Handed the class without a base, the resolver still keeps neither version.
  EXPECT_EQ(suggest_auto_resolution(ConflictClass::BothAdded, 7, {"TWO main"}, {"TWO feature"},
                                    std::nullopt, ""),
            std::nullopt);
}

}  // namespace conflict_classify_test
}  // namespace
}  // namespace korvane::conflict_classify
