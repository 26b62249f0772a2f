// The release wizard's steps in the order the page runs them, through the command layer:
// preview, bump, finish, GitHub release and rollback, over real repositories with git-flow
// set up and the GitHub stand-in.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/release/release_finish.hpp"
#include "app/commands/release/release_github.hpp"
#include "app/commands/release/release_local.hpp"
#include "app/commands/release/release_project.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace release_wizard_test {

namespace fs = std::filesystem;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using StubResponse = korvane::testing::Response;

// Every command the wizard calls.
class Wizard : public CommandClient {
 public:
  Wizard()
      : CommandClient([](Registry& r, RepoPool& p) {
          register_release_local_commands(r);
          register_release_project_commands(r);
          register_release_finish_commands(r, p);
          register_release_github_commands(r);
        }) {}

  CommandAnswer call(const std::string& command, const TempRepo& repo, json args = json::object()) {
    args["repoPath"] = repo.dir();
    return CommandClient::call(command, args);
  }
};

// main with the project's files, git-flow's develop made from it and checked out.
TempRepo gitflow_repo(const std::vector<std::pair<std::string, std::string>>& files) {
  TempRepo repo;
  for (const auto& [rel, content] : files) repo.write(rel, content);
  repo.commit("project");
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.branch.develop", "develop"});
  repo.branch("develop").checkout("develop");
  return repo;
}

// The file's bytes as the commit or tag `at` holds them.
std::string blob(TempRepo& repo, const std::string& at, const std::string& file) {
  const auto shown = repo.try_git({"cat-file", "blob", at + ":" + file});
  EXPECT_TRUE(shown.ok) << shown.err;
  return shown.out;
}

// `text` with its one "0.4.0" made "0.4.1".
std::string released(std::string text) {
  const std::size_t at = text.find("0.4.0");
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("0.4.0", at + 1), std::string::npos) << "more than one version in " << text;
  if (at != std::string::npos) text.replace(at, 5, "0.4.1");
  return text;
}

bool has_ref(TempRepo& repo, const std::string& ref) {
  return repo.try_git({"rev-parse", "--verify", "--quiet", ref}).ok;
}

TEST(ReleaseWizard, TheTagHoldsTheNewVersionInEveryVersionSourceAndNothingElseChanged) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // in detection order
  };
  const std::vector<Case> cases = {
      {"package.json",
       {{"package.json",
         "{\n  \"name\": \"demo\",\n  \"version\": \"0.4.0\",\n  \"private\": true\n}\n"}}},
      {"Cargo.toml: single quotes and a comment",
       {{"Cargo.toml",
         "[package]\nname = \"demo\"\nversion = '0.4.0' # keep in step\nedition = \"2021\"\n"}}},
      {"composer.json: CR LF, no final line end",
       {{"composer.json", "{\r\n    \"name\": \"acme/demo\",\r\n    \"version\": \"0.4.0\"\r\n}"}}},
      {"VERSION with its v and CR LF", {{"VERSION", "v0.4.0\r\n"}}},
      {"version.txt without a final line end", {{"version.txt", "0.4.0"}}},
      {"pyproject.toml [project]: single quotes and a comment",
       {{"pyproject.toml", "[build-system]\nrequires = [\"hatchling\"]\n\n[project]\nname = "
                           "\"demo\"\nversion = '0.4.0'  # set by the release\n"}}},
      {"pyproject.toml [tool.poetry], CR LF",
       {{"pyproject.toml", "[tool.poetry]\r\nname = \"demo\"\r\nversion = \"0.4.0\"\r\n\r\n"
                           "[tool.poetry.dependencies]\r\npython = \"^3.11\"\r\n"}}},
      {"setup.cfg [metadata]",
       {{"setup.cfg",
         "[metadata]\nname = demo\nversion = 0.4.0\n\n[options]\npackages = find:\n"}}},
      {"pubspec.yaml keeps its build number",
       {{"pubspec.yaml", "name: demo\n# the store's build number stays\nversion: 0.4.0+45\n"
                         "environment:\n  sdk: '>=3.0.0 <4.0.0'\n"}}},
      {"pyproject.toml and VERSION together, both rewritten",
       {{"pyproject.toml", "[project]\nname = \"demo\"\nversion = \"0.4.0\"\n"},
        {"VERSION", "0.4.0\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo = gitflow_repo(c.files);
    Wizard wizard;
    const CommandAnswer preview = wizard.call("get_release_preview", repo);
    ASSERT_TRUE(preview.ok) << preview;
    EXPECT_EQ(preview.value["currentVersion"], "0.4.0");
    EXPECT_EQ(preview.value["versionSource"], c.files.front().first);

    const CommandAnswer bumped = wizard.call("release_bump_version", repo, {{"bumpType", "patch"}});
    ASSERT_TRUE(bumped.ok) << bumped;
    EXPECT_EQ(bumped.value["newVersion"], "0.4.1");
    json written = json::array();
    for (const auto& file : c.files) written.push_back(file.first);
    EXPECT_EQ(bumped.value["filesModified"], written);

    const CommandAnswer finished =
        wizard.call("release_git_flow", repo,
                    {{"version", bumped.value["newVersion"]},
                     {"filesModified", bumped.value["filesModified"]}});
    ASSERT_TRUE(finished.ok && finished.value["success"] == true) << finished;
    for (const auto& [file, before] : c.files) {
      EXPECT_EQ(blob(repo, "v0.4.1", file), released(before)) << file;
    }
    // Nothing of the bump was left behind uncommitted.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
    EXPECT_EQ(wizard.call("get_release_preview", repo).value["currentVersion"], "0.4.1");
  }
}

TEST(ReleaseWizard, ABumpThatCannotRewriteASourceRefusesBeforeTheReleaseBranchExists) {
  TempRepo elsewhere;
  const fs::path outside = elsewhere.path() / "VERSION";
  korvane::testing::write_text(outside, "0.4.0\n");
  struct Case {
    const char* name;
    std::string file;
    std::string content;  // empty: a link to the file outside
    std::string message;  // after the file's full path
  };
  const std::vector<Case> cases = {
      {"a link out of the repository", "VERSION", "", ": it leads outside the repository"},
      {"a dotted key detection reads but no line holds", "pyproject.toml",
       "project.version = \"0.4.0\"\n", ""},
      {"a flow mapping", "pubspec.yaml", "{name: demo, version: 0.4.0}\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    if (c.content.empty()) {
      fs::create_symlink(outside, repo.path() / c.file);
    } else {
      repo.write(c.file, c.content);
    }
    repo.commit("project");
    repo.git({"config", "gitflow.branch.master", "main"});
    repo.branch("develop").checkout("develop");
    Wizard wizard;
    ASSERT_EQ(wizard.call("get_release_preview", repo).value["versionSource"], c.file);

    const CommandAnswer bumped = wizard.call("release_bump_version", repo, {{"bumpType", "patch"}});
    ASSERT_FALSE(bumped.ok) << bumped;
    const std::string path = (repo.path() / c.file).string();
    EXPECT_EQ(bumped.message(), c.message.empty() ? "Could not find version field in " + path
                                                  : "Failed to write " + path + c.message);
    EXPECT_EQ(repo.git({"branch", "--list", "release/*"}), "");
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  }
  EXPECT_EQ(korvane::testing::read_text(outside), "0.4.0\n");
}

TEST(ReleaseWizard, ThePreviewNamesTheBranchesTheChecksAndTheFinishUse) {
  TempRepo repo;
  repo.commit("VERSION", "0.4.0\n");
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.branch.develop", "dev"});
  repo.git({"config", "gitflow.prefix.release", "rel-"});
  repo.branch("dev").checkout("dev");
  Wizard wizard;
  const CommandAnswer preview = wizard.call("get_release_preview", repo);
  ASSERT_TRUE(preview.ok) << preview;
  const json& names = preview.value["branches"];
  EXPECT_EQ(names, (json{{"develop", "dev"}, {"production", "main"}, {"releasePrefix", "rel-"}}));
  EXPECT_EQ(wizard.call("release_preflight_branch", repo).value,
            (json{{"status", "pass"}, {"value", "dev"}}));

  const CommandAnswer bumped = wizard.call("release_bump_version", repo, {{"bumpType", "minor"}});
  ASSERT_TRUE(bumped.ok) << bumped;
  EXPECT_EQ(bumped.value["releaseBranch"], names["releasePrefix"].get<std::string>() + "0.5.0");
  const CommandAnswer finished =
      wizard.call("release_git_flow", repo,
                  {{"version", "0.5.0"}, {"filesModified", bumped.value["filesModified"]}});
  ASSERT_TRUE(finished.value["success"] == true) << finished;
  std::map<std::string, json> detail;
  for (const json& step : finished.value["steps"]) detail[step["action"]] = step["detail"];
  EXPECT_EQ(detail["checkout_production"], names["production"]);
  EXPECT_EQ(detail["checkout_develop"], names["develop"]);
}

constexpr const char* kReleases = "/repos/octocat/Hello-World/releases";

// The id the bare origin holds for `ref`; empty when it has none.
std::string on_origin(TempRepo& repo, const std::string& ref) {
  const std::string line = repo.git({"ls-remote", repo.remote_path().string(), ref});
  return line.substr(0, line.find('\t'));
}

TEST(ReleaseWizard, RollbackOfAPublishedReleaseTakesBackTheTagGithubMade) {
  struct Case {
    const char* name;
    bool production_on_origin;  // so GitHub has the release commit to tag
    bool tag_on_origin;         // a tag of that name is there already, at origin's main
  };
  for (const Case& c : {Case{"origin's main holds the release", true, false},
                        Case{"origin holds a tag of that name at another commit", false, true}}) {
    SCOPED_TRACE(c.name);
    TempRepo repo = gitflow_repo({{"VERSION", "0.4.0\n"}});
    repo.bare_remote();
    // GitHub's side of origin is octocat/Hello-World; pushes go to the bare remote.
    repo.git({"remote", "set-url", "origin", "https://github.com/octocat/Hello-World.git"});
    repo.git({"remote", "set-url", "--push", "origin", repo.remote_path().string()});

    GithubStandin gh;
    ScopedEnv token("GITHUB_TOKEN", "ghp_wizard_rollback_token");
    // Creating a release of a missing tag makes the tag at the target, as GitHub does: the
    // default branch when the request names none.
    auto published = std::make_shared<std::atomic<bool>>(false);
    const std::string bare = repo.remote_path().string();
    json release = korvane::testing::github_example("release");
    release["tag_name"] = "v0.4.1";
    gh.stub().on("GET", kReleases, korvane::testing::json_response(json::array()));
    gh.stub().on("GET", std::string(kReleases) + "/tags/v0.4.1",
                 [published, release](const korvane::testing::RecordedRequest&) {
                   return published->load() ? korvane::testing::json_response(release)
                                            : StubResponse{404, {}, R"({"message":"Not Found"})"};
                 });
    gh.stub().on("POST", kReleases,
                 [&repo, bare, published, release](const korvane::testing::RecordedRequest& r) {
                   const json body = json::parse(r.body, nullptr, false);
                   const std::string tag = body.value("tag_name", "");
                   const std::string target = body.value("target_commitish", "main");
                   if (tag.empty()) return StubResponse{422, {}, "{}"};
                   // An existing tag is the release's whatever the target says.
                   const bool tagged =
                       repo.try_git({"--git-dir=" + bare, "rev-parse", "--verify", "refs/tags/" + tag}).ok;
                   const auto commit = repo.try_git(
                       {"--git-dir=" + bare, "rev-parse", "--verify", target + "^{commit}"});
                   if (!tagged && !commit.ok) {
                     return StubResponse{422, {}, R"({"message":"Validation Failed"})"};
                   }
                   if (!tagged) {
                     repo.try_git({"--git-dir=" + bare, "update-ref", "refs/tags/" + tag,
                                   commit.out.substr(0, commit.out.find('\n'))});
                   }
                   published->store(true);
                   return korvane::testing::json_response(release, 201);
                 });
    gh.stub().on("DELETE", std::string(kReleases) + "/1", StubResponse{204, {}, ""});

    Wizard wizard;
    const CommandAnswer bumped = wizard.call("release_bump_version", repo, {{"bumpType", "patch"}});
    ASSERT_TRUE(bumped.ok) << bumped;
    const CommandAnswer finished =
        wizard.call("release_git_flow", repo,
                    {{"version", bumped.value["newVersion"]},
                     {"filesModified", bumped.value["filesModified"]}});
    ASSERT_TRUE(finished.value["success"] == true) << finished;
    const std::string release_commit = repo.rev("v0.4.1^{commit}");
    const std::string before_push = on_origin(repo, "refs/heads/main");

    // Before GitHub has the release commit, it refuses a release aimed at it instead of
    // tagging its newest commit of main.
    if (!c.tag_on_origin) {
      const CommandAnswer refused = wizard.call("release_create_github_release", repo,
                                                {{"tag", "v0.4.1"}, {"notes", "- fixes"}});
      EXPECT_FALSE(refused.ok) << refused;
      EXPECT_EQ(on_origin(repo, "refs/tags/v0.4.1"), "");
    }
    if (c.production_on_origin) repo.git({"push", "-q", "origin", "main"});
    if (c.tag_on_origin) {
      repo.git({"--git-dir=" + bare, "update-ref", "refs/tags/v0.4.1", before_push});
    }
    const std::string origin_main = on_origin(repo, "refs/heads/main");

    const CommandAnswer created = wizard.call("release_create_github_release", repo,
                                              {{"tag", "v0.4.1"}, {"notes", "- fixes"}});
    ASSERT_TRUE(created.ok && created.value["created"] == true) << created;
    ASSERT_EQ(on_origin(repo, "refs/tags/v0.4.1"), origin_main);

    const CommandAnswer a = wizard.call(
        "release_rollback", repo,
        {{"previousVersion", bumped.value["previousVersion"]},
         {"version", bumped.value["newVersion"]},
         {"releaseBranch", bumped.value["releaseBranch"]},
         {"completedSteps", {"bump", "git_flow", "github_release"}},
         {"masterOid", finished.value["masterOidBefore"]},
         {"developOid", finished.value["developOidBefore"]},
         {"githubReleaseCreated", true},
         {"filesModified", bumped.value["filesModified"]}});
    ASSERT_TRUE(a.ok) << a;
    const std::string remote_tag_line =
        c.production_on_origin
            ? "Deleted tag v0.4.1 on origin"
            : "Kept tag v0.4.1 on origin: it names another commit there (" +
                  origin_main.substr(0, 12) + ") than the release tag here";
    EXPECT_EQ(a.value, "Deleted GitHub release (best-effort)\n" + remote_tag_line +
                           "\nRolled back git flow (reset branches, deleted tag)\n"
                           "Reverted to develop, deleted release/0.4.1");

    EXPECT_EQ(on_origin(repo, "refs/tags/v0.4.1"), c.production_on_origin ? "" : origin_main);
    EXPECT_NE(origin_main == release_commit, !c.production_on_origin);
    EXPECT_FALSE(has_ref(repo, "refs/tags/v0.4.1"));
    EXPECT_FALSE(has_ref(repo, "refs/heads/release/0.4.1"));
    EXPECT_EQ(repo.rev("main"), finished.value["masterOidBefore"]);
    EXPECT_EQ(repo.rev("develop"), finished.value["developOidBefore"]);
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "develop");
    EXPECT_EQ(repo.read("VERSION"), "0.4.0\n");
    // A pushed branch stays where it went.
    EXPECT_EQ(on_origin(repo, "refs/heads/main"), origin_main);
    std::vector<std::string> sent;
    for (const auto& r : gh.requests()) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent.back(), "DELETE " + std::string(kReleases) + "/1");
  }
}

}  // namespace release_wizard_test
}  // namespace
}  // namespace korvane::app::commands
