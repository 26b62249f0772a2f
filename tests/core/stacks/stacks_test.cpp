/*
 * Exercises the stack operations against real temporary git repositories. A test usually seeds
 * stacks.json through `write_doc`, calls one operation, then reads the document back with
 * `read_stacks_file` and, where events matter, the event log. Reading back must not go through
 * `list_stacks`, because listing itself prunes and can rewrite the file. `record` and `listed`
 * build the stored and the listed form of the same stack, so their constants have to stay equal.
 */
#include "core/stacks/stacks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::stack {
namespace {
namespace stacks_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using korvane::testing::write_text;
using nlohmann::json;

fs::path stacks_path(const std::string& repo) {
  return config::repo_data_dir(repo) / "stacks.json";
}

// main with one commit and the branches a, b, c on it.
TempRepo three_branches() {
  TempRepo repo;
  repo.commit("a.txt", "one\n", "base");
  repo.branch("a").branch("b").branch("c");
  return repo;
}

// Branches are json values, not strings, so a test can store an entry of the wrong type, such as
// the 7 and the 3 used below. The fixed timestamp lets whole documents be compared for equality.
json record(const std::string& name, std::vector<json> branches) {
  return json{{"name", name}, {"base", "main"}, {"branches", std::move(branches)},
              {"created", "2026-01-02T03:04:05Z"}, {"autoSync", false}};
}

// What list_stacks gives for record(name, branches).
StackRecord listed(const std::string& name, std::vector<std::string> branches) {
  // Positional: the order must follow the fields of `StackRecord`, and base, timestamp and flag
  // must match those in `record`.
  return StackRecord{name, "main", std::move(branches), "2026-01-02T03:04:05Z", false};
}

void write_doc(const std::string& repo, const json& doc) {
  // A failed ASSERT returns only from this helper, not from the calling test, which goes on with
  // whatever file is there.
  ASSERT_TRUE(write_stacks_file(repo, doc));
}

ino_t inode(const fs::path& p) {
  struct stat st {};
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. If
  // stat fails, the test is already marked failed and the result is 0.
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

std::vector<std::string> ops(const std::string& repo) {
  std::vector<std::string> out;
  // An event without an "op" shows up as an empty string instead of throwing, so it still counts
  // in comparisons.
  for (const auto& e : timemachine::read_log_events(repo)) out.push_back(e.value("op", ""));
  return out;
}

TEST(StackRecords, CreateWritesTheRecordAndRecordsAnEvent) {
  TempRepo repo = three_branches();
  auto made = create_stack(repo.dir(), "feat", "main", {"a", "b"});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ((*made)["branches"], json({"a", "b"}));
  EXPECT_EQ((*made)["autoSync"], false);
  // The time comes from the clock, so only its shape is checked: the whole string must be a date
  // and time to the second, ending in Z.
  EXPECT_TRUE(std::regex_match((*made)["created"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // Compares the whole document: the returned record is exactly what was stored, and a file
  // created from nothing holds no other key.
  EXPECT_EQ(read_stacks_file(repo.dir()), json({{"stacks", {*made}}}));

  const auto events = timemachine::read_log_events(repo.dir());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["op"], "stack_create");
  EXPECT_EQ(events[0]["summary"], "Created stack 'feat' with 2 branches");
  EXPECT_EQ(events[0]["stack"], "feat");
  EXPECT_EQ(events[0]["base"], "main");
  EXPECT_EQ(events[0]["branches"], json({"a", "b"}));
}

// The arguments of one `create_stack` call and the exact message it must fail with; `what` only
// labels a failure.
struct CreateRefusal {
  const char* what;
  std::string name;
  std::string base;
  std::vector<std::string> branches;
  std::string message;
};

TEST(StackRecords, CreateRefusesAndLeavesTheFileAsItWas) {
  const CreateRefusal cases[] = {
      // The name is checked before any branch, even unknown ones.
      {"taken name", "old", "main", {"nope"}, "Stack 'old' already exists"},
      {"unknown branches, the first named", "new", "main", {"a", "x1", "x2"},
       "Branch 'x1' does not exist"},
      {"option-like branch", "new", "main", {"a", "-D"}, "Invalid branch name: -D"},
      {"option-like base", "new", "--upload-pack=x", {"a"}, "Invalid branch name: --upload-pack=x"},
      {"revision syntax as a branch", "new", "main", {"a..b"}, "Invalid branch name: a..b"},
      {"empty base", "new", "", {"a"}, "Invalid branch name: "},
      // The next listing would drop it at once.
      {"no branches", "new", "main", {}, "A stack needs at least one branch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempRepo repo = three_branches();
    write_doc(repo.dir(), json{{"stacks", {record("old", {"a"})}}});
    // Raw text, not parsed JSON, so even a change of formatting by a refused call would show.
    const std::string before = read_text(stacks_path(repo.dir()));
    auto made = create_stack(repo.dir(), c.name, c.base, c.branches);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, c.message);
    EXPECT_EQ(read_text(stacks_path(repo.dir())), before);
    EXPECT_TRUE(ops(repo.dir()).empty());
  }
}

// An existing document without a "stacks" list is refused, whereas a repository with no stacks
// file yet accepts its first stack.
TEST(StackRecords, CreateNeedsAStackListInTheFile) {
  TempRepo repo = three_branches();
  write_doc(repo.dir(), json::object());
  auto made = create_stack(repo.dir(), "s", "main", {"a"});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Invalid stacks file");
  EXPECT_EQ(made.error().kind, ServiceErrorKind::Other);
}

TEST(StackRecords, UpdateReplacesTheFirstMatchAndDeleteRemovesEveryMatch) {
  TempRepo repo = three_branches();
  // Two records share a name; the extra key marks the first one and shows that an update keeps
  // fields it does not know.
  json extra = record("dup", {"a"});
  extra["note"] = "kept";
  write_doc(repo.dir(), json{{"stacks", {extra, record("dup", {"b"})}}});

  // Stored as given: unknown names are not looked up.
  auto updated = update_stack(repo.dir(), "dup", {"c", "gone-later"});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ((*updated)["branches"], json({"c", "gone-later"}));
  EXPECT_EQ((*updated)["note"], "kept");
  const json doc = read_stacks_file(repo.dir());
  EXPECT_EQ(doc["stacks"][0]["branches"], json({"c", "gone-later"}));
  EXPECT_EQ(doc["stacks"][1]["branches"], json({"b"}));

  // Updating skips the lookup but not the syntax check, so an option-like name is still turned
  // away.
  auto refused = update_stack(repo.dir(), "dup", {"c", "--force"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid branch name: --force");
  EXPECT_EQ(update_stack(repo.dir(), "none", {"a"}).error().message, "Stack 'none' not found");

  ASSERT_TRUE(delete_stack(repo.dir(), "dup"));
  EXPECT_EQ(read_stacks_file(repo.dir()), json({{"stacks", json::array()}}));
  auto again = delete_stack(repo.dir(), "dup");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Stack 'dup' not found");
  // Five calls were made, but the two refused updates and the second delete leave no event.
  EXPECT_EQ(ops(repo.dir()), (std::vector<std::string>{"stack_update", "stack_delete"}));
}

TEST(StackRecords, ListingDropsBranchesGitDoesNotKnowAndStacksLeftEmpty) {
  TempRepo repo = three_branches();
  // "keep" loses "gone" and the non-string 7, leaving a and b. "empty" loses its only branch and
  // "none" had none, so both records go. The unrelated key "other" must survive the rewrite.
  write_doc(repo.dir(), json{{"stacks",
                              {record("keep", {"a", "gone", 7, "b"}), record("empty", {"gone"}),
                               record("none", {})}},
                             {"other", 1}});
  EXPECT_EQ(list_stacks(repo.dir()), std::vector<StackRecord>{listed("keep", {"a", "b"})});
  EXPECT_EQ(read_stacks_file(repo.dir()),
            (json{{"stacks", {record("keep", {"a", "b"})}}, {"other", 1}}));
}

TEST(StackRecords, ListingWithEveryBranchPresentDoesNotRewriteTheFile) {
  TempRepo repo = three_branches();
  repo.tag("v1");
  // Any name git resolves counts, a tag included.
  write_doc(repo.dir(), json{{"stacks", {record("s", {"a", "v1"})}}});
  // A write replaces the file (a new inode), so an unchanged inode means no write.
  const ino_t before = inode(stacks_path(repo.dir()));
  EXPECT_EQ(list_stacks(repo.dir()), std::vector<StackRecord>{listed("s", {"a", "v1"})});
  EXPECT_EQ(inode(stacks_path(repo.dir())), before);
}

TEST(StackRecords, ListingShowsAMissingStackListAsNoStacksAndWritesNothing) {
  TempRepo repo = three_branches();
  write_doc(repo.dir(), json{{"x", 1}});
  EXPECT_TRUE(list_stacks(repo.dir()).empty());
  EXPECT_EQ(read_stacks_file(repo.dir()), json({{"x", 1}}));
}

// When git cannot tell whether a branch exists, no branch is taken to be gone.
TEST(StackRecords, ListingPrunesNothingWhenGitCannotAnswer) {
  {
    SCOPED_TRACE("the repository lost its .git");
    TempRepo repo = three_branches();
    // "e" has no branches and would be dropped by a normal listing; here it has to stay as well.
    const json doc{{"stacks", {record("s", {"a", "b"}), record("e", {})}}};
    write_doc(repo.dir(), doc);
    fs::rename(repo.path() / ".git", repo.path() / "git-away");
    EXPECT_EQ(list_stacks(repo.dir()),
              (std::vector<StackRecord>{listed("s", {"a", "b"}), listed("e", {})}));
    EXPECT_EQ(read_stacks_file(repo.dir()), doc);
    fs::rename(repo.path() / "git-away", repo.path() / ".git");
  }
  {
    // An enclosing repository does not know the branches and must not be asked.
    SCOPED_TRACE("a plain directory inside another repository");
    TempRepo outer = three_branches();
    const fs::path inner = outer.path() / "plain";
    fs::create_directories(inner);
    // The outer repository has a branch "a" but no "feature". If it were asked, "feature" would be
    // pruned and the file rewritten.
    const json doc{{"stacks", {record("s", {"a", "feature"})}}};
    write_doc(inner.string(), doc);
    EXPECT_EQ(list_stacks(inner.string()), std::vector<StackRecord>{listed("s", {"a", "feature"})});
    EXPECT_EQ(read_stacks_file(inner.string()), doc);
  }
}

TEST(StackRecords, ConcurrentCreatesKeepEveryStack) {
  TempRepo repo = three_branches();
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop changes it while threads run; `repo` can be a
    // reference because every thread is joined before it goes away.
    threads.emplace_back([&, i] {
      EXPECT_TRUE(create_stack(repo.dir(), "s" + std::to_string(i), "main", {"a", "b"}));
    });
  }
  for (auto& t : threads) t.join();
  const json doc = read_stacks_file(repo.dir());
  std::set<std::string> names;
  for (const auto& r : doc["stacks"]) names.insert(r["name"].get<std::string>());
  // Creating is a read, change and write of one file. If two calls overlapped, the later write
  // would drop the other's stack and fewer than six names would remain.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads));
}

TEST(StackRecords, FindStackReadsBaseAndStringBranchesOfTheFirstMatch) {
  TempRepo repo = three_branches();
  // Without a stored base, "main" is the default. The 3 is skipped, and the second "s" with branch
  // c is never used.
  json no_base = record("s", {"a", 3, "b"});
  no_base.erase("base");
  write_doc(repo.dir(), json{{"stacks", {no_base, record("s", {"c"})}}});
  auto spec = find_stack(repo.dir(), "s");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->base, "main");
  EXPECT_EQ(spec->branches, (std::vector<std::string>{"a", "b"}));
  // Names match by exact case, so "S" does not find "s".
  EXPECT_EQ(find_stack(repo.dir(), "S").error().message(), "Stack 'S' not found");
  write_doc(repo.dir(), json::array());
  EXPECT_EQ(find_stack(repo.dir(), "s").error().message(), "Invalid stacks file");
}

TEST(StackRecords, ResolvesNamesInOneRunLeavingHostileOnesUnknown) {
  TempRepo repo = three_branches();
  // "main\0x" must not be read as main, nor "x\nmain" as two names.
  auto ids = resolve_names(repo.dir(), {"a", "-D", "--all", "x\nmain", std::string("main\0x", 6),
                                        "", "nope", "main"});
  ASSERT_TRUE(ids) << ids.error().message();
  const std::string tip = repo.rev("main");
  // Results are positional, one per name. "a" and "main" point at the same commit, so the first
  // and last slots hold the tip, which shows that the six unknown names between them neither shift
  // nor stop the rest.
  EXPECT_EQ(*ids, (std::vector<std::optional<std::string>>{tip, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, tip}));
}

}  // namespace stacks_test
}  // namespace
}  // namespace korvane::stack
