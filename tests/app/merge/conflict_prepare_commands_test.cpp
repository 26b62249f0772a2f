/*
 * Runs prepare_conflict_file against real git repositories and checks what the editor would be
 * given. Most tests build two diverging branches, let a merge fail, send the command through a
 * registry and rebuild the compact answer into the full editor shape before comparing. The setup
 * order matters: the conflict stages and marker text exist only after the failed merge. Several
 * tests also compare the working file or git status afterwards, to show that preparing changes
 * nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/merge/conflict_prepare.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/merge/conflict_editor_shape.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/worktree/file_diff.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace conflict_prepare_commands_test {

namespace fs = std::filesystem;
using korvane::testing::dispatch_and_wait;
using korvane::testing::read_text;
using korvane::testing::rebuild_editor_shape;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;
using Answer = korvane::testing::CommandAnswer;

// pool_ is declared before registry_, so it is built first and destroyed last; commands registered
// with the pool do not outlive it.
class Commands {
 public:
  Commands() { register_conflict_prepare_commands(registry_, pool_); }

  Answer prepare(const TempRepo& repo, const std::string& file) const {
    return dispatch_and_wait(registry_, "prepare_conflict_file",
                             {{"repoPath", repo.dir()}, {"file", file}}, {.timeout = 30s});
  }

 private:
  RepoPool pool_;
  Registry registry_;
};

// Five conflicting hunks, far enough apart that git keeps them apart; diff3 style, so each
// conflict carries its base.
std::string lines_with(const std::vector<std::string>& hunks) {
  std::string out;
  for (std::size_t i = 0; i < hunks.size(); ++i) {
    // Every kept line has its own text, such as "keep 1.0", so a diff cannot match it with a line
    // of another block. An empty hunk adds nothing, which leaves a place where both sides can
    // insert.
    for (int k = 0; k < 6; ++k) out += "keep " + std::to_string(i) + "." + std::to_string(k) + "\n";
    out += hunks[i];
  }
  // The common last line puts a clean region behind the final conflict as well.
  return out + "end\n";
}

TEST(PrepareConflictFile, EveryConflictOfARealMergeIsResolvedByRuleOrGetsAWordDiff) {
  TempRepo repo;
  // Has to be set before the merge, because git picks the marker style when it writes the markers.
  repo.git({"config", "merge.conflictStyle", "diff3"});
  const std::string file = "src/app.ts";
  repo.commit(file,
              lines_with({"  call(0);\n", "x = 0;\n", "// note\n", "", "import { a } from 'a';\n"}),
              "base");
  repo.branch("topic").checkout("topic");
  repo.commit(file,
              lines_with({"call(1);\n", "x = 2;\n", "// their note\n", "added(theirs);\n",
                          "import { a } from './local';\n"}),
              "theirs");
  repo.checkout("main");
  // Read hunk by hunk against the other two versions: the call differs from theirs only in
  // indentation, x gets two different values, the comment is reworded twice, the fourth hunk has
  // no base text, and the imports name different modules.
  repo.commit(file,
              lines_with({"  call(1);\n", "x = 1;\n", "// our note\n", "added(ours);\n",
                          "import { b } from 'b';\n"}),
              "ours");
  // The merge has to fail: the three index stages and the markers read below come from that.
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const Answer a = Commands().prepare(repo, file);
  ASSERT_TRUE(a.ok) << a;
  const json v = rebuild_editor_shape(a.value);
  // Stages 1, 2 and 3 of the index are base, ours and theirs. The helper returns git's output
  // without its final line break, so it is added back.
  EXPECT_EQ(v["base"], repo.git({"show", ":1:" + file}) + "\n");
  EXPECT_EQ(v["ours"], repo.git({"show", ":2:" + file}) + "\n");
  EXPECT_EQ(v["theirs"], repo.git({"show", ":3:" + file}) + "\n");
  EXPECT_EQ(v["working"], repo.read(file));
  EXPECT_EQ(v["textMergeable"], true);
  EXPECT_EQ(v["parseResult"]["conflictCount"], 5);
  EXPECT_EQ(v["parseResult"]["hasDiff3"], true);

  // Regions alternate clean, conflict, ...: the conflicts are the odd ids.
  EXPECT_EQ(v["classifications"], (json{{"1", "formatting"},
                                        {"3", "logic"},
                                        {"5", "trivial"},
                                        {"7", "both-added"},
                                        {"9", "import"}}));
  // The three are regions 1, 7 and 9; regions 3 and 5 get word diffs instead.
  EXPECT_EQ(v["autoResolvedCount"], 3);
  EXPECT_EQ(v["autoResolutions"]["1"], (json{{"choice", "ours"},
                                             {"conflictId", 1},
                                             {"lines", {"  call(1);"}},
                                             {"strategy", "formatting"}}));
  EXPECT_EQ(v["autoResolutions"]["7"]["lines"], (json{"added(ours);", "added(theirs);"}));
  // The merged imports hold our line first and theirs second, so the result equals neither side
  // and the choice is "custom".
  EXPECT_EQ(v["autoResolutions"]["9"], (json{{"choice", "custom"},
                                             {"conflictId", 9},
                                             {"lines",
                                              {"import { b } from 'b';",
                                               "import { a } from './local';"}},
                                             {"strategy", "import-merge"}}));
  // A logic conflict gets its word diff but is not suggested for the AI; a trivial one both.
  EXPECT_EQ(v["suggestedForAi"], json::array({5}));
  // One line per side, five tokens each. The semicolon stays in the same token as the digit, so
  // "1;" and "2;" are the changed words.
  EXPECT_EQ(v["wordDiffs"]["3"],
            (json{{"ours",
                   {{{{"text", "x"}, {"type", "equal"}},
                     {{"text", " "}, {"type", "equal"}},
                     {{"text", "="}, {"type", "equal"}},
                     {{"text", " "}, {"type", "equal"}},
                     {{"text", "1;"}, {"type", "removed"}}}}},
                  {"theirs",
                   {{{{"text", "x"}, {"type", "equal"}},
                     {{"text", " "}, {"type", "equal"}},
                     {{"text", "="}, {"type", "equal"}},
                     {{"text", " "}, {"type", "equal"}},
                     {{"text", "2;"}, {"type", "added"}}}}}}));

  std::set<std::string> seen;
  for (const auto& region : v["parseResult"]["regions"]) {
    if (region["type"] != "conflict") continue;
    const std::string id = std::to_string(region["id"].get<int>());
    EXPECT_TRUE(v["classifications"].contains(id)) << id;
    // Comparing two booleans for inequality demands exactly one of them: a conflict has either a
    // resolution or a word diff, never both and never neither.
    EXPECT_NE(v["autoResolutions"].contains(id), v["wordDiffs"].contains(id)) << id;
    seen.insert(id);
  }
  // Guards the loop itself: with no conflicts, or with repeated ids, the checks above could pass
  // without covering all five.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "UU " + file);  // nothing was written
}

// git's default marker style writes no base section: the base of each conflict comes from
// the index, so one line changed two ways is not taken for two additions and both versions
// are not kept, while a file added on both sides still is two additions.
TEST(PrepareConflictFile, TwoWayMarkersGetTheirBaseFromTheIndex) {
  TempRepo repo;
  repo.commit("other.txt", "other\n", "start");
  repo.commit("a.txt", "one\ntwo\nthree\n", "base");
  repo.branch("feature").checkout("feature");
  repo.commit("a.txt", "one\nTWO feature\nthree\n", "feature: a");
  repo.commit("new.txt", "alpha\nfeature line\n", "feature: new");
  repo.checkout("main");
  repo.commit("a.txt", "one\nTWO main\nthree\n", "main: a");
  repo.commit("new.txt", "alpha\nmain line\n", "main: new");
  ASSERT_FALSE(repo.try_git({"merge", "feature"}).ok);
  // Makes sure the merge really wrote two-way markers; a diff3 setting from elsewhere would let
  // the test pass without using the index.
  ASSERT_EQ(repo.read("a.txt").find("|||||||"), std::string::npos);

  const Commands commands;
  const Answer changed = commands.prepare(repo, "a.txt");
  ASSERT_TRUE(changed.ok) << changed;
  const json a = rebuild_editor_shape(changed.value);
  EXPECT_EQ(a["parseResult"]["conflictCount"], 1);
  EXPECT_EQ(a["parseResult"]["hasDiff3"], false);
  // Without the base line "two" this would look like two additions, and both "TWO main" and "TWO
  // feature" would be kept.
  EXPECT_EQ(a["classifications"], (json{{"1", "logic"}}));
  EXPECT_EQ(a["autoResolvedCount"], 0);
  EXPECT_TRUE(a["autoResolutions"].empty());
  EXPECT_TRUE(a["wordDiffs"].contains("1"));

  const Answer added = commands.prepare(repo, "new.txt");
  ASSERT_TRUE(added.ok) << added;
  const json n = rebuild_editor_shape(added.value);
  // Has to stop the test on failure, because the next line takes the first classification and
  // needs one to be there.
  ASSERT_EQ(n["parseResult"]["conflictCount"], 1);
  // The id is read from the answer, so the test does not depend on whether the shared line "alpha"
  // forms a clean region in front of the conflict.
  const std::string id = n["classifications"].begin().key();
  EXPECT_EQ(n["classifications"][id], "both-added");
  EXPECT_EQ(n["autoResolutions"][id]["strategy"], "both-added");
  EXPECT_EQ(n["autoResolutions"][id]["lines"], (json{"main line", "feature line"}));
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "UU a.txt\nAA new.txt");
}

TEST(PrepareConflictFile, FilesWithoutConflictsStagesOrWorkingCopy) {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "init");
  // Written but not committed, so the file is untracked.
  repo.write("loose.txt", "no markers\n");
  const Commands c;
  const json empty_parts = {{"autoResolutions", json::object()},
                            {"autoResolvedCount", 0},
                            {"classifications", json::object()},
                            {"suggestedForAi", json::array()},
                            {"wordDiffs", json::object()}};
  struct Row {
    const char* file;
    const char* working;
    json regions;
  };
  // A text that ends in a line break has an empty last line: "one\n" counts as two lines and its
  // region ends at 2. The missing file reads as an empty text, which is still one empty line, so
  // its region ends at 1.
  for (const Row& row :
       {Row{"a.txt", "one\n",
            json::array({{{"endLine", 2}, {"id", 0}, {"lines", {"one", ""}}, {"startLine", 0},
                          {"type", "clean"}}})},
        Row{"loose.txt", "no markers\n",
            json::array({{{"endLine", 2}, {"id", 0}, {"lines", {"no markers", ""}},
                          {"startLine", 0}, {"type", "clean"}}})},
        Row{"gone.txt", "",
            json::array({{{"endLine", 1}, {"id", 0}, {"lines", {""}}, {"startLine", 0},
                          {"type", "clean"}}})}}) {
    SCOPED_TRACE(row.file);
    const Answer a = c.prepare(repo, row.file);
    ASSERT_TRUE(a.ok) << a;
    const json v = rebuild_editor_shape(a.value);
    for (const auto& [key, value] : empty_parts.items()) EXPECT_EQ(v[key], value) << key;
    // No stages: a tracked file without a conflict, an untracked or a missing one.
    EXPECT_EQ(v["base"], "");
    EXPECT_EQ(v["ours"], "");
    EXPECT_EQ(v["theirs"], "");
    EXPECT_EQ(v["working"], row.working);
    EXPECT_EQ(v["textMergeable"], true);
    EXPECT_EQ(v["parseResult"],
              (json{{"conflictCount", 0}, {"hasDiff3", false}, {"regions", row.regions}}));
  }
}

// A file the editor's text would corrupt is analysed as empty and flagged, and is never
// touched: only one side may be taken for it.
TEST(PrepareConflictFile, BinaryAndNonUtf8FilesAreNotTextMergeableAndStayAsTheyAre) {
  const Commands c;
  // The strings with a NUL are given their lengths, 7 and 9 bytes; built from the literal alone
  // they would end at the NUL and be just "a".
  const std::vector<std::tuple<std::string, std::string, std::string>> table = {
      {"NUL bytes", std::string("a\0ours\n", 7), std::string("a\0theirs\n", 9)},
      {"Latin-1", "caf\xE9 ours\n", "caf\xE9 theirs\n"},
  };
  for (const auto& [label, ours, theirs] : table) {
    SCOPED_TRACE(label);
    TempRepo repo;
    repo.commit("data.txt", "base\n", "base");
    repo.branch("topic").checkout("topic").commit("data.txt", theirs, "theirs");
    repo.checkout("main").commit("data.txt", ours, "ours");
    ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);
    const std::string before = read_text(repo.path() / "data.txt");

    const Answer a = c.prepare(repo, "data.txt");
    ASSERT_TRUE(a.ok) << a;
    const json v = rebuild_editor_shape(a.value);
    EXPECT_EQ(v["textMergeable"], false);
    EXPECT_EQ(v["working"], "");
    EXPECT_EQ(v["parseResult"]["conflictCount"], 0);
    EXPECT_EQ(v["wordDiffs"], json::object());
    // Git treats content with a NUL as binary and writes no markers, so only the Latin-1 row can
    // check for them. There the conflict count of 0 comes from the analysis being given no text,
    // not from a file without markers.
    if (label == "Latin-1") {
      EXPECT_NE(before.find("<<<<<<<"), std::string::npos);  // git did write markers
      // The single byte E9 is not valid UTF-8 and comes back as U+FFFD, three bytes long. The side
      // is still shown although the working text is left empty.
      EXPECT_EQ(v["ours"], "caf\xEF\xBF\xBD ours\n");
    }
    EXPECT_EQ(read_text(repo.path() / "data.txt"), before);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "UU data.txt");
  }
}

// A file our side deleted and theirs changed has no markers: the answer says which sides
// hold it, so the editor shows a deletion instead of the other side's text under "Ours".
TEST(PrepareConflictFile, SaysWhichSidesHoldAFileOneSideDeleted) {
  const Commands c;
  TempRepo repo;
  repo.commit("gone.txt", "base\n", "base");
  repo.branch("topic").checkout("topic").commit("gone.txt", "theirs\n", "theirs");
  repo.checkout("main").remove("gone.txt").commit("ours deletes");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const Answer a = c.prepare(repo, "gone.txt");
  ASSERT_TRUE(a.ok) << a;
  // Read straight from the compact answer, where these members and conflictCount stand at the top
  // level.
  EXPECT_EQ(a.value["hasBase"], true);
  EXPECT_EQ(a.value["hasOurs"], false);
  EXPECT_EQ(a.value["hasTheirs"], true);
  // An empty text alone could also mean an empty file; only hasOurs being false marks the
  // deletion.
  EXPECT_EQ(a.value["ours"], "");
  EXPECT_EQ(a.value["theirs"], "theirs\n");
  EXPECT_EQ(a.value["conflictCount"], 0);
}

// A file past the limit a diff or a blame reads whole is prepared as one that is not text,
// without reading it: the editor offers only its sides.
TEST(PrepareConflictFile, AFilePastTheReadLimitIsNotTextMergeableAndNotRead) {
  const Commands c;
  TempRepo repo;
  // Grows line by line until it is just past the limit, so the test follows the limit if that
  // changes.
  std::string large;
  while (large.size() <= file_diff::limits().file_bytes) large += "theirs, a long line of text\n";
  repo.commit("big.txt", "base\n", "base");
  repo.branch("topic").checkout("topic").commit("big.txt", large, "theirs");
  repo.checkout("main").commit("big.txt", "ours\n", "ours");
  ASSERT_FALSE(repo.try_git({"merge", "topic"}).ok);

  const Answer a = c.prepare(repo, "big.txt");
  ASSERT_TRUE(a.ok) << a;
  // The large text alone would be far longer than this, so the bound shows that it is not in the
  // answer in any member.
  EXPECT_LT(a.value.dump().size(), 1000u);
  const json v = rebuild_editor_shape(a.value);
  EXPECT_EQ(v["textMergeable"], false);
  // All four texts are empty, including the small base and ours: one side past the limit is
  // enough.
  for (const char* text : {"base", "ours", "theirs", "working"}) EXPECT_EQ(v[text], "") << text;
  EXPECT_EQ(v["parseResult"]["conflictCount"], 0);
}

TEST(PrepareConflictFile, StaysInsideTheWorkTree) {
  TempRepo repo;
  repo.commit("a.txt", "a\n", "init");
  // A sibling of the repository, named after it, so that the links below have a real target
  // outside the work tree.
  const fs::path outside = repo.path().parent_path() / (repo.path().filename().string() + "-out");
  fs::create_directories(outside);
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // anything reads it. The marker text would show up as a conflict if a link were followed.
  std::ofstream(outside / "secret") << "<<<<<<< secret\n";
  fs::create_symlink(outside / "secret", repo.path() / "link");
  fs::create_symlink(outside, repo.path() / "dirlink");
  const Commands c;
  // A parent path, one that climbs out from a subdirectory, an absolute path, a path into the git
  // directory and an empty one. Each is refused with the path repeated exactly as it was given.
  for (const std::string file : {"../x", "a/../../x", "/etc/passwd", ".git/config", ""}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(c.prepare(repo, file),
              (Answer{false, {{"code", "INTERNAL"}, {"message", "Invalid path: " + file}}}));
  }
  // A link is read as git stores it, its target's name; a link on the way reads nothing.
  const Answer link = c.prepare(repo, "link");
  ASSERT_TRUE(link.ok) << link;
  EXPECT_EQ(link.value["working"], (outside / "secret").string());
  const Answer through = c.prepare(repo, "dirlink/secret");
  ASSERT_TRUE(through.ok) << through;
  // Answered like a missing file: the command succeeds and the text is empty.
  EXPECT_EQ(through.value["working"], "");
  fs::remove_all(outside);
}

}  // namespace conflict_prepare_commands_test
}  // namespace
}  // namespace korvane::app::commands
