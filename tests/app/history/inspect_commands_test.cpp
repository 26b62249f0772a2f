/*
 * Runs the history inspection commands against real temporary repositories and compares the
 * answers with what git reports. A test builds a TempRepo, sends a command name and JSON arguments
 * through Commands, and reads the Answer: ok tells success from error, and value holds the result
 * or the error object. Most expected hashes, dates and diffs are asked of git on the same
 * repository instead of being written out as constants. Positions such as main~1 or HEAD~1 depend
 * on the order in which a test makes its commits.
 */
#include "app/commands/history/inspect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/worktree/file_diff.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace inspect_commands_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;

using Answer = korvane::testing::CommandAnswer;
using Commands = korvane::testing::FamilyClient<register_inspect_commands>;

// Stands between the old and the new path in the "file" text of a renamed file.
const std::string kArrow = " \xE2\x86\x92 ";

// Keeps the order of the rows, so a comparison checks sorting as well as membership. It serves
// both the "commits" and the "entries" arrays.
std::vector<std::string> hashes_of(const json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["hash"]);
  return out;
}

// ---- search_commits -----------------------------------------------------------------------

// main: base, then five commits of which "fix" names three (one in capitals), by two authors;
// topic: one more "fix" only reachable from its branch.
TempRepo search_repo() {
  // From the tip down, main holds "docs four" (main), "FIX three" (main~1), "feature two"
  // (main~2), "fix: one" (main~3) and "base" (main~4). topic adds one commit on top of main, which
  // makes six in all.
  TempRepo repo;
  repo.commit("a.txt", "0\n", "base");
  repo.commit("a.txt", "1\n", "fix: one");
  repo.commit("b.txt", "2\n", "feature two");
  repo.write("a.txt", "3\n");
  repo.git({"add", "-A"});
  // Goes through git directly because this commit needs its own author, with a pipe in the name
  // and another in the subject.
  repo.git({"commit", "-q", "--author=Bob|Pipe <bob@example.com>", "-m", "FIX three | with pipe"});
  repo.commit("b.txt", "4\n", "docs four");
  repo.branch("topic").checkout("topic").commit("c.txt", "t\n", "fix on topic").checkout("main");
  return repo;
}

TEST(SearchCommits, PagesTheMatchesOfEveryRefAndCountsThem) {
  TempRepo repo = search_repo();
  const Commands c;
  // Lays the given filters over the repository path, so a case names only what it is about.
  const auto search = [&](json extra) {
    json args{{"repoPath", repo.dir()}};
    args.update(extra);
    return c.call("search_commits", args);
  };

  // Newest first across all refs, matched without regard to case.
  const Answer all = search({{"message", "fix"}});
  ASSERT_TRUE(all.ok) << all;
  EXPECT_EQ(hashes_of(all.value["commits"]),
            (std::vector<std::string>{repo.rev("topic"), repo.rev("main~1"), repo.rev("main~3")}));
  // All three matches fit on this page, so the total equals its length and nothing is left over.
  EXPECT_EQ(all.value["totalCount"], 3);
  EXPECT_EQ(all.value["hasMore"], false);
  // Counts the commits of the repository, not the matches: five on main and one on topic.
  EXPECT_EQ(all.value["repoTotalCount"], 6);

  // A page in the middle: the count of every match comes from the count query.
  const Answer page = search({{"message", "fix"}, {"count", 1}, {"skip", 1}});
  ASSERT_TRUE(page.ok) << page;
  EXPECT_EQ(hashes_of(page.value["commits"]), std::vector<std::string>{repo.rev("main~1")});
  EXPECT_EQ(page.value["hasMore"], true);
  EXPECT_EQ(page.value["totalCount"], 3);

  // The last page counts what it was given and passed over.
  const Answer last = search({{"message", "fix"}, {"count", 1}, {"skip", 2}});
  EXPECT_EQ(last.value["hasMore"], false);
  // Two passed over and one given make 3.
  EXPECT_EQ(last.value["totalCount"], 3);

  // A pipe in the subject or the author's name keeps every field in its place.
  const json& row = page.value["commits"][0];
  EXPECT_EQ(row["message"], "FIX three | with pipe");
  EXPECT_EQ(row["author"], "Bob|Pipe");
  EXPECT_EQ(row["parents"], json::array({repo.rev("main~2")}));
  // Asks git for the abbreviation, because its length can depend on the repository.
  EXPECT_EQ(row["shortHash"], repo.git({"rev-parse", "--short", "main~1"}));
  // git prints the author time in seconds and the row carries milliseconds, hence the factor 1000.
  EXPECT_EQ(row["date"], std::stoll(repo.git({"log", "-1", "--format=%at", "main~1"})) * 1000);
  // No branch or tag points at main~1, and the key is then an empty array, not absent.
  EXPECT_EQ(row["refs"], json::array());

  // Author (case-sensitive on its own), path and the combination of filters.
  EXPECT_EQ(hashes_of(search({{"author", "Bob|Pipe"}}).value["commits"]),
            std::vector<std::string>{repo.rev("main~1")});
  EXPECT_EQ(search({{"author", "bob|pipe"}}).value["totalCount"], 0);
  EXPECT_EQ(hashes_of(search({{"filePath", "b.txt"}}).value["commits"]),
            (std::vector<std::string>{repo.rev("main"), repo.rev("main~2")}));
  // Filters narrow each other: three commits say "fix", but only the one on topic touches c.txt.
  EXPECT_EQ(search({{"message", "fix"}, {"filePath", "c.txt"}}).value["totalCount"], 1);
  EXPECT_EQ(search({{"message", "nothing like it"}}).value["commits"], json::array());
}

TEST(SearchCommits, CountsAgainAfterTheRefsMove) {
  TempRepo repo = search_repo();
  const Commands c;
  const json args{{"repoPath", repo.dir()}, {"message", "fix"}, {"count", 1}};
  EXPECT_EQ(c.call("search_commits", args).value["totalCount"], 3);
  // The same arguments are sent twice before the refs move, so a count remembered from the first
  // call would have to be renewed below.
  EXPECT_EQ(c.call("search_commits", args).value["repoTotalCount"], 6);

  // The new commit on main matches the search, so the matches go from 3 to 4 and the commits from
  // 6 to 7.
  repo.commit("d.txt", "d\n", "another fix");
  const Answer after = c.call("search_commits", args);
  EXPECT_EQ(after.value["totalCount"], 4);
  EXPECT_EQ(after.value["repoTotalCount"], 7);

  // The forced -D is needed because topic was never merged into main. Its only own commit is a
  // match, so the count falls back from 4 to 3.
  repo.git({"branch", "-D", "topic"});
  EXPECT_EQ(c.call("search_commits", args).value["totalCount"], 3);
}

TEST(SearchCommits, LooksUpOneRevisionAndIgnoresTheFilters) {
  TempRepo repo = search_repo();
  // An annotated tag is an object of its own, with its own hash. The lookup has to answer the
  // commit behind it, not the tag object.
  repo.git({"tag", "-a", "v1", "-m", "release", "main~2"});
  const Commands c;
  struct Case {
    const char* hash;
    std::string want;
  };
  const Case cases[] = {
      {"topic", repo.rev("topic")},
      {"v1", repo.rev("main~2")},
      {"HEAD~3", repo.rev("main~3")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.hash);
    // Applied as filters, the message or the skip of 5 would each leave an empty page, so one
    // returned commit shows that both were ignored.
    const Answer a = c.call("search_commits", {{"repoPath", repo.dir()}, {"hash", k.hash},
                                               {"message", "no such text"}, {"skip", 5}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(hashes_of(a.value["commits"]), std::vector<std::string>{k.want});
    EXPECT_EQ(a.value["totalCount"], 1);
    EXPECT_EQ(a.value["hasMore"], false);
    EXPECT_FALSE(a.value.contains("repoTotalCount"));
  }
  // Eight leading digits are enough for git to find the commit in so small a repository.
  const std::string abbreviated = repo.rev("main~1").substr(0, 8);
  EXPECT_EQ(hashes_of(c.call("search_commits", {{"repoPath", repo.dir()}, {"hash", abbreviated}})
                          .value["commits"]),
            std::vector<std::string>{repo.rev("main~1")});
  const Answer decorated =
      c.call("search_commits", {{"repoPath", repo.dir()}, {"hash", "main"}});
  // The ref texts follow git's decoration, where the branch that is checked out appears behind
  // "HEAD ->".
  EXPECT_EQ(decorated.value["commits"][0]["refs"], json::array({"HEAD -> main"}));

  const Answer unknown = c.call("search_commits", {{"repoPath", repo.dir()}, {"hash", "nosuchrev"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.code(), "INTERNAL");
  // Only the start of the message is fixed here; the rest is left open.
  EXPECT_TRUE(unknown.message().starts_with("Commit not found: ")) << unknown;
}

// ---- get_commit_detail ----------------------------------------------------------------------

TEST(CommitDetail, ListsTheRootCommitsFilesAsAddedWithTheWholeMessage) {
  TempRepo repo;
  repo.write("a.txt", "one\ntwo\n").write("dir/b.txt", "b\n");
  // The message ends in blank lines on purpose: the answer drops them but keeps the blank line
  // between subject and body.
  repo.commit("Subject line\n\nBody | with pipe\n\n");
  const Commands c;
  // This commit has no parent to compare with, so each of its files counts as added in full.
  const Answer a = c.call("get_commit_detail", {{"repoPath", repo.dir()}, {"hash", "HEAD"}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["hash"], "HEAD");  // as sent
  EXPECT_EQ(a.value["message"], "Subject line\n\nBody | with pipe");
  EXPECT_EQ(a.value["author"], "Ada Tester");
  // Here the date is git's ISO 8601 text, unlike the millisecond number in a search row.
  EXPECT_EQ(a.value["date"], repo.git({"log", "-1", "--format=%aI"}));
  EXPECT_EQ(a.value["files"],
            json::parse(R"([{"added":2,"binary":false,"file":"a.txt","removed":0,"status":"A"},
                            {"added":1,"binary":false,"file":"dir/b.txt","removed":0,"status":"A"}])"));
}

TEST(CommitDetail, GivesRealPathsRenamesAndBinarySizes) {
  TempRepo repo;
  const std::string odd = "d\xC3\xA9j\xC3\xA0 vu \"quoted\".txt";  // quoted by git's usual form
  // The length is given because the text starts with a NUL byte: built from the pointer alone, the
  // string would be empty. The NUL also makes git treat the files as binary.
  const std::string blob("\x00\x01\x02 binary", 10);
  // The extra byte keeps gone.bin from being identical to the moved file, so the exact match for
  // the rename is "old name.bin".
  repo.write("old name.bin", blob).write("gone.bin", blob + "x").write(odd, "x\n");
  repo.write("keep.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  repo.commit("first");
  // A tab in the new name would break any reading that splits git's tab-separated file lists
  // without care for quoted paths.
  repo.git({"mv", "old name.bin", "new\tname.bin"});
  repo.git({"rm", "-q", "gone.bin"});
  repo.write(odd, "y\n").write("keep.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
  repo.commit("second");

  const Commands c;
  const Answer a = c.call("get_commit_detail", {{"repoPath", repo.dir()}, {"hash", repo.head()}});
  ASSERT_TRUE(a.ok) << a;
  // Keyed by file name, so this test does not depend on the order of the list.
  json by_file = json::object();
  for (const auto& f : a.value["files"]) by_file[f["file"].get<std::string>()] = f;
  // The rename counts as one entry; with the deletion and the two edits that makes four.
  ASSERT_EQ(by_file.size(), 4u) << a.value["files"];
  // The whole object is compared, so a deleted binary file has zero line counts and no "size" key.
  EXPECT_EQ(by_file["gone.bin"],
            json::parse(R"({"added":0,"binary":true,"file":"gone.bin","removed":0,"status":"D"})"));
  // One replaced line counts once as added and once as removed.
  EXPECT_EQ(by_file["keep.txt"]["added"], 1);
  EXPECT_EQ(by_file["keep.txt"]["removed"], 1);
  EXPECT_EQ(by_file[odd]["status"], "M");
  const json& moved = by_file["old name.bin" + kArrow + "new\tname.bin"];
  EXPECT_EQ(moved["status"], "R");
  EXPECT_EQ(moved["binary"], true);
  // The moved file was not edited, so its size is the 10 bytes of the blob.
  EXPECT_EQ(moved["size"], blob.size());
}

TEST(CommitDetail, ShowsAMergeAgainstItsFirstParentAndAnEmptyCommitWithoutFiles) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.branch("side").checkout("side").commit("side.txt", "s\n").checkout("main");
  // main has moved on since side was branched off, so this makes a real merge commit with two
  // parents and not a fast-forward.
  repo.commit("main.txt", "m\n").merge("side");
  repo.git({"commit", "-q", "--allow-empty", "-m", "nothing"});
  const Commands c;
  // The empty commit is HEAD, so the merge is HEAD~1.
  const Answer merge = c.call("get_commit_detail", {{"repoPath", repo.dir()}, {"hash", "HEAD~1"}});
  ASSERT_TRUE(merge.ok) << merge;
  ASSERT_EQ(merge.value["files"].size(), 1u);
  // Against the first parent, which already had main.txt, the merge brings in side.txt alone.
  // Against the second parent it would have listed main.txt instead.
  EXPECT_EQ(merge.value["files"][0]["file"], "side.txt");
  EXPECT_EQ(c.call("get_commit_detail", {{"repoPath", repo.dir()}, {"hash", "HEAD"}}).value["files"],
            json::array());
  EXPECT_FALSE(c.call("get_commit_detail", {{"repoPath", repo.dir()}, {"hash", "nosuchrev"}}).ok);
}

// ---- blame_file ---------------------------------------------------------------------------

TEST(BlameFile, AlignsAModifiedWorkingFileWithTheCommitsOfItsLines) {
  TempRepo repo;
  repo.commit("f.txt", "one\ntwo\n", "first");
  repo.commit("f.txt", "one\ntwo\nthree\n", "second");
  const std::string first = repo.rev("HEAD~1");
  const std::string second = repo.head();
  repo.write("f.txt", "new top\none\nthree\n");  // a line added above, "two" removed

  const Commands c;
  const Answer work = c.call("blame_file", {{"repoPath", repo.dir()}, {"filePath", "f.txt"}});
  ASSERT_TRUE(work.ok) << work;
  const json& lines = work.value["lines"];
  ASSERT_EQ(lines.size(), 3u) << lines;
  // Forty zeros are the id git's blame gives to a line that is not committed yet.
  const std::string zero(40, '0');
  const std::vector<std::pair<std::string, std::string>> want = {
      {"new top", zero}, {"one", first}, {"three", second}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]["content"], want[i].first);
    EXPECT_EQ(lines[i]["hash"], want[i].second);
    // Line numbers start at 1.
    EXPECT_EQ(lines[i]["lineNum"], i + 1);
    EXPECT_EQ(lines[i]["summary"], "");
  }
  EXPECT_EQ(lines[1]["author"], "Ada Tester");
  // Seconds since the epoch here, without the factor 1000 of a search row.
  EXPECT_EQ(lines[1]["date"], std::stoll(repo.git({"log", "-1", "--format=%at", first})));

  // At a commit: the lines of that version, whatever the working file holds.
  const Answer old = c.call("blame_file",
                            {{"repoPath", repo.dir()}, {"filePath", "f.txt"}, {"commit", "HEAD~1"}});
  ASSERT_TRUE(old.ok) << old;
  ASSERT_EQ(old.value["lines"].size(), 2u);
  EXPECT_EQ(old.value["lines"][1]["content"], "two");
  EXPECT_EQ(old.value["lines"][1]["hash"], first);
  // A null commit is accepted like a missing one and gives three lines again, where HEAD~1 gave
  // two.
  EXPECT_EQ(c.call("blame_file", {{"repoPath", repo.dir()}, {"filePath", "f.txt"}, {"commit", nullptr}})
                .value["lines"].size(),
            3u);
  // A path that does not exist is an error for blame, not an empty list.
  EXPECT_FALSE(c.call("blame_file", {{"repoPath", repo.dir()}, {"filePath", "missing.txt"}}).ok);
}

// A file over the diff's size limit is neither blamed nor diffed: its size is asked first.
// The blame says the file is too large to blame, with sizes the page can show; the diff takes
// the short form a diff gives such a file. Output that passes the limit of what is held (a
// file of many empty lines) stops git and answers the same way.
TEST(BlameFile, AndFileDiffAtCommitStopAtTheDiffLimit) {
  // Taken before the test puts smaller limits in place, so the sizes built here follow the real
  // ones.
  const file_diff::Limits real = file_diff::limits();
  TempRepo repo;
  repo.commit("small.txt", "a\nb\n", "small");
  // The newline counts too: file_bytes letters and one newline are file_bytes + 1.
  repo.commit("big.txt", std::string(real.file_bytes, 'x') + "\n", "big");  // one byte over
  repo.commit("big.txt", std::string(real.file_bytes - 1, 'y') + "\n", "at the limit");
  // Not committed, so HEAD holds a version exactly at the limit while the working file is one byte
  // over it.
  repo.write("big.txt", std::string(real.file_bytes, 'z') + "\n");
  const std::string over = repo.rev("HEAD~1");

  const Commands c;
  const auto blame_answer = [&](json extra) {
    extra["repoPath"] = repo.dir();
    return c.call("blame_file", extra);
  };
  // For blames that must succeed; gives the number of lines.
  const auto blame = [&](json extra) {
    const Answer a = blame_answer(std::move(extra));
    EXPECT_TRUE(a.ok) << a;
    return a.value["lines"].size();
  };
  // Builds the complete error answer, so one equality check covers the message as well as the
  // details the page reads.
  const auto too_large = [&](const std::string& file, std::uint64_t size, std::uint64_t limit,
                             bool many_lines, const std::string& why) {
    return Answer{false, json{{"code", "INTERNAL"},
                              {"message", file + " is too large to blame (" + why + ")"},
                              {"operation", "blame"},
                              {"details",
                               {{"reason", "tooLarge"},
                                {"path", file},
                                {"fileBytes", size},
                                {"limitBytes", limit},
                                {"tooManyLines", many_lines}}}}};
  };
  // A result that is not text becomes an empty string, so a later search in it fails as an
  // ordinary check and does not throw.
  const auto diff_at = [&](const std::string& file, const std::string& rev) {
    const Answer a =
        c.call("file_diff_at_commit", {{"repoPath", repo.dir()}, {"filePath", file}, {"commit", rev}});
    EXPECT_TRUE(a.ok) << a;
    return a.value.is_string() ? a.value.get<std::string>() : std::string();
  };

  // One byte over the limit still shows as 4.0 MB in the text; the details carry the exact byte
  // counts.
  const Answer over_limit = too_large("big.txt", real.file_bytes + 1, real.file_bytes, false,
                                      "4.0 MB; files over 4 MB are not blamed");
  EXPECT_EQ(blame_answer({{"filePath", "big.txt"}, {"commit", over}}), over_limit);
  EXPECT_EQ(blame_answer({{"filePath", "big.txt"}}), over_limit);  // the working file is over it too
  // A file of exactly file_bytes is still blamed, so the limit is inclusive. Its content is one
  // long line.
  EXPECT_EQ(blame({{"filePath", "big.txt"}, {"commit", "HEAD"}}), 1u);
  EXPECT_EQ(blame({{"filePath", "small.txt"}, {"commit", "HEAD"}}), 2u);

  const std::string big_new = diff_at("big.txt", over);
  // git show indents the commit message by four spaces, so this finds the commit header, which the
  // short form keeps.
  EXPECT_NE(big_new.find("    big\n"), std::string::npos) << big_new.substr(0, 400);
  EXPECT_NE(big_new.find("diff --git a/big.txt b/big.txt\nnew file mode 100644\n"
                         "Binary files /dev/null and b/big.txt differ\n"),
            std::string::npos)
      << big_new.substr(0, 400);
  // Shrunk below the limit, but the parent's version is over it.
  const std::string shrunk = diff_at("big.txt", "HEAD");
  EXPECT_NE(shrunk.find("Binary files a/big.txt and b/big.txt differ\n"), std::string::npos)
      << shrunk.substr(0, 400);
  // Both versions are around the file limit in size, so an answer this short cannot contain their
  // text.
  EXPECT_LT(shrunk.size(), 1000u);
  // HEAD~2 is the commit of small.txt, which gets an ordinary patch.
  EXPECT_NE(diff_at("small.txt", repo.rev("HEAD~2")).find("+b\n"), std::string::npos);

  // Small limits, and files under the file limit whose output passes what may be held.
  const file_diff::LimitsForTests small({.file_bytes = 1000, .answer_bytes = 600});
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "l\n";  // 600 bytes, 300 blame records
  repo.commit("many.txt", lines, "many lines");
  EXPECT_EQ(blame_answer({{"filePath", "many.txt"}, {"commit", "HEAD"}}),
            too_large("many.txt", 600, 1000, true, "too many lines"));
  EXPECT_NE(diff_at("many.txt", "HEAD").find("Binary files /dev/null and b/many.txt differ\n"),
            std::string::npos);
  // Two lines of blame fit in the small answer limit, so a short file is still answered normally.
  EXPECT_EQ(blame({{"filePath", "small.txt"}, {"commit", "HEAD"}}), 2u);
  repo.commit("over.txt", std::string(1500, 'o'), "over the small limit");
  // 1500 / 1024 is about 1.46, shown as 1.5 KB, while the limit of 1000 is under one KB and stays
  // in bytes. This file is refused for its size, so tooManyLines is false.
  EXPECT_EQ(blame_answer({{"filePath", "over.txt"}, {"commit", "HEAD"}}),
            too_large("over.txt", 1500, 1000, false, "1.5 KB; files over 1000 B are not blamed"));
}

// ---- file_history -------------------------------------------------------------------------

TEST(FileHistory, FollowsARenameAndKeepsOddAndEmptySubjects) {
  TempRepo repo;
  repo.write("old.txt", "a\nb\nc\nd\n");
  repo.git({"add", "-A"});
  // git refuses an empty message unless told otherwise, so this commit is made by hand.
  repo.git({"commit", "-q", "--allow-empty-message", "-m", ""});
  repo.commit("other.txt", "x\n", "unrelated");
  // Moved without an edit and committed alone, so git sees an exact rename to follow back to
  // old.txt.
  repo.git({"mv", "old.txt", "new.txt"});
  repo.commit("move: it | now -- here");
  repo.commit("new.txt", "a\nb\nc\nd\ne\n", "grow");

  const Commands c;
  const Answer a = c.call("file_history", {{"repoPath", repo.dir()}, {"filePath", "new.txt"}});
  ASSERT_TRUE(a.ok) << a;
  const json& entries = a.value["entries"];
  ASSERT_EQ(entries.size(), 3u) << entries;
  // HEAD~2 touched only other.txt and is absent. HEAD~3 knew the file as old.txt and is present.
  EXPECT_EQ(hashes_of(entries),
            (std::vector<std::string>{repo.head(), repo.rev("HEAD~1"), repo.rev("HEAD~3")}));
  EXPECT_EQ(entries[0]["message"], "grow");
  EXPECT_EQ(entries[1]["message"], "move: it | now -- here");
  EXPECT_EQ(entries[2]["message"], "");
  EXPECT_EQ(entries[2]["author"], "Ada Tester");
  EXPECT_EQ(entries[2]["shortHash"], repo.git({"rev-parse", "--short", "HEAD~3"}));
  // The date is git's relative form, so only its ending can be checked without depending on the
  // clock.
  EXPECT_TRUE(entries[2]["date"].get<std::string>().ends_with(" ago")) << entries[2];

  // Unlike blame, the history of an unknown path is a success with no entries.
  EXPECT_EQ(c.call("file_history", {{"repoPath", repo.dir()}, {"filePath", "never.txt"}}).value,
            json({{"entries", json::array()}}));
}

// ---- file_diff_at_commit ------------------------------------------------------------------

TEST(FileDiffAtCommit, AnswersGitsShowOfThatFileOnly) {
  TempRepo repo;
  repo.commit("a.txt", "a\n").commit("b.txt", "b\n");
  repo.write("a.txt", "a2\n").write("b.txt", "b2\n").commit("both");
  const Commands c;
  const auto show = [&](const char* file, const char* commit) {
    return c.call("file_diff_at_commit",
                  {{"repoPath", repo.dir()}, {"filePath", file}, {"commit", commit}});
  };
  const Answer both = show("a.txt", "HEAD");
  ASSERT_TRUE(both.ok) << both;
  // try_git is used for its raw output: the command has to keep the final newline, which is also
  // checked below.
  EXPECT_EQ(both.value, repo.try_git({"show", "HEAD", "--", "a.txt"}).out);
  EXPECT_NE(both.value.get<std::string>().find("+a2\n"), std::string::npos);
  EXPECT_EQ(both.value.get<std::string>().find("b2"), std::string::npos);
  EXPECT_TRUE(both.value.get<std::string>().ends_with("\n"));

  // A commit that left the file alone: whatever git shows for it, and no patch.
  const Answer untouched = show("a.txt", "HEAD~1");
  ASSERT_TRUE(untouched.ok) << untouched;
  EXPECT_EQ(untouched.value, repo.try_git({"show", "HEAD~1", "--", "a.txt"}).out);
  EXPECT_EQ(untouched.value.get<std::string>().find("diff --git"), std::string::npos);
}

// ---- get_reflog ---------------------------------------------------------------------------

TEST(Reflog, AnswersTheNewestPositionsOfHead) {
  TempRepo repo;
  repo.commit("a.txt", "1\n").commit("a.txt", "2\n").commit("a.txt", "3\n");
  // Creating the branch leaves HEAD where it is; the checkout adds the fourth and newest entry to
  // HEAD's reflog.
  repo.branch("side").checkout("side");
  const Commands c;
  // A limit of 0 means no entries, not "no limit".
  EXPECT_EQ(c.call("get_reflog", {{"repoPath", repo.dir()}, {"limit", 0}}).value,
            json({{"entries", json::array()}}));
  const Answer a = c.call("get_reflog", {{"repoPath", repo.dir()}, {"limit", 3}});
  ASSERT_TRUE(a.ok) << a;
  const json& e = a.value["entries"];
  ASSERT_EQ(e.size(), 3u) << e;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i]["selector"], "HEAD@{" + std::to_string(i) + "}");
    // Resolving the same selector through git checks that the entries are neither shifted nor
    // reordered.
    EXPECT_EQ(e[i]["hash"], repo.rev("HEAD@{" + std::to_string(i) + "}"));
    EXPECT_EQ(e[i]["shortHash"], e[i]["hash"].get<std::string>().substr(0, 7));
  }
  EXPECT_EQ(e[0]["action"], "checkout: moving from main to side");
  EXPECT_EQ(e[1]["action"], "commit: change a.txt");
  // The checkout moved HEAD to a branch at the same commit, so HEAD's commit time still belongs to
  // entry 1.
  EXPECT_EQ(e[1]["date"], std::stoll(repo.git({"log", "-1", "--format=%ct"})));
}

// ---- option-like input --------------------------------------------------------------------

// Every revision, pattern and path of these commands, given a text git would read as an
// option: each is refused or taken as plain text, and nothing is written.
TEST(InspectCommands, TakeOptionLikeTextsAsTextAndWriteNothing) {
  TempRepo repo;
  repo.commit("a.txt", "a\n").commit("a.txt", "b\n");
  // Lies beside the repository, where git status cannot see it, so the loop checks for the file
  // separately.
  const fs::path target = repo.path().parent_path() / "written-by-git";
  const std::string output = "--output=" + target.string();
  const std::string exec = "--exec=touch " + target.string();
  const std::string dir = repo.dir();
  const std::string head = repo.head();
  // Taken with ignored files included, so that a file hidden by an ignore rule would count as a
  // change too.
  const std::string status_before = repo.git({"status", "--porcelain", "--ignored"});

  struct Case {
    const char* command;
    json args;
    bool ok;  // searched as text (true) or refused (false)
  };
  std::vector<Case> cases;
  // A revision has to name a commit, so such a text is refused. As a message, author or path
  // filter it merely matches nothing, which is a success. Blame needs an existing file, so there
  // the path is refused as well.
  for (const std::string& text : {std::string("-D"), output, exec}) {
    cases.push_back({"search_commits", {{"repoPath", dir}, {"hash", text}}, false});
    cases.push_back({"search_commits", {{"repoPath", dir}, {"message", text}}, true});
    cases.push_back({"search_commits", {{"repoPath", dir}, {"author", text}}, true});
    cases.push_back({"search_commits", {{"repoPath", dir}, {"filePath", text}}, true});
    cases.push_back({"get_commit_detail", {{"repoPath", dir}, {"hash", text}}, false});
    cases.push_back({"blame_file", {{"repoPath", dir}, {"filePath", "a.txt"}, {"commit", text}}, false});
    cases.push_back({"blame_file", {{"repoPath", dir}, {"filePath", text}, {"commit", head}}, false});
    cases.push_back({"file_history", {{"repoPath", dir}, {"filePath", text}}, true});
    cases.push_back({"file_diff_at_commit", {{"repoPath", dir}, {"filePath", "a.txt"}, {"commit", text}}, false});
    cases.push_back({"file_diff_at_commit", {{"repoPath", dir}, {"filePath", text}, {"commit", head}}, true});
  }
  const Commands c;
  for (const Case& k : cases) {
    // The inner parentheses make a std::string first; two plain C strings could not be joined with
    // +.
    SCOPED_TRACE(k.command + (" " + k.args.dump()));
    const Answer a = c.call(k.command, k.args);
    EXPECT_EQ(a.ok, k.ok) << a;
    // The answers differ in shape: file_diff_at_commit returns plain text, so the keys are looked
    // up only in objects.
    if (a.ok && a.value.is_object() && a.value.contains("commits")) {
      EXPECT_EQ(a.value["commits"], json::array());
    }
    if (a.ok && a.value.is_object() && a.value.contains("entries")) {
      EXPECT_EQ(a.value["entries"], json::array());
    }
    // Checked after each case, so the trace names the command that wrote something.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(repo.git({"status", "--porcelain", "--ignored"}), status_before);
  }
}

}  // namespace inspect_commands_test
}  // namespace
}  // namespace korvane::app::commands
