// One failure, one answer, whichever command meets it: a git run that fails answers
// GIT_FAILURE, a revision that names no commit answers BRANCH_NOT_FOUND "Unknown revision:
// {rev}", and a repository folder that does not exist answers REPO_NOT_FOUND with the path.
// Each row is a real repository and a real git run; the page keys its hints on these codes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "tests/app/all_commands.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace error_mapping_test {

using korvane::testing::all_commands;
namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;

korvane::testing::CommandAnswer call(const std::string& command, const json& args) {
  korvane::testing::DispatchOptions options;
  options.unregistered = korvane::testing::Unregistered::Fail;
  return korvane::testing::dispatch_and_wait(all_commands(), command, args, options);
}

enum class Failure { GitRun, UnknownRevision };

struct Row {
  const char* command;
  Failure failure;
  json args;  // without repoPath
};

// `elsewhere` is a folder outside the repository holding a file, so a worktree cannot be
// made there and no remote is found there.
std::vector<Row> rows(const fs::path& elsewhere) {
  const std::string missing_remote = (elsewhere / "no-such-remote").string();
  return {
      {"blame_file", Failure::GitRun, {{"filePath", "never-committed.txt"}}},
      {"add_submodule", Failure::GitRun, {{"url", missing_remote}, {"path", "sub"}}},
      {"add_worktree",
       Failure::GitRun,
       {{"path", elsewhere.string()}, {"branch", "side"}, {"newBranch", true}}},
      {"remove_worktree", Failure::GitRun, {{"path", elsewhere.string()}}},
      {"deepen_repository", Failure::GitRun, {{"depth", 1}}},
      {"bisect_log", Failure::GitRun, json::object()},
      {"push_tag", Failure::GitRun, {{"name", "v1"}}},

      {"count_commits_between", Failure::UnknownRevision, {{"from", "nosuch"}, {"to", "HEAD"}}},
      {"count_commits_between", Failure::UnknownRevision, {{"from", "HEAD"}, {"to", "nosuch"}}},
      {"is_last_commit_pushed", Failure::UnknownRevision, {{"target", "nosuch"}}},
      {"reset_to_commit", Failure::UnknownRevision, {{"commitHash", "nosuch"}, {"mode", "hard"}}},
      {"get_reset_overwrites", Failure::UnknownRevision, {{"commitHash", "nosuch"}}},
      {"cherry_pick", Failure::UnknownRevision, {{"commitHash", "nosuch"}}},
      {"interactive_rebase",
       Failure::UnknownRevision,
       {{"onto", "nosuch"}, {"instructions", json::array()}}},
      {"get_commit_detail", Failure::UnknownRevision, {{"hash", "nosuch"}}},
      {"blame_file", Failure::UnknownRevision, {{"filePath", "a.txt"}, {"commit", "nosuch"}}},
      {"file_diff_at_commit", Failure::UnknownRevision, {{"filePath", "a.txt"}, {"commit", "nosuch"}}},
      {"bisect_start", Failure::UnknownRevision, {{"badCommit", "HEAD"}, {"goodCommit", "nosuch"}}},
      {"create_tag",
       Failure::UnknownRevision,
       {{"name", "v2"}, {"commit", "nosuch"}, {"message", ""}, {"annotated", false},
        {"pushAfter", false}}},
  };
}

std::string label(const Row& row) {
  return std::string(row.command) + " " + row.args.dump();
}

TEST(ErrorMapping, TheSameFailureAnswersTheSameCodeAndTextInEveryCommand) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.tag("v1");
  const std::string head = repo.head();
  const fs::path elsewhere = repo.path().parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  korvane::testing::write_text(elsewhere / "keep.txt", "keep\n");
  // A remote that is not there: every fetch and push fails in git.
  repo.git({"remote", "add", "origin", (elsewhere / "no-such-remote").string()});

  for (const Row& row : rows(elsewhere)) {
    SCOPED_TRACE(label(row));
    json args = row.args;
    args["repoPath"] = repo.dir();
    const auto a = call(row.command, args);
    ASSERT_FALSE(a.ok) << a;
    if (row.failure == Failure::GitRun) {
      EXPECT_EQ(a.code(), "GIT_FAILURE") << a;
      EXPECT_FALSE(a.message().empty()) << a;
    } else {
      EXPECT_EQ(a.value, (json{{"code", "BRANCH_NOT_FOUND"}, {"message", "Unknown revision: nosuch"}}));
    }
    // Nothing moved, nothing left under way.
    EXPECT_EQ(repo.head(), head);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  }
}

TEST(ErrorMapping, AMissingRepositoryFolderIsNamedWhateverTheCommand) {
  TempRepo repo;
  const fs::path gone = repo.path().parent_path() / "moved-away";
  for (const Row& row : rows(repo.path())) {
    SCOPED_TRACE(label(row));
    json args = row.args;
    args["repoPath"] = gone.string();
    const auto a = call(row.command, args);
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.value, (json{{"code", "REPO_NOT_FOUND"},
                             {"details", {{"path", gone.string()}, {"reason", "missing"}}},
                             {"message", "Not a git repository: " + gone.string() +
                                             " (No such file or directory)"}}));
  }
  EXPECT_FALSE(fs::exists(gone));
}

}  // namespace error_mapping_test
}  // namespace
}  // namespace korvane::app
