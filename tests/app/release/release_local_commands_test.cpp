/*
 * Runs the local release commands (version preview, version file detection and version bump)
 * against a temporary git repository and checks their JSON answers. The fixture registers the
 * commands, and each request goes through call, which adds the repository path and waits for the
 * dispatched answer. Within a test the steps build on each other: files, git-flow settings and
 * branches left by one call are the starting point of the next. Several answers are compared as
 * dumped text, which also tells a null field from an absent one.
 */
#include "app/commands/release/release_local.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace release_local_commands_test {

using korvane::testing::CommandAnswer;
using korvane::testing::dispatch_and_wait;
using korvane::testing::TempRepo;
using nlohmann::json;

class ReleaseLocalCommands : public ::testing::Test {
 protected:
  ReleaseLocalCommands() { register_release_local_commands(registry_); }

  CommandAnswer call(const std::string& command, json args) {
    args["repoPath"] = repo_.dir();
    return dispatch_and_wait(registry_, command, args);
  }

  Registry registry_;
  TempRepo repo_;
};

TEST_F(ReleaseLocalCommands, PreviewAnswersTheCurrentVersionAndItsThreeSuccessors) {
  // Without a version file the preview starts from 0.0.0 with source "none". Comparing text works
  // because nlohmann::json keeps object keys sorted, so the dump has one fixed order.
  EXPECT_EQ(call("get_release_preview", json::object()).value.dump(),
            R"({"branches":{"develop":"develop","production":"master","releasePrefix":"release/"},)"
            R"("currentVersion":"0.0.0","versionSource":"none",)"
            R"("versions":{"major":"1.0.0","minor":"0.1.0","patch":"0.0.1"}})");
  // The leading zeros survive in currentVersion, which repeats the file's text, but the successors
  // are computed from numbers: 01.02.03 gives 2.0.0, 1.3.0 and 1.2.4.
  repo_.write("VERSION", "01.02.03\n");
  // The repository's own git-flow names, not the usual ones.
  repo_.git({"config", "gitflow.branch.master", "main"});
  repo_.git({"config", "gitflow.branch.develop", "dev"});
  repo_.git({"config", "gitflow.prefix.release", "rel-"});
  EXPECT_EQ(call("get_release_preview", json::object()).value.dump(),
            R"({"branches":{"develop":"dev","production":"main","releasePrefix":"rel-"},)"
            R"("currentVersion":"01.02.03","versionSource":"VERSION",)"
            R"("versions":{"major":"2.0.0","minor":"1.3.0","patch":"1.2.4"}})");
}

TEST_F(ReleaseLocalCommands, VersionFilesCarryACurrentVersionOnlyWhereAManifestIsRead) {
  // With nothing to detect, files is an empty array rather than null or a missing key.
  EXPECT_EQ(call("release_detect_version_files", json::object()),
            (CommandAnswer{true, json{{"files", json::array()}}}));
  // One file for each case: a manifest with a literal version, one that takes its version from the
  // workspace, and a lock file.
  repo_.write("package.json", R"({"version": "1.4.0"})")
      .write("packages/a/" + std::string("Cargo.toml"), "[package]\nversion.workspace = true\n")
      .write("package-lock.json", "{}");
  // null marks a manifest that holds no version text of its own. The lock file's entry has no
  // currentVersion key at all.
  EXPECT_EQ(call("release_detect_version_files", json::object()).value.dump(),
            R"({"files":[{"currentVersion":"1.4.0","file":"package.json","type":"npm"},)"
            R"({"currentVersion":null,"file":"packages/a/Cargo.toml","type":"cargo"},)"
            R"({"file":"package-lock.json","type":"lock"}]})");
}

TEST_F(ReleaseLocalCommands, BumpAnswersItsResultOrThePlainMessageAsAnError) {
  repo_.write("composer.json", "{\"version\": \"0.4.1\"}\n").commit("project");
  // The default production name is master, as the preview test shows, while this repository works
  // on main.
  repo_.git({"config", "gitflow.branch.master", "main"});
  repo_.branch("develop");
  // Bump types are case-sensitive. The refusal leaves the project as it was: the next call still
  // finds 0.4.1.
  EXPECT_EQ(call("release_bump_version", json{{"bumpType", "Patch"}}),
            (CommandAnswer{false, json{{"code", "INTERNAL"},
                                       {"message", "Invalid bump type: Patch"}}}));
  // A minor bump resets the patch number, so 0.4.1 becomes 0.5.0, and the release branch is named
  // after the result.
  EXPECT_EQ(call("release_bump_version", json{{"bumpType", "minor"}}).value.dump(),
            R"({"filesModified":["composer.json"],"newVersion":"0.5.0",)"
            R"("previousVersion":"0.4.1","releaseBranch":"release/0.5.0"})");
  // Back on main the version is 0.4.1 again, so the second bump aims at release/0.5.0, which
  // already exists. The forced checkout works whatever the first bump left in the working tree.
  repo_.git({"checkout", "-f", "main"});
  const CommandAnswer again = call("release_bump_version", json{{"bumpType", "minor"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.code(), "GIT_FAILURE");
  // The rest of the message is git's own text, so just the prefix is compared.
  EXPECT_TRUE(again.message().starts_with("git failed: ")) << again.message();
}

// The page shows the answer's message as it is: the cause, then whether the bump was undone.
TEST_F(ReleaseLocalCommands, AFailedBumpAnswersItsCauseAndThatItWasRolledBack) {
  // A link to a name too long for the temporary file written beside it: read, then not written.
  const std::string long_name = "meta/" + std::string(240, 'x') + ".json";
  // The long name is 240 + 5 = 245 bytes, below the usual limit of 255 for a file name, so the
  // file can exist while a sibling with a longer suffix cannot.
  repo_.write("package.json", "{\"version\": \"0.4.1\"}\n")
      .write(long_name, "{\"version\": \"0.4.1\"}\n");
  // The target is relative and is resolved from the link's own directory, here the repository
  // root.
  std::filesystem::create_symlink(long_name, repo_.path() / "composer.json");
  repo_.commit("project");

  const CommandAnswer failed = call("release_bump_version", json{{"bumpType", "patch"}});
  ASSERT_FALSE(failed.ok);
  EXPECT_TRUE(failed.message().starts_with("Failed to write " + repo_.dir() + "/composer.json: "))
      << failed.message();
  EXPECT_TRUE(failed.message().ends_with(
      "\nThe bump was rolled back: the branch release/0.4.2 was removed, main is checked out "
      "again, and the files it had changed are as they were."))
      << failed.message();
  // These three queries check the message against the repository: main is checked out, no release
  // branch remains and the working tree is unchanged.
  EXPECT_EQ(repo_.git({"symbolic-ref", "--short", "HEAD"}), "main");
  EXPECT_EQ(repo_.git({"branch", "--list", "release/*"}), "");
  EXPECT_EQ(repo_.git({"status", "--porcelain"}), "");

  // Under way, a merge is refused with its own code before anything is made.
  repo_.remove("composer.json").commit("drop the link");
  // The link goes first, so the next refusal cannot come from the failed write. Then topic and
  // main each get a commit of their own, which makes the merge a real one.
  repo_.branch("topic").checkout("topic").commit("topic.txt", "x").checkout("main");
  repo_.commit("main.txt", "y");
  // Without a commit the merge stays open, and that is the state the bump has to notice.
  repo_.git({"merge", "--no-ff", "--no-commit", "topic"});
  const CommandAnswer merging = call("release_bump_version", json{{"bumpType", "patch"}});
  EXPECT_EQ(merging.code(), "IN_PROGRESS_OP") << merging;
  EXPECT_EQ(repo_.git({"branch", "--list", "release/*"}), "");
}

}  // namespace release_local_commands_test
}  // namespace
}  // namespace korvane::app::commands
