/*
 * Drives the `get_file_diff` command through a registry against temporary git repositories and
 * compares the JSON it answers with hand-written rows, with text git prints, or with the parser's
 * own results. Most tests share one path: prepare a repository, send JSON arguments through the
 * fixture, then turn the answer's raw diff text into rows with `parse_diff` and compare those. The
 * parser thus serves as a measuring tool here, and a change in its row format shows up across many
 * tests. Cases cover the work tree, the index, commits, renames, binary and oversized content, and
 * refused paths, revisions and arguments. The last test calls the text helpers directly, without a
 * repository.
 */
#include "app/commands/worktree/diff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/wire/diff_parser.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace diff_commands_test {

using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::dispatch_and_wait_raw;
using korvane::testing::parse_answer;
namespace fs = std::filesystem;

using Answer = korvane::testing::CommandAnswer;

// Members are destroyed in reverse order of declaration, so `registry_` goes before `pool_`, which
// was handed to the same registration call, and `repo_` goes last. Keep that order when adding
// members. GoogleTest builds a new fixture for each test, so no repository state carries over.
class FileDiff : public ::testing::Test {
 protected:
  FileDiff() { register_diff_commands(registry_, pool_); }

  // Dispatches get_file_diff through the registry, as the page would.
  Answer call(json args, const TempRepo& repo) {
    // `args` is a by-value copy, so adding the path leaves a caller's table row unchanged and it
    // can be sent again, as the paging loop does.
    args["repoPath"] = repo.dir();
    return call_raw(args.dump());
  }
  // Takes the payload as text so that a test can send arguments that lack a key or hold a wrong
  // type, without `repoPath` being filled in by `call`.
  Answer call_raw(std::string payload) {
    const auto a = parse_answer(
        dispatch_and_wait_raw(registry_, "get_file_diff", std::move(payload), {.timeout = 30s}),
        "get_file_diff");
    return {a.ok, a.value};
  }
  // The answer of a call that must succeed: its raw text with that text's outline, no more.
  json diff(json args, const TempRepo& repo) {
    Answer a = call(std::move(args), repo);
    EXPECT_TRUE(a.ok) << a.value.dump();
    // EXPECT_TRUE does not stop the test, so a failed answer still gets here; the guard keeps the
    // lookup of `raw` from throwing on it.
    if (a.ok && a.value.contains("raw") && a.value["raw"].is_string()) {
      const std::string raw = a.value["raw"];
      // Rebuilds the whole answer from `raw` and compares everything, so an extra key such as
      // `large` or `nextOffset` fails here as well as a wrong outline. Tests that expect those
      // keys must use `call` instead.
      EXPECT_EQ(a.value, file_diff_value(raw, outline_diff(raw)));
    }
    return a.value;
  }

  TempRepo repo_;

 private:
  RepoPool pool_;
  Registry registry_;
};

// The rows the page draws for an answer.
json rows(const json& answer) {
  // Goes through `parse_diff` rather than the answer's `hunks`, so it needs a string in `raw`.
  // File header lines yield no rows: the first row of a text diff is its hunk row.
  json out = json::array();
  for (const ParsedLine& line : parse_diff(answer["raw"]).parsed) out.push_back(line);
  return out;
}

// `start` and `end` count lines of the old side: "@@ -1,5 +1,5 @@" gives 1 and 5, "@@ -3 +3 @@"
// gives 3 and 3, and a new file's "@@ -0,0 +1,3 @@" gives 0 and 0. `header` stops at the closing
// "@@"; text after it belongs in `ctx`.
json hunk(int num, int start, int end, const std::string& header, const std::string& ctx = "") {
  return {{"type", "hunk"}, {"hunkNum", num}, {"startLine", start}, {"endLine", end},
          {"context", ctx}, {"rawHeader", header}};
}
// In this and the next two builders `line` keeps its leading diff marker (space, plus or minus). A
// line missing from one side has null, not 0, for that side's number.
json ctx(const std::string& line, int old_num, int new_num) {
  return {{"type", "ctx"}, {"line", line}, {"oldNum", old_num}, {"newNum", new_num}};
}
json add(const std::string& line, int new_num) {
  return {{"type", "add"}, {"line", line}, {"oldNum", nullptr}, {"newNum", new_num}};
}
json del(const std::string& line, int old_num) {
  return {{"type", "del"}, {"line", line}, {"oldNum", old_num}, {"newNum", nullptr}};
}

// `lines` must already carry the plus signs, and `count` must match them. The count is written
// even when it is 1, giving "+1,1", where git shortens it to "+1"; there is no "index" line
// either. Comparing raw text with this therefore tells the synthetic diff from git's own output.
std::string new_file(const std::string& path, const std::string& lines, int count,
                     const std::string& mode = "100644") {
  return "diff --git a/" + path + " b/" + path + "\nnew file mode " + mode +
         "\n--- /dev/null\n+++ b/" + path + "\n@@ -0,0 +1," + std::to_string(count) + " @@\n" +
         lines;
}

TEST_F(FileDiff, ShowsATrackedWorkTreeChangeWithTheRequestedContext) {
  repo_.commit("a.txt", "one\ntwo\nthree\nfour\nfive\n");
  repo_.write("a.txt", "one\ntwo\nTHREE\nfour\nfive\n");

  const json full = diff({{"file", "a.txt"}, {"staged", false}}, repo_);
  EXPECT_EQ(full["status"], "ok");
  EXPECT_TRUE(full["showBothGutters"]);
  EXPECT_TRUE(full["raw"].get<std::string>().starts_with("diff --git a/a.txt b/a.txt\n"));
  EXPECT_FALSE(full.contains("parsed"));  // the page builds the rows from the raw text
  // `rawLine` is the zero-based index of the hunk header within `raw`: the "diff --git", "index",
  // "---" and "+++" lines take 0 to 3, so the first hunk is at 4.
  EXPECT_EQ(full["hunks"], json::parse(R"([{"context":"","endLine":5,"hunkNum":1,"newStart":1,
      "oldStart":1,"rawHeader":"@@ -1,5 +1,5 @@","rawLine":4,"startLine":1}])"));
  EXPECT_EQ(rows(full),
            json::array({hunk(1, 1, 5, "@@ -1,5 +1,5 @@"), ctx(" one", 1, 1), ctx(" two", 2, 2),
                         del("-three", 3), add("+THREE", 3), ctx(" four", 4, 4),
                         ctx(" five", 5, 5)}));

  const json none = diff({{"file", "a.txt"}, {"staged", false}, {"contextLines", 0}}, repo_);
  EXPECT_EQ(rows(none),
            json::array({hunk(1, 3, 3, "@@ -3 +3 @@", "two"), del("-three", 3), add("+THREE", 3)}));
}

TEST_F(FileDiff, AnswersADiffOfSeveralMegabytesWhole) {
  // Every other line changes, so one hunk spans the file and its rows give back both sides.
  std::string before, after;
  // Each line is 28 bytes, well within the 48-byte buffer. Two source lines give one context, one
  // removed and one added row of 29 bytes each, so 30000 pairs make about 2.6 million bytes, above
  // the 2 MiB checked below. The quotes, backslash and tab need escaping in JSON.
  for (int i = 0; i < 60000; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "line %06d \"quoted\" \\ tab\t\n", i);
    before += line;
    if (i % 2) line[0] = 'L';
    after += line;
  }
  repo_.commit("big.txt", before);
  repo_.write("big.txt", after);

  const json a = diff({{"file", "big.txt"}, {"staged", false}}, repo_);
  ASSERT_EQ(a["status"], "ok");
  EXPECT_GT(a["raw"].get<std::string>().size(), std::size_t{2} << 20);
  EXPECT_EQ(a["hunks"].size(), 1u);
  std::string old_side, new_side;
  for (const json& row : rows(a)) {
    if (row["type"] == "hunk") continue;
    // Drops the marker and restores the newline that the row does not hold. A context row then
    // goes to both sides, a removed one to the old side and an added one to the new side.
    const std::string text = row["line"].get<std::string>().substr(1) + "\n";
    if (row["type"] != "add") old_side += text;
    if (row["type"] != "del") new_side += text;
  }
  // Compared as a bool so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(old_side == before) << "the old side differs";
  EXPECT_TRUE(new_side == after) << "the new side differs";
}

TEST_F(FileDiff, AnswersABinaryFileAsBinaryHoweverLarge) {
  const auto resize = [&](const std::string& rel, std::uintmax_t size) {
    // Growing a file this way fills it with zero bytes, and NUL bytes are what make git treat
    // content as binary. The file must exist first, hence the empty write of huge.log.
    fs::resize_file(repo_.path() / rel, size);  // sparse: nothing is written
  };
  repo_.commit("grown.txt", "small\n", "first");
  resize("grown.txt", std::uintmax_t{200} << 20);
  repo_.write("huge.log", "");
  resize("huge.log", std::uintmax_t{200} << 20);

  struct Row {
    json args;
    std::string raw;  // the whole answer, or a line it must hold
  };
  const Row rows[] = {
      {{{"file", "huge.log"}, {"staged", false}},
       "diff --git a/huge.log b/huge.log\nnew file mode 100644\n"
       "Binary files /dev/null and b/huge.log differ\n"},
      {{{"file", "grown.txt"}, {"staged", false}}, "Binary files a/grown.txt and b/grown.txt differ"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    const json a = diff(row.args, repo_);
    EXPECT_EQ(a["status"], "binary");
    EXPECT_FALSE(a.contains("large"));
    const std::string raw = a["raw"];
    EXPECT_LT(raw.size(), 1024u);
    // The untracked file's answer is predictable to the byte. For the tracked one git adds an
    // "index" line with object hashes, so just the "Binary files" line is looked for.
    if (row.raw.starts_with("diff --git")) {
      EXPECT_EQ(raw, row.raw);
    } else {
      EXPECT_NE(raw.find(row.raw), std::string::npos) << raw;
    }
  }
}

// A text change past the answer limit, in every mode: the large form (the header, both
// sizes and the counts the rows would give), never "binary"; and its pages, put end to end,
// are exactly the diff git prints, each page whole lines located on its own.
TEST_F(FileDiff, AnswersATextChangePastTheLimitInTheLargeFormAndItsTextInPages) {
  // The small limits let short files reach the large form. The object is a named local so that it
  // lives through all the calls below; a temporary would be gone after this statement.
  const file_diff::LimitsForTests small({.file_bytes = 1000, .answer_bytes = 600, .page_bytes = 256});
  std::string before, after;
  for (int i = 0; i < 150; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i % 10 == 4 ? "LINE " : "line ") + std::to_string(i) + "\n";
  }
  // Over the file limit too, so a new file is streamed; a "\r\n" line and no final newline.
  const std::string content = before + "crlf line\r\n" + "last line";

  // Each mode gets a repository whose change exists just where that mode looks: in the index, in
  // the second commit, or in a first commit with no parent. The fixture's own repository serves
  // the two work tree rows.
  TempRepo staged, history, root;
  repo_.commit("big.txt", before).write("big.txt", after).write("new.txt", content);
  staged.commit("big.txt", before).write("big.txt", after);
  staged.git({"add", "big.txt"});
  history.commit("big.txt", before).commit("big.txt", after);
  root.commit("big.txt", content);

  const auto git_diff = [](TempRepo& repo, std::vector<std::string> args) {
    const auto out = repo.try_git(std::move(args));
    EXPECT_TRUE(out.ok) << out.err;
    return out.out;
  };
  using Size = std::optional<std::uint64_t>;
  struct Row {
    const char* name;
    TempRepo* repo;
    json args;
    std::string full;  // what git prints for the same change
    Size old_bytes, new_bytes;
  };
  // `full` comes from git itself where there is an old side. The root commit and the untracked
  // file are compared with `synthetic_new_file_diff`, and their missing old size must appear as
  // null rather than 0.
  const Row rows[] = {
      {"work tree", &repo_, {{"file", "big.txt"}, {"staged", false}},
       git_diff(repo_, {"diff", "--", "big.txt"}), before.size(), after.size()},
      {"index", &staged, {{"file", "big.txt"}, {"staged", true}},
       git_diff(staged, {"diff", "--cached", "--", "big.txt"}), before.size(), after.size()},
      {"commit", &history, {{"file", "big.txt"}, {"staged", false}, {"commitHash", history.head()}},
       git_diff(history, {"diff", "HEAD~1", "HEAD", "--", "big.txt"}), before.size(), after.size()},
      {"root commit", &root, {{"file", "big.txt"}, {"staged", false}, {"commitHash", root.head()}},
       synthetic_new_file_diff("big.txt", content), std::nullopt, content.size()},
      {"untracked", &repo_, {{"file", "new.txt"}, {"staged", false}},
       synthetic_new_file_diff("new.txt", content), std::nullopt, content.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Guards the setup: a diff of 600 bytes or less would not exceed the answer limit, and the
    // large form would go untested.
    ASSERT_GT(row.full.size(), 600u);
    const ParsedDiff whole = parse_diff(row.full);
    std::uint64_t added = 0, removed = 0, hunks = 0;
    for (const ParsedLine& line : whole.parsed) {
      added += line.type == LineKind::Add;
      removed += line.type == LineKind::Del;
      hunks += line.type == LineKind::Hunk;
    }
    const auto size = [](const Size& s) { return s ? json(*s) : json(nullptr); };

    // Uses `call`, since `diff` would demand an outline of `raw`, whereas the large form keeps
    // `hunks` empty and adds `large`.
    const Answer a = call(row.args, *row.repo);
    ASSERT_TRUE(a.ok) << a.value.dump();
    // The cut after "\n@@" plus one keeps the newline that ends the "+++" line and drops
    // everything from the first hunk header on. `rows` counts hunk rows too, so it exceeds the
    // added, removed and context lines together.
    EXPECT_EQ(a.value, json({{"status", "ok"},
                             {"showBothGutters", whole.show_both_gutters},
                             {"raw", row.full.substr(0, row.full.find("\n@@") + 1)},
                             {"hunks", json::array()},
                             {"large",
                              {{"oldBytes", size(row.old_bytes)},
                               {"newBytes", size(row.new_bytes)},
                               {"diffBytes", row.full.size()},
                               {"rows", whole.parsed.size()},
                               {"added", added},
                               {"removed", removed},
                               {"hunks", hunks}}}}));

    std::string joined;
    std::size_t pages = 0;
    // Follows `nextOffset` from 0 until it is null, sending the original arguments each time with
    // just `pageOffset` changed.
    for (json offset = 0; !offset.is_null(); ++pages) {
      // Stops the loop if the offset never reaches null, for example by repeating itself.
      ASSERT_LT(pages, 100u);
      json args = row.args;
      args["pageOffset"] = offset;
      const Answer page = call(args, *row.repo);
      ASSERT_TRUE(page.ok) << page.value.dump();
      const std::string raw = page.value["raw"];
      // Offsets are byte positions in the full diff, so each must equal the length gathered so
      // far; a gap or an overlap between pages fails here.
      EXPECT_EQ(offset, joined.size());
      EXPECT_TRUE(raw.empty() || raw.ends_with("\n") || page.value["nextOffset"].is_null());
      EXPECT_LE(raw.size(), 256u + 32u);  // a page and the rest of its last line
      // The outline is recomputed from this page's text alone. `nextOffset` is copied from the
      // answer because the next pass checks it against the joined length.
      json expected = file_diff_value(raw, outline_page(raw));
      expected["nextOffset"] = page.value["nextOffset"];
      EXPECT_EQ(page.value, expected);
      joined += raw;
      offset = page.value["nextOffset"];
    }
    // A page holds at most 288 bytes, so two reach 576, short of the 600 that the diff is known to
    // exceed.
    EXPECT_GE(pages, 3u);
    EXPECT_TRUE(joined == row.full) << joined;
  }
}

TEST_F(FileDiff, ShowsAnUntrackedFileAsWhollyAddedAndOtherBlankCasesAsEmpty) {
  repo_.commit("kept.txt", "same\n");
  // The second line ends in "\r\n", yet the expected text is "+y": the synthetic diff drops the
  // carriage return.
  repo_.write("new.txt", "x\ny\r\nz\n");
  const json added = diff({{"file", "new.txt"}, {"staged", false}}, repo_);
  EXPECT_EQ(added, json({{"status", "ok"},
                         {"showBothGutters", false},
                         {"raw", new_file("new.txt", "+x\n+y\n+z\n", 3)},
                         {"hunks", json::array({{{"hunkNum", 1},
                                                 {"startLine", 0},
                                                 {"endLine", 0},
                                                 {"context", ""},
                                                 {"rawHeader", "@@ -0,0 +1,3 @@"},
                                                 {"oldStart", 0},
                                                 {"newStart", 1},
                                                 {"rawLine", 4}}})}}));
  EXPECT_EQ(rows(added), json::array({hunk(1, 0, 0, "@@ -0,0 +1,3 @@"), add("+x", 1),
                                      add("+y", 2), add("+z", 3)}));

  repo_.write("empty.txt", "");
  repo_.write("latin1.txt", "caf\xe9\n");
  struct Row {
    const char* file;
    const char* status;
    std::size_t lines;
  };
  // "ok" and "empty" differ for blank results: an empty new file still has a header and the hunk
  // "@@ -0,0 +1,0 @@", which parses to one row, while the "empty" cases give no rows.
  const Row blanks[] = {
      {"empty.txt", "ok", 1},     // a header and nothing under it
      {"latin1.txt", "empty", 0},  // not UTF-8 text
      {"kept.txt", "empty", 0},    // tracked and unchanged
      {"nowhere.txt", "empty", 0},
  };
  for (const Row& row : blanks) {
    SCOPED_TRACE(row.file);
    const json a = diff({{"file", row.file}, {"staged", false}}, repo_);
    EXPECT_EQ(a["status"], row.status);
    EXPECT_EQ(rows(a).size(), row.lines);
  }
}

TEST_F(FileDiff, ShowsStagedChangesAndAnswersEmptyForAStagedButUnchangedFile) {
  repo_.commit("a.txt", "alpha\nbeta\n");
  repo_.write("b.txt", "fresh\n");
  repo_.git({"add", "b.txt"});
  const json added = diff({{"file", "b.txt"}, {"staged", true}}, repo_);
  EXPECT_EQ(added["status"], "ok");
  // The header reads "+1" without a count, git's own short form, so a staged new file comes from
  // git and not from the synthetic diff.
  EXPECT_EQ(rows(added), json::array({hunk(1, 0, 0, "@@ -0,0 +1 @@"), add("+fresh", 1)}));

  // Unchanged in the index: nothing to show, not the whole file as new.
  EXPECT_EQ(diff({{"file", "a.txt"}, {"staged", true}}, repo_)["status"], "empty");

  // Only indentation changed: with white space ignored both modes have nothing to show.
  repo_.write("a.txt", "  alpha\nbeta\n");
  repo_.git({"add", "a.txt"});
  // The two modes are empty for different reasons: staged because the indentation is ignored,
  // unstaged because the work tree already equals the index after the add. The check after the
  // loop shows that the staged change is there once white space counts.
  for (bool staged : {true, false}) {
    SCOPED_TRACE(staged);
    const json a = diff({{"file", "a.txt"}, {"staged", staged}, {"ignoreWhitespace", true}}, repo_);
    EXPECT_EQ(a["status"], "empty");
    EXPECT_EQ(a["raw"], "");
  }
  EXPECT_EQ(rows(diff({{"file", "a.txt"}, {"staged", true}}, repo_)),
            json::array({hunk(1, 1, 2, "@@ -1,2 +1,2 @@"), del("-alpha", 1), add("+  alpha", 1),
                         ctx(" beta", 2, 2)}));
}

TEST_F(FileDiff, ShowsTheIndexOfAnUnbornBranchAgainstTheEmptyTree) {
  repo_.write("first.txt", "a\nb\n");
  repo_.write("loose.txt", "not staged\n");
  repo_.git({"add", "first.txt"});
  // Without a commit there is no HEAD to compare with, yet the staged file must still come back as
  // new. The unstaged file is absent from the index, so the staged mode finds nothing for it.
  const json staged = diff({{"file", "first.txt"}, {"staged", true}}, repo_);
  EXPECT_EQ(staged["status"], "ok");
  EXPECT_NE(staged["raw"].get<std::string>().find("new file mode 100644"), std::string::npos);
  EXPECT_EQ(rows(staged),
            json::array({hunk(1, 0, 0, "@@ -0,0 +1,2 @@"), add("+a", 1), add("+b", 2)}));
  EXPECT_EQ(diff({{"file", "loose.txt"}, {"staged", true}}, repo_)["status"], "empty");
}

TEST_F(FileDiff, ShowsWhatACommitChangedAndARootCommitAsNewFiles) {
  repo_.commit("a.txt", "1\n", "root");
  const std::string root = repo_.head();
  repo_.commit("a.txt", "2\n", "second");
  const std::string second = repo_.head();
  repo_.write("a.txt", "3\n");  // the work tree plays no part

  // `staged` is ignored once a commit is named.
  const json changed = diff({{"file", "a.txt"}, {"staged", true}, {"commitHash", second}}, repo_);
  EXPECT_EQ(rows(changed),
            json::array({hunk(1, 1, 1, "@@ -1 +1 @@"), del("-1", 1), add("+2", 1)}));

  // Three spellings of the same root commit: full hash, relative name and seven-digit
  // abbreviation. With just two commits, HEAD~1 is the root. It has no parent to compare with, so
  // the synthetic form with "+1,1" is expected.
  for (const std::string& rev : {root, std::string("HEAD~1"), root.substr(0, 7)}) {
    SCOPED_TRACE(rev);
    const json first = diff({{"file", "a.txt"}, {"staged", false}, {"commitHash", rev}}, repo_);
    EXPECT_EQ(first["raw"], new_file("a.txt", "+1\n", 1));
  }

  const Answer unknown =
      call({{"file", "a.txt"}, {"staged", false}, {"commitHash", "no-such-rev"}}, repo_);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, (json{{"code", "BRANCH_NOT_FOUND"}, {"message", "Unknown revision: no-such-rev"}}));
}

TEST_F(FileDiff, AnswersTheSectionOfARenameEntryOrTheNewPathAlone) {
  // Names reach git and come back raw: never in git's quoted form.
  const std::pair<std::string, std::string> pairs[] = {{"old.txt", "new.txt"},
                                                       {"ålt wört.txt", "nëu -> ü.txt"}};
  // Five of the six lines survive the edit, 15 of 18 bytes, enough for git's default similarity
  // threshold to pair the names as a rename.
  for (const auto& [from, to] : pairs) repo_.write(from, "l1\nl2\nl3\nl4\nl5\nl6\n");
  repo_.commit("base");
  for (const auto& [from, to] : pairs) {
    repo_.git({"mv", from, to});
    repo_.write(to, "l1\nl2\nl3\nl4\nl5\nsix\n");
    // Stages the edit made after the move; without it the index would hold a pure rename and the
    // "+six" row would be missing.
    repo_.git({"add", to});
  }
  repo_.write("other.txt", "untracked\n");

  for (const auto& [from, to] : pairs) {
    SCOPED_TRACE(to);
    // The three escaped bytes are the UTF-8 arrow U+2192, which with a space on each side joins
    // old and new path. The second pair has an ASCII "->" inside a name, which must not be taken
    // for that separator.
    const json renamed = diff({{"file", from + " \xE2\x86\x92 " + to}, {"staged", true}}, repo_);
    const std::string raw = renamed["raw"];
    EXPECT_TRUE(raw.starts_with("diff --git a/" + from + " b/" + to + "\n")) << raw;
    EXPECT_NE(raw.find("rename from " + from + "\nrename to " + to), std::string::npos) << raw;
    // Searching from index 1 skips the section's own header. Both renames are staged, so a diff
    // that was not narrowed would show a second one.
    EXPECT_EQ(raw.find("diff --git", 1), std::string::npos) << raw;  // one section only
    EXPECT_EQ(renamed["status"], "ok");
    EXPECT_EQ(rows(renamed).back(), add("+six", 6));
  }

  // No section for an untracked new path: the fallback diff of that path, blank.
  const json untracked =
      diff({{"file", "new.txt \xE2\x86\x92 other.txt"}, {"staged", false}}, repo_);
  // Asked for by its plain name, an untracked file is shown as wholly added; as the new half of a
  // pair it gives nothing.
  EXPECT_EQ(untracked["status"], "empty");
}

TEST_F(FileDiff, ShowsAStagedCopyWithoutChangesAsItsNewFile) {
  repo_.commit("src.txt", "same\ncontent\n");
  repo_.write("copy.txt", "same\ncontent\n");
  repo_.git({"add", "copy.txt"});
  const json copied = diff({{"file", "src.txt \xE2\x86\x92 copy.txt"}, {"staged", true}}, repo_);
  // src.txt itself is unchanged, so no section pairs the two names. The expected text has no "copy
  // from" lines and shows the new path as wholly added.
  EXPECT_EQ(copied["raw"], new_file("copy.txt", "+same\n+content\n", 2));
}

TEST_F(FileDiff, TakesEveryNameLiterallyAndShowsOnlyThatFile) {
  // Read as git pathspecs, several of these match a.txt and b.txt, and "-U9.txt" looks like a
  // context option. The ASCII arrow in "a -> b.txt" must not split the name.
  const std::string names[] = {"ünï cødé.txt", "a -> b.txt", "*.txt", "-U9.txt",
                               ":(glob)**",     "?.txt",      "[ab].txt"};
  repo_.write("a.txt", "decoy\n").write("b.txt", "decoy\n");
  for (const auto& name : names) repo_.write(name, "old\n");
  repo_.commit("all");
  // The decoys are changed as well, so a name taken as a pattern would pull their text into the
  // answer.
  repo_.write("a.txt", "decoy changed\n").write("b.txt", "decoy changed\n");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    repo_.write(name, "new\n");
    const json a = diff({{"file", name}, {"staged", false}}, repo_);
    const std::string raw = a["raw"];
    EXPECT_TRUE(raw.starts_with("diff --git a/" + name + " b/" + name + "\n")) << raw;
    EXPECT_EQ(raw.find("decoy"), std::string::npos) << raw;
    // Files from earlier passes stay modified, so a single hunk also shows that none of them
    // leaked in.
    EXPECT_EQ(rows(a),
              json::array({hunk(1, 1, 1, "@@ -1 +1 @@"), del("-old", 1), add("+new", 1)}));
  }

  // Untracked: a tracked file matching the name as a pattern must not count as "known".
  repo_.commit("x.md", "tracked\n");
  repo_.write("*.md", "pattern name\n");
  const json untracked = diff({{"file", "*.md"}, {"staged", false}}, repo_);
  EXPECT_EQ(untracked["raw"], new_file("*.md", "+pattern name\n", 1));
}

TEST_F(FileDiff, RefusesPathsOutsideTheWorkTree) {
  repo_.commit("a.txt", "a\n");
  const char* arrow = " \xE2\x86\x92 ";
  struct Row {
    std::string file;
    json mode;  // extra arguments
    std::string refused;
  };
  // `refused` names the offending half of a pair: the new path in one row, the old path in the
  // other. "a/../../x" starts inside the tree and climbs one level above it. The ".git" and empty
  // paths stay within the root yet are refused too.
  const Row rows[] = {
      {"../x", {{"staged", false}}, "../x"},
      {"/etc/passwd", {{"staged", false}}, "/etc/passwd"},
      {"a/../../x", {{"staged", true}}, "a/../../x"},
      {"..", {{"staged", false}, {"commitHash", "HEAD"}}, ".."},
      {".git/config", {{"staged", false}}, ".git/config"},
      {"", {{"staged", false}}, ""},
      {std::string("a.txt") + arrow + "../../x", {{"staged", false}}, "../../x"},
      {std::string("/etc/hosts") + arrow + "a.txt", {{"staged", true}}, "/etc/hosts"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    json args = row.mode;
    args["file"] = row.file;
    const Answer a = call(args, repo_);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, json({{"code", "INTERNAL"}, {"message", "Invalid path: " + row.refused}}));
  }
}

TEST_F(FileDiff, ShowsASymlinkAsItsTargetAndNeverReadsThroughOne) {
  TempRepo elsewhere;
  elsewhere.write("secret.txt", "top secret\n");
  const std::string secret = (elsewhere.path() / "secret.txt").string();
  repo_.commit("a.txt", "a\n");
  fs::create_symlink(secret, repo_.path() / "link");
  fs::create_directory_symlink(elsewhere.path(), repo_.path() / "outside");

  const json link = diff({{"file", "link"}, {"staged", false}}, repo_);
  // Mode 120000 is git's mode for a symbolic link, whose content is the target path itself, here
  // one added line.
  EXPECT_EQ(link["raw"], new_file("link", "+" + secret + "\n", 1, "120000"));

  // Here the link is a parent directory rather than the file. The path passes as well formed, so
  // the answer is a blank success and not a refusal.
  const json through = diff({{"file", "outside/secret.txt"}, {"staged", false}}, repo_);
  EXPECT_EQ(through["status"], "empty");
  EXPECT_EQ(through["raw"], "");
}

TEST_F(FileDiff, RefusesARevisionThatGitCouldReadAsAnOptionAndWritesNothing) {
  repo_.commit("a.txt", "a\n");
  repo_.commit("a.txt", "b\n");
  // Lies beside the repository and carries the HEAD hash, so the name is unlikely to exist
  // beforehand; `--output=` would make git create it.
  const fs::path out = repo_.path().parent_path() / ("korvane-hostile-" + repo_.head());
  struct Row {
    std::string rev;
    std::string message;
  };
  // A leading dash is refused as invalid, while the third value starts with "HEAD" and fails as
  // unknown instead. The option text inside it must remain part of one revision string.
  const Row rows[] = {
      {"--output=" + out.string(), "Invalid revision: --output=" + out.string()},
      {"-p", "Invalid revision: -p"},
      {"HEAD --output=" + out.string(), "Unknown revision: HEAD --output=" + out.string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rev);
    const Answer a = call({{"file", "a.txt"}, {"staged", false}, {"commitHash", row.rev}}, repo_);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, (json{{"code", "BRANCH_NOT_FOUND"}, {"message", row.message}}));
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(FileDiff, RefusesMissingOrMistypedArgumentsBeforeRunning) {
  // The repository path does not exist, so an answer about the argument shows that arguments are
  // checked before the repository matters.
  EXPECT_EQ(call_raw(R"({"repoPath":"/nowhere","file":"a"})").value,
            korvane::testing::arg_refusal("invalid args `staged` for command `get_file_diff`: command get_file_diff missing "
            "required key staged"));
  EXPECT_EQ(call_raw(R"({"repoPath":"/nowhere","file":"a","staged":false,"contextLines":-1})")
                .value,
            korvane::testing::arg_refusal("invalid args `contextLines` for command `get_file_diff`: invalid value: integer "
            "`-1`, expected u32"));
}

TEST(FileDiffHelpers, ExtractsTheSectionOfAPairOrOfTheNewPathAlone) {
  const std::string out =
      "diff --git a/x b/x\nindex 1..2\n@@ -1 +1 @@\n-a\n+b\n"
      "diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n  \n"
      "diff --git a/solo b/solo\nnew file mode 100644\n";
  // The section runs up to the next "diff --git" line and loses trailing white space, so the blank
  // "  " line and the final newline are gone.
  EXPECT_EQ(extract_diff_section(out, "old", "new"),
            "diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new");
  // No header pairs "gone" with "solo", so the section whose both sides are the new path is taken.
  // With neither present, as for "missing", the result is nullopt.
  EXPECT_EQ(extract_diff_section(out, "gone", "solo"),
            "diff --git a/solo b/solo\nnew file mode 100644");
  EXPECT_EQ(extract_diff_section(out, "old", "missing"), std::nullopt);
  EXPECT_EQ(synthetic_new_file_diff("e", ""), "diff --git a/e b/e\nnew file mode 100644\n"
                                              "--- /dev/null\n+++ b/e\n@@ -0,0 +1,0 @@\n");
  // Both the "\r\n" and the missing final newline come out as ordinary added lines, with no "No
  // newline at end of file" marker.
  EXPECT_EQ(synthetic_new_file_diff("t", "a\r\nb"), new_file("t", "+a\n+b\n", 2));
}

}  // namespace diff_commands_test
}  // namespace
}  // namespace korvane::app::commands
