#include "app/commands/release/release_finish.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace release_finish_commands_test {

using korvane::testing::TempRepo;
using nlohmann::json;
using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_release_finish_commands>;

// main and develop pushed to a bare origin; release/<version> from develop checked out,
// with the files a version bump and the changelog step leave behind.
TempRepo release_repo(const std::string& version) {
  // The two commits give main a parent commit, so main~1 exists for tests that tag it, and a
  // history of exactly two commits before any release commit. The release branch starts at
  // develop's tip and the new version is only written, not committed: package.json and
  // composer.json are modified tracked files, while pnpm-lock.yaml, CHANGELOG.md and notes.txt are
  // untracked.
  TempRepo repo;
  repo.commit("package.json", "{\"version\": \"1.3.0\"}\n");
  repo.commit("composer.json", "{\"version\": \"1.3.0\"}\n");
  repo.branch("develop");
  repo.bare_remote();
  repo.branch("release/" + version, "develop");
  repo.checkout("release/" + version);
  repo.write("package.json", "{\"version\": \"" + version + "\"}\n");
  repo.write("composer.json", "{\"version\": \"" + version + "\"}\n");
  repo.write("pnpm-lock.yaml", "lockfileVersion: 9\n");
  repo.write("CHANGELOG.md", "# " + version + "\n");
  repo.write("notes.txt", "not a release file\n");
  return repo;
}

// Sends no filesModified, so the command itself has to work out which files in the work tree
// belong to the release.
Answer finish(TempRepo& repo, const std::string& version) {
  return Commands().call("release_git_flow", {{"repoPath", repo.dir()}, {"version", version}});
}

// Passes the list of files the bump reported, which narrows what gets staged compared with the
// two-argument overload.
Answer finish(TempRepo& repo, const std::string& version, const json& files_modified) {
  return Commands().call("release_git_flow", {{"repoPath", repo.dir()},
                                              {"version", version},
                                              {"filesModified", files_modified}});
}

// Builds one expected entry of the step log. Entries are compared as whole JSON objects, so a
// missing or additional key in the real log fails the test, while key order does not matter.
json step(const std::string& action, const std::string& detail) {
  return json{{"action", action}, {"detail", detail}, {"status", "done"}};
}

// Same shape as a done entry plus the error text, which the command also repeats at the top level
// of its answer.
json failed(const std::string& action, const std::string& detail, const std::string& error) {
  return json{{"action", action}, {"detail", detail}, {"error", error}, {"status", "failed"}};
}

// The complete successful path: the answer is compared as one object, then the repository is
// inspected to confirm that the steps really happened and are not just logged.
TEST(ReleaseGitFlow, FinishesTheReleaseBranchStepByStep) {
  TempRepo repo = release_repo("1.4.0");
  // Both ids must be read before the finish, because the merges move the two branches and the
  // answer has to report where they stood beforehand.
  const std::string main_before = repo.rev("main");
  const std::string develop_before = repo.rev("develop");
  const std::string origin_before = repo.git({"ls-remote", "origin"});

  const Answer a = finish(repo, "1.4.0");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"developOidBefore", develop_before},
                           {"masterOidBefore", main_before},
                           {"steps", json::array({
                                         step("on_branch", "release/1.4.0"),
                                         step("stage", "release files"),
                                         step("commit", "release: v1.4.0"),
                                         step("checkout_production", "main"),
                                         step("merge_production", "Merge release/1.4.0 into main"),
                                         step("tag", "v1.4.0"),
                                         step("checkout_develop", "develop"),
                                         step("merge_develop", "Merge release/1.4.0 into develop"),
                                         step("cleanup", "Deleted release/1.4.0"),
                                     })},
                           {"success", true}}));

  // Every file the bump wrote is in the release commit; nothing else is.
  const std::string release_commit = repo.rev("main^2");
  // A merge commit's second parent is the tip of the branch merged in, so main^2 is the release
  // commit. It is still reachable this way after the release branch has been deleted.
  EXPECT_EQ(repo.git({"show", "--format=%s", "--name-only", release_commit}),
            "release: v1.4.0\n\nCHANGELOG.md\ncomposer.json\npackage.json\npnpm-lock.yaml");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "Merge release/1.4.0 into main");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "develop"}), "Merge release/1.4.0 into develop");
  // An annotated tag is an object of its own and reports the type tag; a lightweight one would
  // report commit. That is also why the next check peels it with ^{commit} before comparing it
  // with main.
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1.4.0"}), "tag");
  EXPECT_EQ(repo.rev("v1.4.0^{commit}"), repo.rev("main"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  // rev-parse --verify fails for a ref that does not exist, so a failed call here means the branch
  // is gone.
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.4.0"}).ok);
  // The one remaining entry is the file that is not part of the release; any release file left out
  // of the commit would be listed here as well.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt");
  // Finishing never pushes.
  EXPECT_EQ(repo.git({"ls-remote", "origin"}), origin_before);
}

// A malformed version is refused as the first step of the log, with both ids empty, and the
// repository is left as it was. The call itself still succeeds; the refusal is in the value.
TEST(ReleaseGitFlow, VersionIsCheckedBeforeGitSeesIt) {
  struct Case {
    std::string version;
    std::string error;
  };
  // The rows cover text that looks like a command-line option, a missing number, a trailing space,
  // an empty suffix part after two dots, an embedded newline and no text at all. The error repeats
  // the input unchanged, so the trailing space and the newline must show up in it.
  const std::vector<Case> cases = {
      {"--mirror", "Invalid version: --mirror"},
      {"-1.0.0", "Invalid version: -1.0.0"},
      {"1.0", "Invalid version: 1.0"},
      {"1.0.0 ", "Invalid version: 1.0.0 "},
      {"1.0.0..x", "Invalid version: 1.0.0..x"},
      {"1.0.0\nx", "Invalid version: 1.0.0\nx"},
      {"", "Invalid version: "},
  };
  TempRepo repo = release_repo("1.4.0");
  const std::string head = repo.head();
  // One repository serves all the rows, which works because a refused version changes nothing; the
  // HEAD and commit count checks at the end of the test rely on that too.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    const Answer a = finish(repo, k.version);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, (json{{"developOidBefore", ""},
                             {"error", k.error},
                             {"masterOidBefore", ""},
                             {"steps", json::array({failed("on_branch", "release/" + k.version,
                                                           k.error)})},
                             {"success", false}}));
  }
  // Accepted forms get past the check (and stop at the branch check: HEAD is elsewhere).
  for (const std::string version : {"2.0.0-rc.1", "1.0.0+build.5"}) {
    // The branch error proves that the version was accepted: for 2.0.0-rc.1 the command goes on to
    // look for release/2.0.0-rc.1 and finds release/1.4.0 checked out instead.
    const Answer a = finish(repo, version);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["steps"][0]["error"],
              "Not on the release branch release/" + version + ": release/1.4.0 is checked out");
  }
  // A release prefix from the repository's settings that makes no valid branch name.
  repo.git({"config", "gitflow.branch.master", "main"});
  // The version is valid here, but prefix and version join to rel..ease/1.4.0, and git does not
  // allow two consecutive dots in a ref name. The joined name therefore needs a check of its own.
  repo.git({"config", "gitflow.prefix.release", "rel..ease/"});
  const Answer a = finish(repo, "1.4.0");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value["error"], "Invalid branch name: rel..ease/1.4.0");
  EXPECT_EQ(a.value["steps"].size(), 1u);
  EXPECT_EQ(repo.head(), head);
  // Two is the number of commits release_repo puts on main and develop, so no release commit was
  // made by any of the calls above.
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}), "2");
}

// The release commit goes onto whatever HEAD points at, so the finish must stop unless the release
// branch itself is checked out.
TEST(ReleaseGitFlow, ReleaseCommitLandsOnTheReleaseBranchOrTheStepFails) {
  TempRepo repo = release_repo("1.4.0");
  // develop and the release branch point at the same commit, so git switches and carries the
  // uncommitted release files along. They are now sitting on the wrong branch, ready to be
  // committed there by mistake.
  repo.checkout("develop");
  // A tag called like production must not stand in for the branch's id.
  repo.git({"tag", "main", "main~1"});
  const std::string develop_before = repo.rev("develop");
  const Answer a = finish(repo, "1.4.0");
  ASSERT_TRUE(a.ok) << a;
  const std::string error = "Not on the release branch release/1.4.0: develop is checked out";
  // The expected production id spells out refs/heads/main, because with a tag and a branch both
  // called main git resolves the short name to the tag, which is one commit behind.
  EXPECT_EQ(a.value, (json{{"developOidBefore", develop_before},
                           {"error", error},
                           {"masterOidBefore", repo.rev("refs/heads/main")},
                           {"steps", json::array({failed("on_branch", "release/1.4.0", error)})},
                           {"success", false}}));
  EXPECT_EQ(repo.rev("develop"), develop_before);
  // The release files are still uncommitted, so the refusal came before the commit step.
  EXPECT_NE(repo.git({"status", "--porcelain"}), "");

  // HEAD now has the same commit as the release branch but is not attached to it. A commit made
  // here would not move the branch, so matching ids are not enough.
  repo.git({"checkout", "--detach", "release/1.4.0"});
  const Answer detached = finish(repo, "1.4.0");
  ASSERT_TRUE(detached.ok) << detached;
  EXPECT_EQ(detached.value["error"], "Not on the release branch release/1.4.0: HEAD is detached");
}

// A failure partway ends the log at the failed step without undoing the earlier ones. Callers can
// read from the log's length and last entry how far the repository has changed.
TEST(ReleaseGitFlow, FailedStepEndsTheLogAndKeepsWhatWasDone) {
  // A tag of the release's name: production already holds the merge.
  {
    TempRepo repo = release_repo("1.4.0");
    // The existing tag takes the name the release needs, so creating it fails, but only after the
    // release commit and the production merge are done.
    repo.git({"tag", "v1.4.0", "main"});
    const Answer a = finish(repo, "1.4.0");
    ASSERT_TRUE(a.ok) << a;
    EXPECT_FALSE(a.value["success"]);
    const json& steps = a.value["steps"];
    // Six entries: on_branch, stage, commit, checkout_production, merge_production and the failed
    // tag. The size must be asserted before steps[5] is read, since indexing a const JSON array
    // past its end is undefined.
    ASSERT_EQ(steps.size(), 6u) << a;
    EXPECT_EQ(steps[5]["action"], "tag");
    EXPECT_EQ(steps[5]["status"], "failed");
    EXPECT_EQ(a.value["error"], steps[5]["error"]);
    EXPECT_FALSE(a.value["error"].get<std::string>().empty());
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s", "main"}), "Merge release/1.4.0 into main");
    // HEAD is left on main because the step that checks out develop comes after the tag step.
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "main");
  }
  // No production branch: an empty id and a failed checkout after the commit.
  {
    TempRepo repo = release_repo("1.4.0");
    // The production name comes from the repository's git-flow settings. No branch called stable
    // exists, so its id is reported as empty and the log runs on to the fourth step, the checkout,
    // before it fails.
    repo.git({"config", "gitflow.branch.master", "stable"});
    const Answer a = finish(repo, "1.4.0");
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value["masterOidBefore"], "");
    const json& steps = a.value["steps"];
    ASSERT_EQ(steps.size(), 4u) << a;
    EXPECT_EQ(steps[2], step("commit", "release: v1.4.0"));
    EXPECT_EQ(steps[3]["action"], "checkout_production");
    EXPECT_EQ(steps[3]["detail"], "stable");
    EXPECT_EQ(steps[3]["status"], "failed");
    // With the checkout refused, HEAD is still on the release branch and the release commit is its
    // tip.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "release: v1.4.0");
  }
}

}  // namespace release_finish_commands_test
}  // namespace
}  // namespace korvane::app::commands

namespace korvane::app::commands {
namespace {
namespace release_finish_commands_test {

using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using StubResponse = korvane::testing::Response;

// With a reported list, the commit holds the listed files plus CHANGELOG.md, which is staged
// although the list does not name it. A listed path that does not exist, such as gone.json, is
// passed over and does not fail the stage step.
TEST(ReleaseGitFlow, StagesTheFilesTheBumpReportedAndTheChangelog) {
  TempRepo repo = release_repo("1.4.0");
  // composer.json changed too, but not by the bump: it stays out of the release commit.
  const Answer a = finish(repo, "1.4.0", json::array({"package.json", "gone.json"}));
  ASSERT_TRUE(a.ok) << a;
  ASSERT_TRUE(a.value["success"]) << a;
  EXPECT_EQ(repo.git({"show", "--format=%s", "--name-only", "main^2"}),
            "release: v1.4.0\n\nCHANGELOG.md\npackage.json");
  // The modified composer.json survives both branch checkouts and merges because no commit
  // involved touches that file. pnpm-lock.yaml was neither tracked nor listed, so it stays
  // untracked.
  EXPECT_EQ(repo.git({"status", "--porcelain"}),
            " M composer.json\n?? notes.txt\n?? pnpm-lock.yaml");
}

// Takes the remote's name exactly as a client would send it, so tests can pass options, paths and
// URLs as well as real names.
Answer push(TempRepo& repo, const std::string& remote) {
  return Commands().call("release_push", {{"repoPath", repo.dir()}, {"remote", remote}});
}

// The id the bare origin holds for `ref`; empty when it has none.
std::string on_origin(TempRepo& repo, const std::string& ref) {
  // ls-remote prints an id, a tab and the ref name. Listing by path reads the bare repository
  // directly, whatever URL origin is set to. With no match the line is empty, find returns npos
  // and the substr is empty too.
  const std::string line = repo.git({"ls-remote", repo.remote_path().string(), ref});
  return line.substr(0, line.find('\t'));
}

// The pushed list in the answer gives the order of the pushes: production, develop, then tags.
TEST(ReleasePush, PushesProductionThenDevelopThenEveryTag) {
  TempRepo repo = release_repo("1.4.0");
  ASSERT_TRUE(finish(repo, "1.4.0").value["success"]);
  // A tag that has nothing to do with the release. It has to reach origin as well, since the last
  // push covers all tags and not just v1.4.0.
  repo.git({"tag", "nightly", "main~1"});
  const Answer a = push(repo, "origin");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, (json{{"pushed", {"main", "develop", "tags"}}, {"remote", "origin"}}));
  EXPECT_EQ(on_origin(repo, "refs/heads/main"), repo.rev("main"));
  EXPECT_EQ(on_origin(repo, "refs/heads/develop"), repo.rev("develop"));
  // For an annotated tag ls-remote lists the id of the tag object, so the local side is read with
  // rev-parse on the full ref and is not peeled to the commit.
  EXPECT_EQ(on_origin(repo, "refs/tags/v1.4.0"), repo.git({"rev-parse", "refs/tags/v1.4.0"}));
  EXPECT_EQ(on_origin(repo, "refs/tags/nightly"), repo.rev("nightly"));
}

// Pushing sets an upstream on a branch that has none, but must not redirect a branch that already
// follows another remote.
TEST(ReleasePush, GivesAnUntrackedBranchItsRemoteCopyAsUpstreamAndKeepsAnyOther) {
  TempRepo repo = release_repo("1.4.0");
  // develop was made here and never tracked anything; main follows a mirror of its own.
  repo.git({"branch", "-q", "--unset-upstream", "develop"});
  const std::string mirror = repo.remote_path().parent_path().string() + "/mirror.git";
  repo.git({"init", "-q", "--bare", mirror});
  repo.git({"remote", "add", "mirror", mirror});
  // The -u makes main follow mirror/main, which a push to origin would overwrite if it set the
  // upstream unconditionally.
  repo.git({"push", "-q", "-u", "mirror", "main"});
  ASSERT_TRUE(finish(repo, "1.4.0").value["success"]);
  const Answer a = push(repo, "origin");
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "develop@{upstream}"}), "origin/develop");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "mirror/main");
}

// The pushes are separate operations and not one atomic update, so what went out before a failure
// stays on the remote and what comes after it is not attempted.
TEST(ReleasePush, StopsAtTheFirstPushThatFails) {
  // develop moved on origin: production goes out, develop is refused, tags never leave.
  {
    TempRepo repo = release_repo("1.4.0");
    // The colleague's commit puts origin's develop on a line of history that the local develop
    // does not contain. The later push is then not a fast-forward and git rejects it.
    TempRepo colleague = repo.clone_remote();
    colleague.git({"checkout", "-q", "develop"});
    colleague.commit("other.txt", "theirs\n");
    colleague.git({"push", "-q", "origin", "develop"});
    ASSERT_TRUE(finish(repo, "1.4.0").value["success"]);
    const Answer a = push(repo, "origin");
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), "GIT_FAILURE");
    EXPECT_TRUE(a.message().starts_with("git failed: ")) << a;
    EXPECT_NE(a.message().find("rejected"), std::string::npos) << a;
    EXPECT_EQ(on_origin(repo, "refs/heads/main"), repo.rev("main"));
    // Origin still holds the colleague's commit, so the refused push was not forced through.
    EXPECT_EQ(on_origin(repo, "refs/heads/develop"), colleague.rev("develop"));
    EXPECT_EQ(on_origin(repo, "refs/tags/v1.4.0"), "");
  }
  // A production branch that does not exist: nothing at all is pushed.
  {
    TempRepo repo = release_repo("1.4.0");
    repo.git({"config", "gitflow.branch.master", "stable"});
    repo.checkout("develop");
    // Gives develop and the tags something new to send. Without this commit and the tag after it,
    // the unchanged listing below would prove nothing, because a push would have had no effect
    // anyway.
    repo.git({"commit", "-q", "--allow-empty", "-m", "ahead"});
    repo.git({"tag", "v9.9.9"});
    const std::string origin_before = repo.git({"ls-remote", repo.remote_path().string()});
    const Answer a = push(repo, "origin");
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), "GIT_FAILURE");
    // The error names the full ref, which shows that the missing production branch is what stopped
    // the command.
    EXPECT_NE(a.message().find("refs/heads/stable"), std::string::npos) << a;
    EXPECT_EQ(repo.git({"ls-remote", repo.remote_path().string()}), origin_before);
  }
}

// The remote argument must be the name of a configured remote. Anything else is refused before a
// push happens, even a path or URL that leads to the real origin.
TEST(ReleasePush, OnlyARemoteGitListsIsPushedTo) {
  TempRepo repo = release_repo("1.4.0");
  ASSERT_TRUE(finish(repo, "1.4.0").value["success"]);
  // The first two rows carry a touch command for this path. If git took such text as an option and
  // ran the command, the file would exist afterwards.
  const std::string marker = (repo.path() / "ran").string();
  const std::string origin_before = repo.git({"ls-remote", repo.remote_path().string()});
  struct Case {
    std::string remote;
    std::string message;
  };
  // Two messages are possible: text that cannot be a remote name is invalid, while a well-formed
  // name that git does not list, such as upstream, is reported as no such remote. Both carry the
  // same error code.
  const std::vector<Case> cases = {
      {"--receive-pack=touch " + marker, "Invalid remote name: --receive-pack=touch " + marker},
      {"--exec=touch " + marker, "Invalid remote name: --exec=touch " + marker},
      {"-v", "Invalid remote name: -v"},
      {"", "Invalid remote name: "},
      {repo.remote_path().string(), "Invalid remote name: " + repo.remote_path().string()},
      {"file://" + repo.remote_path().string(),
       "Invalid remote name: file://" + repo.remote_path().string()},
      {"origin.git", "No such remote: origin.git"},
      {"upstream", "No such remote: upstream"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.remote);
    const Answer a = push(repo, k.remote);
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.message(), k.message);
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << a;  // like every missing name, whatever its letters
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The finish above left local branches and a tag that origin lacks, so a push that slipped
  // through would change this listing.
  EXPECT_EQ(repo.git({"ls-remote", repo.remote_path().string()}), origin_before);
}

// Assembles a rollback request. Optional fields such as filesModified, gitFlowSteps, version or
// githubReleaseCreated go in extra, which is taken by value and then completed; the five fixed
// fields overwrite any key of the same name in it.
Answer rollback(TempRepo& repo, const std::string& previous, const json& steps,
                const std::string& master_oid, const std::string& develop_oid,
                json extra = json::object()) {
  extra["repoPath"] = repo.dir();
  extra["previousVersion"] = previous;
  extra["completedSteps"] = steps;
  extra["masterOid"] = master_oid;
  extra["developOid"] = develop_oid;
  return Commands().call("release_rollback", extra);
}

// Path prefix shared by the stubs and the expected requests; the tests append /tags/ and a tag
// name to look a release up, or /1 to delete it by id.
constexpr const char* kReleases = "/repos/octocat/Hello-World/releases";

// origin is read as the GitHub repository octocat/Hello-World and pushed to the bare remote.
void point_origin_at_github(TempRepo& repo) {
  repo.git({"remote", "set-url", "origin", "https://github.com/octocat/Hello-World.git"});
  // Push and fetch URLs differ from here on. git ls-remote origin would use the fetch URL and go
  // out to GitHub, so the checks list the bare repository by its path.
  repo.git({"remote", "set-url", "--push", "origin", repo.remote_path().string()});
}

// Undoes a release that went all the way: finished, pushed and published. Local branches go back
// fully, while on the remote side the GitHub release and the release tag are removed and the
// pushed branches stay.
TEST(ReleaseRollback, TakesBackAFinishedPushedAndPublishedRelease) {
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_rollback_test_token");
  // Deleting takes two requests: the release is looked up by its tag, and the id in that response,
  // 1 in the example, forms the path of the DELETE.
  gh.stub().on("GET", std::string(kReleases) + "/tags/v1.4.0",
               korvane::testing::json_response(korvane::testing::github_example("release")));
  gh.stub().on("DELETE", std::string(kReleases) + "/1", StubResponse{204, {}, ""});

  TempRepo repo = release_repo("1.4.0");
  point_origin_at_github(repo);
  // An older release branch with work of its own, named after the version develop is back
  // at once the release is undone.
  const std::string old_work =
      repo.git({"commit-tree", "develop^{tree}", "-p", "develop", "-m", "old release work"});
  // commit-tree created the commit without touching HEAD or the work tree, and this line gives it
  // a branch. Once the files say 1.3.0 again, a rollback that reread the version late would pick
  // release/1.3.0 and delete this work.
  repo.git({"branch", "release/1.3.0", old_work});

  const Answer finished =
      finish(repo, "1.4.0", json::array({"package.json", "composer.json", "pnpm-lock.yaml"}));
  ASSERT_TRUE(finished.value["success"]) << finished;
  ASSERT_TRUE(push(repo, "origin").ok);
  // Taken after the push, so the rollback's effect on origin can be told apart from the push
  // itself.
  const std::string origin_pushed = repo.git({"ls-remote", repo.remote_path().string()});

  // The steps are given in the order they were completed, and the log below shows them undone in
  // reverse: GitHub release, push, git flow, changelog, bump.
  const Answer a = rollback(repo, "1.3.0",
                            {"bump", "changelog", "git_flow", "push", "github_release"},
                            finished.value["masterOidBefore"], finished.value["developOidBefore"],
                            {{"githubReleaseCreated", true}});
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value,
            "Deleted GitHub release (best-effort)\n"
            "Deleted tag v1.4.0 on origin\n"
            "Warning: pushed changes cannot be automatically rolled back\n"
            "Rolled back git flow (reset branches, deleted tag)\n"
            "Restored CHANGELOG.md\n"
            "Reverted to develop, deleted release/1.4.0");

  EXPECT_EQ(repo.rev("main"), finished.value["masterOidBefore"]);
  EXPECT_EQ(repo.rev("develop"), finished.value["developOidBefore"]);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/tags/v1.4.0"}).ok);
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.4.0"}).ok);
  // The older branch still points at its own commit, so the version being rolled back stayed 1.4.0
  // through to the last undo action.
  EXPECT_EQ(repo.rev("release/1.3.0"), old_work);
  // The work tree is develop's again, the untracked file the user had kept.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt");
  EXPECT_EQ(repo.read("package.json"), "{\"version\": \"1.3.0\"}\n");
  // The pushed branches stay; the release tag that went with them does not.
  std::string origin_kept;
  // Builds the expected listing by dropping the lines that mention the release tag. An annotated
  // tag takes up two of them, the tag itself and its peeled ^{} entry, and the substring search
  // catches both.
  for (const std::string_view line : korvane::text::lines(origin_pushed)) {
    if (line.find("refs/tags/v1.4.0") != std::string_view::npos) continue;
    origin_kept += (origin_kept.empty() ? "" : "\n") + std::string(line);
  }
  // Guards the comparison after it: if the filter had removed nothing, the tag would not have been
  // pushed and its deletion could not be shown.
  ASSERT_NE(origin_kept, origin_pushed);
  EXPECT_EQ(repo.git({"ls-remote", repo.remote_path().string()}), origin_kept);

  std::vector<std::string> sent;
  for (const auto& r : gh.requests()) sent.push_back(r.method + " " + r.path);
  // Both the requests and their order are fixed, because the DELETE path depends on what the GET
  // returned.
  EXPECT_EQ(sent, (std::vector<std::string>{"GET " + std::string(kReleases) + "/tags/v1.4.0",
                                            "DELETE " + std::string(kReleases) + "/1"}));
}

// Checks when the GitHub release may be deleted and that each outcome becomes one log line. The
// call stays ok even when GitHub refuses or finds nothing.
TEST(ReleaseRollback, DeletesOnlyAGithubReleaseThisRunMadeAndLogsTheOutcome) {
  ScopedEnv token("GITHUB_TOKEN", "ghp_rollback_test_token");
  // No version is sent in these calls, so it is read from package.json: 1.3.0, hence the tag
  // v1.3.0. The previous version passed in the loop is 1.2.0, which keeps the two apart.
  const std::string by_tag = std::string(kReleases) + "/tags/v1.3.0";
  TempRepo repo;
  repo.commit("package.json", "{\"version\": \"1.3.0\"}\n");
  repo.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
  struct Case {
    std::string name;
    json extra;
    std::optional<StubResponse> found;
    std::optional<StubResponse> deleted;
    std::string log;
    std::vector<std::string> sent;
  };
  const StubResponse release =
      korvane::testing::json_response(korvane::testing::github_example("release"));
  const std::string kept = "Kept GitHub release v1.3.0: this release did not create it";
  // The first two rows must send no request at all, although stubs for both are in place: a
  // missing githubReleaseCreated counts the same as false. In the last two rows the lookup yields
  // no usable id, so no DELETE follows.
  const std::vector<Case> cases = {
      {"not said", json::object(), release, StubResponse{204, {}, ""}, kept, {}},
      {"found already published", {{"githubReleaseCreated", false}}, release,
       StubResponse{204, {}, ""}, kept, {}},
      {"made by this run", {{"githubReleaseCreated", true}}, release, StubResponse{204, {}, ""},
       "Deleted GitHub release (best-effort)", {"GET", "DELETE"}},
      {"deletion refused", {{"githubReleaseCreated", true}}, release,
       StubResponse{403, {}, "{\"message\":\"Must have admin rights\"}"},
       "Failed to delete GitHub release: Failed to delete release: HTTP 403: Must have admin rights",
       {"GET", "DELETE"}},
      {"no release of the tag", {{"githubReleaseCreated", true}}, std::nullopt, std::nullopt,
       "Failed to delete GitHub release: Failed to find GitHub release for tag v1.3.0: "
       "HTTP 404: Not Found",
       {"GET"}},
      {"answer without an id", {{"githubReleaseCreated", true}},
       korvane::testing::json_response(json{{"tag_name", "v1.3.0"}}), std::nullopt,
       "Failed to delete GitHub release: No release ID found for tag v1.3.0", {"GET"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GithubStandin fresh;
    if (k.found) fresh.stub().on("GET", by_tag, *k.found);
    if (k.deleted) fresh.stub().on("DELETE", std::string(kReleases) + "/1", *k.deleted);
    const Answer a = rollback(repo, "1.2.0", {"github_release"}, "", "", k.extra);
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, k.log);
    std::vector<std::string> sent;
    for (const auto& r : fresh.requests()) sent.push_back(r.method);
    EXPECT_EQ(sent, k.sent);
  }
  {
    GithubStandin gh;
    // Hides the token set at the top of the test. Without one the rollback reports the problem and
    // does not contact the server.
    ScopedEnv no_token("GITHUB_TOKEN", "");
    const Answer a = rollback(repo, "1.2.0", {"github_release"}, "", "",
                              {{"githubReleaseCreated", true}});
    EXPECT_EQ(a.value, "Failed to delete GitHub release: GitHub token not configured");
    EXPECT_TRUE(gh.requests().empty());
  }
  // The work tree still at the version from before the release: its release is an older one.
  {
    GithubStandin gh;
    // Now the previous version equals the one in package.json. The tag derived from it belongs to
    // the release before this one, so it is kept even though the request says that this run
    // created a release.
    const Answer a = rollback(repo, "1.3.0", {"github_release"}, "", "",
                              {{"githubReleaseCreated", true}});
    EXPECT_EQ(a.value,
              "Kept GitHub release v1.3.0: it is named after the version from before the release");
    EXPECT_TRUE(gh.requests().empty());
  }
}

// Undoing the bump discards changes in tracked files, so it is limited to the files the bump is
// known to have written. An unexpected change stops it before anything is touched.
TEST(ReleaseRollback, BumpUndoRestoresOnlyTheVersionFiles) {
  // The bump's files go back and HEAD returns to develop; untracked files stay.
  {
    TempRepo repo = release_repo("1.4.0");
    const Answer a = rollback(repo, "1.3.0", {"bump"}, "", "",
                              {{"filesModified", {"package.json", "composer.json"}}});
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, "Reverted to develop, deleted release/1.4.0");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
    EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.4.0"}).ok);
    EXPECT_EQ(repo.read("package.json"), "{\"version\": \"1.3.0\"}\n");
    // CHANGELOG.md stays because changelog is not among the completed steps, and the other two
    // because they were untracked. The tracked version files no longer appear, so they match
    // develop.
    EXPECT_EQ(repo.git({"status", "--porcelain"}),
              "?? CHANGELOG.md\n?? notes.txt\n?? pnpm-lock.yaml");
  }
  // Without the bump's list, the release files in the work tree count as its files.
  {
    TempRepo repo = release_repo("1.4.0");
    const Answer a = rollback(repo, "1.3.0", {"bump"}, "", "");
    EXPECT_EQ(a.value, "Reverted to develop, deleted release/1.4.0");
    EXPECT_EQ(repo.read("composer.json"), "{\"version\": \"1.3.0\"}\n");
  }
  // Another change in a tracked file: nothing is discarded, nothing moves.
  {
    TempRepo repo = release_repo("1.4.0");
    // composer.json is modified too but missing from the list, so it counts as the user's own
    // change. The check comes before any restore, which is why package.json below still says
    // 1.4.0.
    const Answer a = rollback(repo, "1.3.0", {"bump"}, "", "",
                              {{"filesModified", {"package.json"}}});
    EXPECT_EQ(a.value,
              "Did not revert to develop: uncommitted changes besides the version files "
              "(composer.json)");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "release/1.4.0");
    EXPECT_EQ(repo.read("package.json"), "{\"version\": \"1.4.0\"}\n");
    EXPECT_EQ(repo.read("composer.json"), "{\"version\": \"1.4.0\"}\n");
  }
}

// The release branch is deleted only when it holds nothing beyond the release itself and belongs
// to the version being rolled back. Otherwise HEAD still returns to develop and the log says why
// the branch was kept.
TEST(ReleaseRollback, KeepsAReleaseBranchThatIsNotTheOneThisReleaseMade) {
  // Work committed on the release branch besides the release commit.
  {
    TempRepo repo = release_repo("1.4.0");
    repo.git({"add", "notes.txt"});
    // The subject differs from release: v1.4.0, so this commit is taken as work of the user's own,
    // which deleting the branch would lose.
    repo.git({"commit", "-q", "-m", "notes"});
    const Answer a = rollback(repo, "1.3.0", {"bump"}, "", "",
                              {{"filesModified", {"package.json", "composer.json"}}});
    EXPECT_EQ(a.value, "Reverted to develop, kept release/1.4.0: it holds commits of its own");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
    EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.4.0"}).ok);
  }
  // The version files say the old version: its release branch is an older release's.
  {
    TempRepo repo = release_repo("1.4.0");
    // Puts both version files back to 1.3.0. The rollback then reads 1.3.0 as the version to undo,
    // equal to the previous one, so the tag and branch of that name must belong to an earlier
    // release.
    repo.git({"checkout", "--", "package.json", "composer.json"});
    repo.git({"branch", "release/1.3.0", "develop"});
    repo.git({"tag", "v1.3.0", "develop"});
    const Answer a = rollback(repo, "1.3.0", {"bump", "git_flow"}, "", "");
    // The branch is reported twice because two undo actions reach it: the git flow undo, which
    // would delete tag and branch, and the bump undo, which would delete the branch after
    // returning to develop.
    EXPECT_EQ(a.value,
              "Kept tag v1.3.0: it is named after the version from before the release\n"
              "Kept release/1.3.0: it is named after the version from before the release\n"
              "Reverted to develop, kept release/1.3.0: it is named after the version from "
              "before the release");
    EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.3.0"}).ok);
    EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/tags/v1.3.0"}).ok);
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  }
}

// Undo actions are independent: one that fails adds its line to the log and the next one still
// runs.
TEST(ReleaseRollback, EveryFailedUndoActionIsALineOfTheLog) {
  TempRepo repo = release_repo("1.4.0");
  const Answer finished = finish(repo, "1.4.0");
  ASSERT_TRUE(finished.value["success"]) << finished;
  const std::string main_after = repo.rev("main");
  const std::string develop_after = repo.rev("develop");
  // Forty digits have the form of a commit id, so this value gets past the format check and fails
  // in git itself. The value --hard is refused earlier, as the two different messages below show.
  const std::string missing(40, '0');
  const Answer a = rollback(repo, "1.3.0", {"git_flow"}, "--hard", missing);
  ASSERT_TRUE(a.ok) << a;
  const std::string log = a.value.get<std::string>();
  EXPECT_TRUE(log.starts_with("Failed to reset main: invalid commit id --hard\n"
                              "Failed to reset develop to " + missing + ": git failed: "))
      << log;
  // The summary line would claim that both branches were reset, so it must not appear when a reset
  // failed.
  EXPECT_EQ(log.find("Rolled back git flow"), std::string::npos) << log;
  // The other actions still ran: the tag is gone; the branches did not move.
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/tags/v1.4.0"}).ok);
  EXPECT_EQ(repo.rev("main"), main_after);
  EXPECT_EQ(repo.rev("develop"), develop_after);

  // A branch deletion and a checkout that git refuses are reported, and local changes stay.
  TempRepo dirty = release_repo("1.4.0");
  dirty.git({"add", "composer.json"});
  // Uses the subject the finish gives its commit, so the branch looks like one whose release was
  // committed. develop still has the older composer.json, and the local edit on the next line
  // makes git refuse to switch, as it would be overwritten.
  dirty.git({"commit", "-q", "-m", "release: v1.4.0"});
  dirty.write("composer.json", "{\"version\": \"local\"}\n");
  const Answer blocked = rollback(dirty, "1.3.0", {"git_flow"}, "", "");
  const std::string blocked_log = blocked.value.get<std::string>();
  // git does not delete the branch that is checked out, so this action fails first. The checkout
  // failure then follows on a line of its own.
  EXPECT_TRUE(blocked_log.starts_with("Failed to delete branch release/1.4.0: git failed: "))
      << blocked_log;
  EXPECT_NE(blocked_log.find("\nFailed to check out develop: git failed: "), std::string::npos)
      << blocked_log;
  EXPECT_EQ(dirty.git({"branch", "--show-current"}), "release/1.4.0");
  EXPECT_EQ(dirty.read("composer.json"), "{\"version\": \"local\"}\n");
}

// After a finish that failed part-way the wizard sends its step log, not "git_flow".
Answer rollback_failed_finish(TempRepo& repo, const Answer& finished) {
  // The completed steps leave git_flow out, so what the finish did has to be worked out from the
  // entries in gitFlowSteps and the two ids in its answer.
  return rollback(repo, "1.3.0", {"preflight", "bump", "changelog"},
                  finished.value["masterOidBefore"], finished.value["developOidBefore"],
                  {{"gitFlowSteps", finished.value["steps"]}});
}

// Looks only at whether rev-parse succeeds, so it works for full ref names and also for
// MERGE_HEAD, which exists while a merge is unfinished.
bool has_ref(TempRepo& repo, const std::string& ref) {
  return repo.try_git({"rev-parse", "--verify", "--quiet", ref}).ok;
}

// The step log decides what is undone: the tag step is marked failed, so the tag of that name was
// not made by this run and must survive, while the completed production merge is taken back.
TEST(ReleaseRollback, FailedFinishAfterTheProductionMergeKeepsATagItDidNotMake) {
  TempRepo repo = release_repo("1.4.0");
  // Someone else's v1.4.0: the finish stops at its tag step with main already merged.
  repo.git({"tag", "v1.4.0", "develop"});
  const std::string foreign_tag = repo.rev("v1.4.0");
  const Answer finished = finish(repo, "1.4.0");
  ASSERT_FALSE(finished.value["success"]) << finished;
  ASSERT_EQ(finished.value["steps"].back()["action"], "tag") << finished;
  // Makes sure that the merge really moved main; otherwise the reset checked below could pass
  // without having done anything.
  ASSERT_NE(repo.rev("main"), finished.value["masterOidBefore"]);

  const Answer a = rollback_failed_finish(repo, finished);
  ASSERT_TRUE(a.ok) << a;
  // The summary names only main. develop had not been merged yet, and the tag is left out because
  // it was kept.
  EXPECT_EQ(a.value,
            "Rolled back the failed git flow (reset main)\n"
            "Restored CHANGELOG.md\n"
            "Reverted to develop, deleted release/1.4.0");
  EXPECT_EQ(repo.rev("main"), finished.value["masterOidBefore"]);
  EXPECT_EQ(repo.rev("develop"), finished.value["developOidBefore"]);
  EXPECT_EQ(repo.rev("v1.4.0"), foreign_tag);
  EXPECT_FALSE(has_ref(repo, "refs/heads/release/1.4.0"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt");
  EXPECT_EQ(repo.read("package.json"), "{\"version\": \"1.3.0\"}\n");
}

// The latest point at which a finish can stop on a conflict: main is merged and tagged, and the
// merge into develop is left open in the work tree.
TEST(ReleaseRollback, FailedFinishAfterTheTagAbortsTheMergeAndDeletesTheTag) {
  TempRepo repo;
  repo.commit("package.json", "{\"version\": \"1.3.0\"}\n");
  repo.commit("composer.json", "{\"version\": \"1.3.0\"}\n");
  repo.branch("develop");
  repo.bare_remote();
  repo.branch("release/1.4.0", "develop");
  // develop moves on in the same line, so merging the release back stops on a conflict.
  repo.checkout("develop");
  // Changes the single line of composer.json that the release also changes. main still has the
  // original line, so the production merge goes through and the conflict first appears on develop.
  repo.commit("composer.json", "{\"version\": \"1.3.0\", \"dev\": true}\n");
  repo.checkout("release/1.4.0");
  repo.write("package.json", "{\"version\": \"1.4.0\"}\n");
  repo.write("composer.json", "{\"version\": \"1.4.0\"}\n");
  repo.write("CHANGELOG.md", "# 1.4.0\n");
  const std::string develop_before = repo.rev("develop");

  const Answer finished = finish(repo, "1.4.0");
  ASSERT_FALSE(finished.value["success"]) << finished;
  ASSERT_EQ(finished.value["steps"].back()["action"], "merge_develop") << finished;
  // Confirms the state the rollback has to deal with: an open merge, and a tag that this finish
  // did create.
  ASSERT_TRUE(has_ref(repo, "MERGE_HEAD"));
  ASSERT_TRUE(has_ref(repo, "refs/tags/v1.4.0"));

  const Answer a = rollback_failed_finish(repo, finished);
  ASSERT_TRUE(a.ok) << a;
  // The parentheses list the undo actions in order. Here the tag is deleted, unlike after a failed
  // tag step, because the log marks its creation as done.
  EXPECT_EQ(a.value,
            "Rolled back the failed git flow (aborted the merge, deleted tag v1.4.0, reset main)\n"
            "Restored CHANGELOG.md\n"
            "Reverted to develop, deleted release/1.4.0");
  EXPECT_FALSE(has_ref(repo, "MERGE_HEAD"));
  EXPECT_FALSE(has_ref(repo, "refs/tags/v1.4.0"));
  EXPECT_FALSE(has_ref(repo, "refs/heads/release/1.4.0"));
  EXPECT_EQ(repo.rev("main"), finished.value["masterOidBefore"]);
  EXPECT_EQ(repo.rev("develop"), develop_before);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  // Completely empty, as this repository has no notes.txt: neither conflict leftovers nor the
  // changelog remain.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  // develop's own edit is back, so aborting the merge returned to develop's tip and not to the
  // state before that commit.
  EXPECT_EQ(repo.read("composer.json"), "{\"version\": \"1.3.0\", \"dev\": true}\n");
}

// The step log comes from the client, so its entries are checked before they lead to any change,
// and it is ignored when git_flow itself is listed as completed.
TEST(ReleaseRollback, FailedFinishStepLogIsReadWithCare) {
  // A finish that staged and then failed to commit: the release files are unstaged so the
  // changelog and version files go back as well.
  {
    TempRepo repo = release_repo("1.4.0");
    repo.remove("CHANGELOG.md");
    // Recreates by hand what a finish leaves after its stage step. Staged changes have to leave
    // the index first, or the restores that follow would not bring back the committed content.
    repo.git({"add", "package.json", "composer.json"});
    // stage is done and commit failed, so there are no merges, tags or commits to undo. Unstaging
    // is the one action that this log calls for.
    const json log = json::array({step("on_branch", "release/1.4.0"), step("stage", "release files"),
                                  failed("commit", "release: v1.4.0", "git failed: refused")});
    const Answer a = rollback(repo, "1.3.0", {"bump", "changelog"}, "", "",
                              {{"gitFlowSteps", log},
                               {"filesModified", {"package.json", "composer.json"}}});
    EXPECT_EQ(a.value,
              "Rolled back the failed git flow (unstaged the release files)\n"
              "Restored CHANGELOG.md\n"
              "Reverted to develop, deleted release/1.4.0");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
    EXPECT_EQ(repo.read("package.json"), "{\"version\": \"1.3.0\"}\n");
  }
  // A step log that names no release branch undoes nothing of the finish; with "git_flow"
  // completed the log is not needed and the whole finish is undone as before.
  {
    TempRepo repo = release_repo("1.4.0");
    const std::string head = repo.head();
    // The branch detail is an option and not a release branch name. Although the later entries
    // claim a tag and a merge, the whole log is refused and main stays where it is.
    const json forged = json::array({step("on_branch", "--force"), step("tag", "v1.4.0"),
                                     step("merge_production", "x")});
    const Answer a = rollback(repo, "1.3.0", {"preflight"}, repo.rev("main"), "",
                              {{"gitFlowSteps", forged}});
    EXPECT_EQ(a.value, "Did not roll back git flow: its step log names no release branch");
    EXPECT_EQ(repo.head(), head);
  }
  {
    TempRepo repo = release_repo("1.4.0");
    // These entries are numbers and not step objects; the call is answered as an error and not
    // with a log.
    const Answer bad = rollback(repo, "1.3.0", {}, "", "", {{"gitFlowSteps", {1, 2}}});
    EXPECT_FALSE(bad.ok);
    const Answer finished = finish(repo, "1.4.0");
    ASSERT_TRUE(finished.value["success"]) << finished;
    const Answer a = rollback(repo, "1.3.0", {"git_flow"}, finished.value["masterOidBefore"],
                              finished.value["developOidBefore"],
                              {{"gitFlowSteps", finished.value["steps"]}});
    // One line only: the completed git_flow covers the whole finish, so the step log sent with it
    // does not lead to a second undo.
    EXPECT_EQ(a.value, "Rolled back git flow (reset branches, deleted tag)");
  }
}

TEST(ReleaseRollback, TheVersionAndBranchTheRunRecordedWinOverTheWorkTree) {
  // The version files say the old version, as after a bump that wrote none of them: read
  // from the work tree, the rollback would aim at release/1.3.0 and leave this run's branch.
  TempRepo repo = release_repo("1.4.0");
  repo.git({"checkout", "--", "package.json", "composer.json"});
  // Both values are sent with the request, so the rollback does not have to derive them from files
  // that no longer tell which release was running.
  const json recorded{{"version", "1.4.0"}, {"releaseBranch", "release/1.4.0"}};
  const Answer a = rollback(repo, "1.3.0", {"bump"}, "", "", recorded);
  ASSERT_TRUE(a.ok) << a;
  EXPECT_EQ(a.value, "Reverted to develop, deleted release/1.4.0");
  EXPECT_FALSE(has_ref(repo, "refs/heads/release/1.4.0"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");

  // A recorded version that is none touches nothing.
  TempRepo other = release_repo("1.4.0");
  const std::string head = other.head();
  // Each of these fails the version format: empty, an option, a missing number, a leading v, and a
  // trailing newline. The log repeats the text as sent, and neither of the two listed steps is
  // undone.
  for (const std::string version : {"", "--force", "1.4", "v1.4.0", "1.4.0\n"}) {
    SCOPED_TRACE(version);
    const Answer refused =
        rollback(other, "1.3.0", {"bump", "git_flow"}, "", "", {{"version", version}});
    ASSERT_TRUE(refused.ok) << refused;
    EXPECT_EQ(refused.value, "Did not roll back: invalid version " + version);
  }
  EXPECT_EQ(other.head(), head);
  EXPECT_EQ(other.git({"branch", "--show-current"}), "release/1.4.0");
}

// Step names must match exactly. Other letter case, a trailing space, an empty name or an unknown
// step gives an empty log and leaves the repository unchanged.
TEST(ReleaseRollback, UnknownStepNamesDoNothing) {
  TempRepo repo = release_repo("1.4.0");
  const std::string head = repo.head();
  const std::string status = repo.git({"status", "--porcelain"});
  for (const json& steps :
       {json::array(), json::array({"Bump", "GIT_FLOW", "deploy", "", "push "})}) {
    // A valid id for main is passed on purpose of completeness: the missing reset is due to the
    // step names and not to a lack of data.
    const Answer a = rollback(repo, "1.3.0", steps, repo.rev("main~0"), "");
    ASSERT_TRUE(a.ok) << a;
    EXPECT_EQ(a.value, "");
  }
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "release/1.4.0");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), status);
}

}  // namespace release_finish_commands_test
}  // namespace
}  // namespace korvane::app::commands

namespace korvane::app::commands {
namespace {
namespace release_finish_commands_test {

// The value is null when the repository has no unfinished release, and otherwise an object that
// describes it.
Answer unfinished(TempRepo& repo) {
  return Commands().call("release_unfinished", {{"repoPath", repo.dir()}});
}

// Follows one interrupted release through detection, a refused request, a failed retry and a
// completed one. Each stage relies on the repository state that the one before it left.
TEST(ReleaseUnfinished, AFinishStoppedPartWayIsAnsweredThenFinishedFromWhereItStopped) {
  TempRepo repo = release_repo("1.4.0");
  const std::string main_before = repo.rev("main");
  const std::string develop_before = repo.rev("develop");
  const Answer none = unfinished(repo);
  ASSERT_TRUE(none.ok) << none;
  EXPECT_TRUE(none.value.is_null());

  // git creates a file named after the ref plus .lock before it writes that ref, and gives up if
  // the file is already there. The finish therefore stops at its tag step, after the production
  // merge.
  repo.write(".git/refs/tags/v1.4.0.lock", "");
  ASSERT_FALSE(finish(repo, "1.4.0").value["success"]);
  const Answer found = unfinished(repo);
  ASSERT_TRUE(found.ok) << found;
  // main has already moved, yet masterOidBefore is the id from before the finish. A later rollback
  // needs that id, and reading the branch now would give the merge commit.
  EXPECT_EQ(found.value, (json{{"conflicts", json::array()},
                               {"develop", "develop"},
                               {"developOidBefore", develop_before},
                               {"masterOidBefore", main_before},
                               {"production", "main"},
                               {"recorded", true},
                               {"releaseBranch", "release/1.4.0"},
                               {"state", "not_tagged"},
                               {"tag", "v1.4.0"},
                               {"version", "1.4.0"}}));

  // Only the release that was found is acted on.
  const Answer other = Commands().call("release_rollback_unfinished",
                                       {{"repoPath", repo.dir()}, {"version", "1.5.0"}});
  ASSERT_FALSE(other.ok) << other;
  EXPECT_EQ(other.message(), "The unfinished release is v1.4.0, not v1.5.0");
  // The first parent of a merge is the commit that main had before it, so this shows that the
  // release merge is still in place after the refused rollback.
  EXPECT_EQ(repo.rev("main^1"), main_before);

  // Still locked: the tag step fails again and says so; nothing after it runs.
  const Answer locked = Commands().call("release_finish_unfinished",
                                        {{"repoPath", repo.dir()}, {"version", "1.4.0"}});
  ASSERT_TRUE(locked.ok) << locked;
  EXPECT_FALSE(locked.value["success"]);
  // The log of a resumed finish starts at the step that had failed. Commit and production merge
  // are not repeated, so the failed tag is its only entry.
  EXPECT_EQ(locked.value["steps"].size(), 1u);
  EXPECT_EQ(locked.value["steps"][0]["action"], "tag");

  std::filesystem::remove(repo.path() / ".git/refs/tags/v1.4.0.lock");
  const Answer done = Commands().call("release_finish_unfinished",
                                      {{"repoPath", repo.dir()}, {"version", "1.4.0"}});
  ASSERT_TRUE(done.ok) << done;
  // Together with the first attempt's log this covers all nine steps. The ids are still those from
  // before the first attempt, not from before the resume.
  EXPECT_EQ(done.value, (json{{"developOidBefore", develop_before},
                              {"masterOidBefore", main_before},
                              {"steps", json::array({
                                            step("tag", "v1.4.0"),
                                            step("checkout_develop", "develop"),
                                            step("merge_develop", "Merge release/1.4.0 into develop"),
                                            step("cleanup", "Deleted release/1.4.0"),
                                        })},
                              {"success", true}}));
  EXPECT_EQ(repo.rev("v1.4.0^{commit}"), repo.rev("main"));
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  // Once the release is complete it is no longer reported, so a client would not offer it again.
  EXPECT_TRUE(unfinished(repo).value.is_null());
}

// A rollback moves main back to its id from before the release, which would also drop any commits
// added since. The command refuses in that case and changes nothing.
TEST(ReleaseUnfinished, RollbackAnswersItsLogOrTheRefusalThatKeptEverything) {
  TempRepo repo = release_repo("1.4.0");
  const std::string main_before = repo.rev("main");
  const std::string develop_before = repo.rev("develop");
  // The lock is there just long enough to stop the finish at the tag step. It is removed
  // afterwards so that it cannot be the cause of the refusal tested next.
  repo.write(".git/refs/tags/v1.4.0.lock", "");
  ASSERT_FALSE(finish(repo, "1.4.0").value["success"]);
  std::filesystem::remove(repo.path() / ".git/refs/tags/v1.4.0.lock");
  // Work on production after the release merge is not thrown away.
  repo.checkout("main").commit("hotfix.txt", "fix\n");
  const std::string main_after = repo.rev("main");
  const Answer refused = Commands().call("release_rollback_unfinished",
                                         {{"repoPath", repo.dir()}, {"version", "1.4.0"}});
  ASSERT_FALSE(refused.ok) << refused;
  // The same reason appears in two places: here with a prefix as the error of the refused call,
  // and below as rollbackBlocked, so a client can learn of it before trying.
  EXPECT_EQ(refused.message(),
            "Did not roll back: main has 1 commit made after the release merge: rolling back "
            "would drop them");
  EXPECT_EQ(repo.rev("main"), main_after);
  EXPECT_EQ(unfinished(repo).value["rollbackBlocked"],
            "main has 1 commit made after the release merge: rolling back would drop them");

  // main is checked out, so this removes the hotfix and makes the release merge the tip again.
  // With nothing to lose on top of it, the rollback goes through.
  repo.git({"reset", "-q", "--hard", "main~1"});
  const Answer rolled = Commands().call("release_rollback_unfinished",
                                        {{"repoPath", repo.dir()}, {"version", "1.4.0"}});
  ASSERT_TRUE(rolled.ok) << rolled;
  EXPECT_TRUE(rolled.value.is_string());
  // Both branches are back at their ids from before the release and nothing unfinished is
  // reported, so a new release can start from this state.
  EXPECT_EQ(repo.rev("main"), main_before);
  EXPECT_EQ(repo.rev("develop"), develop_before);
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/release/1.4.0"}).ok);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
  EXPECT_TRUE(unfinished(repo).value.is_null());
}

}  // namespace release_finish_commands_test
}  // namespace
}  // namespace korvane::app::commands
