/*
 * Drives the stack file's reading, writing and pruning against temporary repositories and compares
 * both the returned JSON and the bytes left on disk. Two places matter: stacks.json in the data
 * directory, and an older copy under the work tree's .korvane directory, which a read may move,
 * back up or leave alone. The tests place files by hand, call the functions, then use the path
 * helpers to see what was moved aside. Reads count as actions here, since a plain read can
 * relocate the work-tree file.
 */
#include "core/stacks/stack_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::stack {
namespace {
namespace stack_file_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::write_text;
using korvane::testing::TempRepo;
using nlohmann::json;

fs::path data_dir(const TempRepo& repo) { return config::repo_data_dir(repo.dir()); }
fs::path stacks_path(const TempRepo& repo) { return data_dir(repo) / "stacks.json"; }
fs::path legacy_path(const TempRepo& repo) { return repo.path() / ".korvane" / "stacks.json"; }

// Names in the data directory that start with `prefix`.
std::vector<fs::path> siblings(const TempRepo& repo, const std::string& prefix) {
  std::vector<fs::path> out;
  // directory_iterator throws on a missing directory, so a test may ask for siblings before
  // anything has been written.
  if (!fs::exists(data_dir(repo))) return out;
  for (const auto& e : fs::directory_iterator(data_dir(repo))) {
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  }
  return out;
}

// The vector parameter keeps `branches` a JSON array even when it is empty: stack("empty", {})
// gives "branches": [].
json stack(const std::string& name, std::vector<std::string> branches) {
  return json{{"name", name},        {"base", "main"},     {"branches", branches},
              {"created", "2026-01-02T03:04:05Z"}, {"autoSync", false}};
}

// json::array() is spelled out because a bare {} would become null in nlohmann::json, and the
// comparison with an empty list would fail.
const json kEmpty = json{{"stacks", json::array()}};

TEST(StackFile, ReadsAsEmptyAndCreatesNothingWhenThereIsNoFile) {
  TempRepo repo;
  EXPECT_EQ(read_stacks_file(repo.dir()), kEmpty);
  EXPECT_FALSE(fs::exists(data_dir(repo)));
  // Pruning a list that does not exist is a success with no names, and it must not create the data
  // directory as a side effect.
  EXPECT_TRUE(remove_branch_from_stacks(repo.dir(), "x").empty());
  EXPECT_FALSE(fs::exists(data_dir(repo)));
}

TEST(StackFile, WritesSortedTwoSpaceJsonWithoutFinalLineFeedAndReadsItBack) {
  TempRepo repo;
  json doc = {{"stacks", {stack("s", {"a", "b"})}}, {"zExtra", {{"kept", json::array()}}}};
  ASSERT_TRUE(write_stacks_file(repo.dir(), doc));
  // stack() gives "name" first, yet "autoSync" leads here, because nlohmann::json keeps object
  // keys sorted. The exact text pins the two-space indent, the empty array on one line and the
  // missing line feed after the last brace.
  EXPECT_EQ(read_text(stacks_path(repo)),
            "{\n"
            "  \"stacks\": [\n"
            "    {\n"
            "      \"autoSync\": false,\n"
            "      \"base\": \"main\",\n"
            "      \"branches\": [\n"
            "        \"a\",\n"
            "        \"b\"\n"
            "      ],\n"
            "      \"created\": \"2026-01-02T03:04:05Z\",\n"
            "      \"name\": \"s\"\n"
            "    }\n"
            "  ],\n"
            "  \"zExtra\": {\n"
            "    \"kept\": []\n"
            "  }\n"
            "}");
  EXPECT_EQ(read_stacks_file(repo.dir()), doc);
  // Any valid JSON comes back as it is.
  ASSERT_TRUE(write_stacks_file(repo.dir(), json::array({1, 2})));
  EXPECT_EQ(read_stacks_file(repo.dir()), json::array({1, 2}));
  // The file now holds [1,2], which has no "stacks" member. Pruning has to accept that shape and
  // report nothing instead of throwing.
  EXPECT_TRUE(remove_branch_from_stacks(repo.dir(), "a").empty());
  // Nothing is left behind by the writes.
  EXPECT_EQ(siblings(repo, ".").size(), 0u);
}

TEST(StackFile, RefusesADocumentThatCannotBeWrittenAsJson) {
  TempRepo repo;
  // The byte 0xFF cannot occur in UTF-8, so nlohmann::json throws when it serialises this string.
  // The write has to turn that exception into an error result and leave no stacks.json behind.
  auto r = write_stacks_file(repo.dir(), json{{"stacks", {"\xFF"}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("JSON error: ")) << r.error().message;
  EXPECT_FALSE(fs::exists(stacks_path(repo)));
}

TEST(StackFile, RemovesABranchFromEveryStackAndDropsStacksLeftEmpty) {
  TempRepo repo;
  json numbered = stack("ignored", {"feat", "other"});
  // A record whose name is not a string is still pruned, but it can be reported only as an empty
  // name.
  numbered["name"] = 7;
  // The seven entries cover a stack that keeps a branch, one that loses its last, one already
  // empty, near misses in case and trailing space, a non-string name, a plain string and a record
  // without branches. "version" checks that members beside "stacks" survive.
  const json doc = {
      {"stacks",
       {stack("one", {"base-x", "feat"}), stack("only", {"feat"}), stack("empty", {}),
        stack("near", {"Feat", "feat "}), numbered, "not a record", {{"name", "nobranches"}}}},
      {"version", 2}};
  ASSERT_TRUE(write_stacks_file(repo.dir(), doc));

  // Nothing to remove: nothing written, empty records stay.
  const std::string before = read_text(stacks_path(repo));
  EXPECT_TRUE(remove_branch_from_stacks(repo.dir(), "absent").empty());
  EXPECT_EQ(read_text(stacks_path(repo)), before);

  // Names come back in file order and include "only", although that stack is dropped. The trailing
  // "" is the record named 7.
  EXPECT_EQ(remove_branch_from_stacks(repo.dir(), "feat"),
            (std::vector<std::string>{"one", "only", ""}));
  json left_numbered = numbered;
  left_numbered["branches"] = {"other"};
  // Once something is removed, the whole list is tidied: "only" is now empty and goes, and so do
  // "empty", the plain string and the record without branches. "near" stays because names are
  // compared exactly.
  EXPECT_EQ(read_stacks_file(repo.dir()),
            (json{{"stacks",
                   {stack("one", {"base-x"}), stack("near", {"Feat", "feat "}), left_numbered}},
                  {"version", 2}}));
}

TEST(StackFile, MovesADamagedFileAsideBeforeReplacingIt) {
  // The first text is cut off in the middle of an array. The second is a quoted string whose byte
  // 0xC3 is not followed by a continuation byte, so it is well formed as JSON but not as UTF-8.
  for (const std::string& damaged : {std::string("{\"stacks\": ["), std::string("\"\xC3\x28\"")}) {
    TempRepo repo;
    write_text(stacks_path(repo), damaged);
    EXPECT_EQ(read_stacks_file(repo.dir()), kEmpty);
    EXPECT_TRUE(remove_branch_from_stacks(repo.dir(), "x").empty());
    EXPECT_EQ(read_text(stacks_path(repo)), damaged);  // reading never changes it

    const json doc = {{"stacks", {stack("s", {"a"})}}};
    ASSERT_TRUE(write_stacks_file(repo.dir(), doc));
    EXPECT_EQ(read_stacks_file(repo.dir()), doc);
    // The damaged bytes are kept under a new name at the moment of the write, so replacing the
    // file loses nothing the user might want to recover.
    const auto aside = siblings(repo, "stacks.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::regex_match(aside[0].filename().string(),
                                 std::regex(R"(stacks\.json\.corrupt-\d+)")));
    EXPECT_EQ(read_text(aside[0]), damaged);
  }
}

TEST(StackFile, MovesTheWorkTreeFileIntoTheDataDirectory) {
  TempRepo repo;
  const json doc = {{"stacks", {stack("old", {"a"})}}};
  write_text(legacy_path(repo), doc.dump());
  EXPECT_EQ(read_stacks_file(repo.dir()), doc);
  // dump() without an indent gives compact text, while a write produces two-space text. Equal
  // bytes therefore show that the file itself was moved.
  EXPECT_EQ(read_text(stacks_path(repo)), doc.dump());  // moved, not rewritten
  // The directory held nothing else, so it is removed along with the file.
  EXPECT_FALSE(fs::exists(repo.path() / ".korvane"));

  // Another file keeps the directory.
  TempRepo other;
  write_text(legacy_path(other), doc.dump());
  write_text(other.path() / ".korvane" / "keep.txt", "k");
  EXPECT_EQ(read_stacks_file(other.dir()), doc);
  EXPECT_FALSE(fs::exists(legacy_path(other)));
  EXPECT_TRUE(fs::exists(other.path() / ".korvane" / "keep.txt"));
}

TEST(StackFile, KeepsTheWorkTreeFileAsABackupWhenTheDataDirectoryAlreadyHasOne) {
  TempRepo repo;
  const json current = {{"stacks", {stack("new", {"b"})}}};
  const std::string old_text = json{{"stacks", {stack("old", {"a"})}}}.dump();
  ASSERT_TRUE(write_stacks_file(repo.dir(), current));
  write_text(legacy_path(repo), old_text);
  // With both files present, the data directory's copy wins. The read still clears the old one out
  // of the work tree, keeping its exact text under a "legacy-" name.
  EXPECT_EQ(read_stacks_file(repo.dir()), current);
  EXPECT_FALSE(fs::exists(repo.path() / ".korvane"));
  const auto backups = siblings(repo, "stacks.json.legacy-");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_text(backups[0]), old_text);
}

// A work-tree file in git's index is the repository's content: reading, writing and
// pruning leave it exactly as it is, the data directory's file taking over at the first write.
TEST(StackFile, LeavesAWorkTreeFileGitTracksWhereItIs) {
  struct Row {
    const char* what;
    bool commit;
  };
  for (const Row row : {Row{"committed", true}, Row{"staged only", false}}) {
    SCOPED_TRACE(row.what);
    TempRepo repo;
    repo.commit("f.txt", "1\n");
    const json tracked = {{"stacks", {stack("team", {"a", "b"})}}};
    write_text(legacy_path(repo), tracked.dump(2));
    repo.git({"add", "--", ".korvane/stacks.json"});
    if (row.commit) repo.git({"commit", "-q", "-m", "share the stacks"});
    // Taken after staging, so the staged row starts with an added entry and the committed row with
    // a clean status. Comparing it again at the end would also reveal a new untracked file.
    const std::string status = repo.git({"status", "--porcelain"});

    EXPECT_EQ(read_stacks_file(repo.dir()), tracked);
    // The tracked file is read in place, with no copy made, so merely looking at the stacks
    // creates nothing.
    EXPECT_FALSE(fs::exists(data_dir(repo)));

    // The starting list comes from the tracked file, but the result goes to the data directory.
    // From then on reads return the pruned list, although the tracked file still names "a".
    EXPECT_EQ(remove_branch_from_stacks(repo.dir(), "a"), std::vector<std::string>{"team"});
    const json pruned = {{"stacks", {stack("team", {"b"})}}};
    EXPECT_EQ(read_stacks_file(repo.dir()), pruned);
    EXPECT_EQ(read_text(stacks_path(repo)), pruned.dump(2));
    // Both files exist now, as in the backup case above, but a tracked file must not be turned
    // into a backup.
    EXPECT_TRUE(siblings(repo, "stacks.json.legacy-").empty());

    EXPECT_EQ(read_text(legacy_path(repo)), tracked.dump(2));
    EXPECT_EQ(repo.git({"status", "--porcelain"}), status);
  }
}

TEST(StackFile, NeverMovesReadsOrWritesThroughASymbolicLink) {
  TempRepo repo;
  // Lies beside the repository, outside its work tree, so the test deletes it itself at the end.
  const fs::path victim = repo.path().parent_path() / "victim.json";
  const std::string victim_text = json{{"stacks", {stack("victim", {"v"})}}}.dump();
  write_text(victim, victim_text);
  const json doc = {{"stacks", {stack("s", {"a"})}}};

  // A cloned work tree with .korvane/stacks.json pointing at a file of the user.
  fs::create_directories(repo.path() / ".korvane");
  fs::create_symlink(victim, legacy_path(repo));
  // Following the link would return the stack named "victim", so an empty list shows that it was
  // not read.
  EXPECT_EQ(read_stacks_file(repo.dir()), kEmpty);
  ASSERT_TRUE(write_stacks_file(repo.dir(), doc));
  EXPECT_TRUE(fs::is_symlink(legacy_path(repo)));
  // Renaming a link moves the link itself. A plain file here shows that the write did not carry
  // the link into the data directory.
  EXPECT_FALSE(fs::is_symlink(stacks_path(repo)));

  // The same with the whole .korvane directory a link.
  TempRepo linked;
  const fs::path elsewhere = repo.path().parent_path() / "elsewhere";
  write_text(elsewhere / "stacks.json", victim_text);
  // In this case stacks.json is an ordinary file and its parent is the link, so checking the last
  // path component alone would not notice it.
  fs::create_directory_symlink(elsewhere, linked.path() / ".korvane");
  EXPECT_EQ(read_stacks_file(linked.dir()), kEmpty);
  EXPECT_EQ(read_text(elsewhere / "stacks.json"), victim_text);

  // A link in the data directory is neither read nor written through.
  TempRepo data_link;
  fs::create_directories(data_dir(data_link));
  fs::create_symlink(victim, stacks_path(data_link));
  EXPECT_EQ(read_stacks_file(data_link.dir()), kEmpty);
  ASSERT_TRUE(write_stacks_file(data_link.dir(), doc));
  EXPECT_EQ(read_stacks_file(data_link.dir()), doc);
  EXPECT_FALSE(fs::is_symlink(stacks_path(data_link)));
  // A link in the place of the data file is treated like a damaged file: something is set aside
  // under a "corrupt-" name before the new file takes its place.
  EXPECT_EQ(siblings(data_link, "stacks.json.corrupt-").size(), 1u);

  EXPECT_EQ(read_text(victim), victim_text);
  fs::remove(victim);
  fs::remove_all(elsewhere);
}

TEST(StackFile, GivesTheTimeInUtcToTheSecond) {
  // regex_match must cover the whole string, so fractional seconds or a numeric offset would fail.
  // The digits are checked for shape, not for range.
  EXPECT_TRUE(std::regex_match(chrono_now_iso(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
}

}  // namespace stack_file_test
}  // namespace
}  // namespace korvane::stack
