#include "app/commands/branches/remotes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/branches/branch_ops.hpp"
#include "app/commands/branches/pull.hpp"
#include "app/commands/branches/push.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/debug.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace remote_commands_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

using Commands = korvane::testing::FamilyClient<register_remote_commands>;

// A repository with one commit on main, pushed to a bare "origin".
TempRepo repo_with_origin() {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.bare_remote("origin");
  return repo;
}

TEST(RemoteCommands, AddsRenamesRepointsAndRemovesARemoteRoundTrip) {
  TempRepo repo = repo_with_origin();
  TempRepo other = TempRepo::bare();
  const std::string origin_url = repo.remote_path().string();
  const Commands c;

  Answer a = c.call("add_remote", {{"repoPath", repo.dir()},
                                   {"name", "backup"},
                                   {"url", origin_url},
                                   {"fetchAfter", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Remote backup added");
  EXPECT_EQ(repo.rev("refs/remotes/backup/main"), repo.head()) << "the fetch ran";

  a = c.call("get_remotes", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, json::parse(R"([{"branches":["backup/main"],"name":"backup"},
                                     {"branches":["origin/main"],"name":"origin"}])"));

  a = c.call("get_remote_url", {{"repoPath", repo.dir()}, {"name", "backup"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, origin_url);

  a = c.call("set_remote_url",
             {{"repoPath", repo.dir()}, {"name", "backup"}, {"url", other.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Remote backup URL updated");
  EXPECT_EQ(repo.git({"config", "remote.backup.url"}), other.dir());

  a = c.call("rename_remote",
             {{"repoPath", repo.dir()}, {"oldName", "backup"}, {"newName", "mirror"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Remote renamed from backup to mirror");
  EXPECT_EQ(repo.git({"remote"}), "mirror\norigin");

  a = c.call("remove_remote", {{"repoPath", repo.dir()}, {"name", "mirror"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Remote mirror removed");
  EXPECT_EQ(repo.git({"remote"}), "origin");

  // The remote is gone now: the same names are refused without a git run that could guess.
  a = c.call("get_remote_url", {{"repoPath", repo.dir()}, {"name", "mirror"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND");
  EXPECT_EQ(a.message(), "No such remote: mirror");
}

TEST(RemoteCommands, ListsNoRemotesAsAnEmptyArrayAndSortsListedBranchesByByte) {
  TempRepo lonely;
  lonely.commit("a.txt", "a\n");
  const Commands c;
  Answer a = c.call("get_remotes", {{"repoPath", lonely.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, json::array());

  TempRepo repo = repo_with_origin();
  repo.git({"push", "-q", "origin", "main:alpha", "main:Zeta"});
  a = c.call("get_remotes", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value[0]["branches"], json({"origin/Zeta", "origin/alpha", "origin/main"}));
}

TEST(RemoteCommands, FallsBackToRemoteTrackingBranchesWhenTheRemoteCannotBeListed) {
  TempRepo repo = repo_with_origin();
  repo.git({"update-ref", "refs/remotes/origin/HEAD-fix", "HEAD"});
  repo.git({"update-ref", "refs/remotes/origin/topic", "HEAD"});
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  repo.git({"config", "remote.origin.url", (repo.path() / "no-such-remote").string()});
  const Commands c;
  const Answer a = c.call("get_remotes", {{"repoPath", repo.dir()}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value,
            json::parse(R"([{"branches":["origin/main","origin/topic"],"name":"origin"}])"));
}

TEST(RemoteCommands, TellsWhetherABranchExistsOnAConfiguredRemoteOnly) {
  TempRepo repo = repo_with_origin();
  // A bare repository inside the work tree: git would list it if "inside" were read as a path.
  repo.git({"init", "-q", "--bare", (repo.path() / "inside").string()});
  repo.git({"push", "-q", (repo.path() / "inside").string(), "main:planted"});
  const Commands c;
  const auto exists = [&](const std::string& remote, const std::string& branch) {
    const Answer a = c.call("remote_branch_exists",
                            {{"repoPath", repo.dir()}, {"remote", remote}, {"branch", branch}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value == true;
  };
  EXPECT_TRUE(exists("origin", "main"));
  EXPECT_FALSE(exists("origin", "nope"));
  // A remote git does not list is no remote to ask: refused, not "no".
  for (const char* unknown : {"ghost", "inside"}) {
    const Answer a = c.call("remote_branch_exists",
                            {{"repoPath", repo.dir()}, {"remote", unknown}, {"branch", "planted"}});
    EXPECT_FALSE(a.ok) << a.value;
    EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << a.value;
    EXPECT_EQ(a.message(), std::string("No such remote: ") + unknown) << a.value;
  }
}

TEST(RemoteCommands, DropsTheCachedListingWhenTheRemoteChanges) {
  TempRepo repo = repo_with_origin();
  TempRepo colleague = repo.clone_remote();
  const Commands c;
  const auto exists = [&](const std::string& remote, const std::string& branch) {
    const Answer a = c.call("remote_branch_exists",
                            {{"repoPath", repo.dir()}, {"remote", remote}, {"branch", branch}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value == true;
  };
  ASSERT_FALSE(exists("origin", "feature"));
  colleague.git({"push", "-q", "origin", "HEAD:feature"});
  ASSERT_FALSE(exists("origin", "feature")) << "the listing is cached";
  ASSERT_TRUE(c.call("set_remote_url", {{"repoPath", repo.dir()},
                                        {"name", "origin"},
                                        {"url", repo.remote_path().string()}})
                  .ok);
  EXPECT_TRUE(exists("origin", "feature"));

  // A removed remote re-added under the same name with another repository behind it.
  TempRepo other = TempRepo::bare();
  ASSERT_TRUE(c.call("remove_remote", {{"repoPath", repo.dir()}, {"name", "origin"}}).ok);
  ASSERT_TRUE(c.call("add_remote", {{"repoPath", repo.dir()},
                                    {"name", "origin"},
                                    {"url", other.dir()},
                                    {"fetchAfter", false}})
                  .ok);
  EXPECT_FALSE(exists("origin", "feature"));
  EXPECT_FALSE(exists("origin", "main"));

  // Renamed away: the old name is no remote any more, and its kept listing answers nothing.
  ASSERT_TRUE(c.call("set_remote_url", {{"repoPath", repo.dir()},
                                        {"name", "origin"},
                                        {"url", repo.remote_path().string()}})
                  .ok);
  ASSERT_TRUE(exists("origin", "feature"));
  ASSERT_TRUE(c.call("rename_remote",
                     {{"repoPath", repo.dir()}, {"oldName", "origin"}, {"newName", "up"}})
                  .ok);
  const Answer renamed = c.call("remote_branch_exists",
                                {{"repoPath", repo.dir()}, {"remote", "origin"}, {"branch", "feature"}});
  EXPECT_EQ(renamed.code(), "BRANCH_NOT_FOUND") << renamed.value;
  EXPECT_TRUE(exists("up", "feature"));
}

TEST(RemoteCommands, SetsAnUpstreamOnlyToAFetchedRemoteBranch) {
  TempRepo repo = repo_with_origin();
  repo.branch("topic");
  repo.git({"push", "-q", "origin", "topic"});
  const Commands c;
  Answer a = c.call("set_upstream", {{"repoPath", repo.dir()},
                                     {"branch", "topic"},
                                     {"remote", "origin"},
                                     {"remoteBranch", "topic"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "Set upstream for topic \xE2\x86\x92 origin/topic");
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic");

  // Never fetched: no remote-tracking branch, so nothing changes.
  a = c.call("set_upstream", {{"repoPath", repo.dir()},
                              {"branch", "topic"},
                              {"remote", "origin"},
                              {"remoteBranch", "never-fetched"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic");

  a = c.call("set_upstream", {{"repoPath", repo.dir()},
                              {"branch", "missing"},
                              {"remote", "origin"},
                              {"remoteBranch", "topic"}});
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(repo.try_git({"config", "branch.missing.merge"}).ok);
}

std::string upstream_of(TempRepo& repo, const std::string& branch) {
  auto out = repo.try_git({"rev-parse", "--abbrev-ref", branch + "@{upstream}"});
  if (!out.ok) return {};
  while (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
  return out.out;
}

// origin has "feature" and "feature-2"; local a and b track origin/feature, c tracks
// origin/feature-2.
TempRepo with_tracking_branches() {
  TempRepo repo = repo_with_origin();
  repo.git({"push", "-q", "origin", "main:feature", "main:feature-2"});
  repo.git({"fetch", "-q", "origin"});
  for (const auto& [name, upstream] : std::vector<std::pair<std::string, std::string>>{
           {"a", "origin/feature"}, {"b", "origin/feature"}, {"c", "origin/feature-2"}}) {
    repo.git({"branch", "-q", "--track", name, upstream});
  }
  return repo;
}

TEST(RemoteCommands, DeletesARemoteBranchAndUnsetsOnlyTheUpstreamsThatTrackedIt) {
  TempRepo repo = with_tracking_branches();
  const Commands c;
  const auto exists = [&](const std::string& branch) {
    const Answer a = c.call("remote_branch_exists",
                            {{"repoPath", repo.dir()}, {"remote", "origin"}, {"branch", branch}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value == true;
  };
  ASSERT_TRUE(exists("feature")) << "the listing is now cached";

  const Answer a = c.call("delete_remote_branch", {{"repoPath", repo.dir()},
                                                   {"remote", "origin"},
                                                   {"branch", "feature"},
                                                   {"force", false}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, (json{{"deleted", "origin/feature"}, {"unsetUpstream", {"a", "b"}}}));
  EXPECT_EQ(a.value.dump(), R"({"deleted":"origin/feature","unsetUpstream":["a","b"]})");
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "refs/remotes/origin/feature"}).ok);
  EXPECT_EQ(upstream_of(repo, "a"), "");
  EXPECT_EQ(upstream_of(repo, "b"), "");
  EXPECT_EQ(upstream_of(repo, "c"), "origin/feature-2");
  EXPECT_FALSE(exists("feature")) << "the deletion drops the cached listing";
  EXPECT_TRUE(exists("feature-2"));

  // Forced, and with nothing tracking it.
  const Answer forced = c.call("delete_remote_branch", {{"repoPath", repo.dir()},
                                                        {"remote", "origin"},
                                                        {"branch", "feature-2"},
                                                        {"force", true}});
  ASSERT_TRUE(forced.ok) << forced.value;
  EXPECT_EQ(forced.value, (json{{"deleted", "origin/feature-2"}, {"unsetUpstream", {"c"}}}));
  EXPECT_FALSE(exists("feature-2"));
}

TEST(RemoteCommands, KeepsEveryUpstreamWhenTheRemoteRefusesTheDeletion) {
  TempRepo repo = with_tracking_branches();
  repo.git({"-C", repo.remote_path().string(), "config", "receive.denyDeletes", "true"});
  const Commands c;
  const Answer a = c.call("delete_remote_branch", {{"repoPath", repo.dir()},
                                                   {"remote", "origin"},
                                                   {"branch", "feature"},
                                                   {"force", true}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "GIT_FAILURE") << a.value;
  EXPECT_EQ(a.value["operation"], "delete-remote-branch") << a.value;
  EXPECT_FALSE(a.value.contains("details")) << a.value;
  EXPECT_TRUE(a.message().starts_with("Failed to delete remote branch 'origin/feature': "))
      << a.value;
  EXPECT_EQ(upstream_of(repo, "a"), "origin/feature");
  EXPECT_EQ(upstream_of(repo, "b"), "origin/feature");
  EXPECT_TRUE(repo.try_git({"rev-parse", "--verify", "refs/remotes/origin/feature"}).ok);
}

// Every name, remote and URL slot of every command, filled with text git would read as an
// option; each is refused with an error object and changes nothing.
TEST(RemoteCommands, RefusesOptionLikeNamesAndUrlsWithoutEffect) {
  TempRepo repo = repo_with_origin();
  repo.branch("topic");
  repo.git({"push", "-q", "origin", "topic"});
  const fs::path marker = repo.path().parent_path() / "remote-cmd-ran";
  const std::string cmd = "touch " + marker.string();
  const std::vector<std::string> bad = {"--upload-pack=" + cmd, "--exec=" + cmd, "-D",
                                        "--mirror", "--output=" + marker.string(), "-"};
  const std::string url = repo.remote_path().string();
  const std::string config_before = repo.git({"config", "--list", "--local"});
  const std::string refs_before = repo.git({"for-each-ref"});
  const Commands c;

  struct Slot {
    std::string command;
    json payload;
    std::string key;
  };
  const std::vector<Slot> slots = {
      {"get_remote_url", {{"name", "origin"}}, "name"},
      {"set_remote_url", {{"name", "origin"}, {"url", url}}, "name"},
      {"set_remote_url", {{"name", "origin"}, {"url", url}}, "url"},
      {"add_remote", {{"name", "x"}, {"url", url}, {"fetchAfter", true}}, "name"},
      {"add_remote", {{"name", "x"}, {"url", url}, {"fetchAfter", true}}, "url"},
      {"remove_remote", {{"name", "origin"}}, "name"},
      {"rename_remote", {{"oldName", "origin"}, {"newName", "y"}}, "oldName"},
      {"rename_remote", {{"oldName", "origin"}, {"newName", "y"}}, "newName"},
      {"remote_branch_exists", {{"remote", "origin"}, {"branch", "main"}}, "remote"},
      {"remote_branch_exists", {{"remote", "origin"}, {"branch", "main"}}, "branch"},
      {"set_upstream", {{"branch", "topic"}, {"remote", "origin"}, {"remoteBranch", "topic"}},
       "branch"},
      {"set_upstream", {{"branch", "topic"}, {"remote", "origin"}, {"remoteBranch", "topic"}},
       "remote"},
      {"set_upstream", {{"branch", "topic"}, {"remote", "origin"}, {"remoteBranch", "topic"}},
       "remoteBranch"},
      {"delete_remote_branch", {{"remote", "origin"}, {"branch", "topic"}, {"force", true}},
       "remote"},
      {"delete_remote_branch", {{"remote", "origin"}, {"branch", "topic"}, {"force", true}},
       "branch"},
  };
  for (const Slot& slot : slots) {
    for (const std::string& value : bad) {
      SCOPED_TRACE(slot.command + " " + slot.key + "=" + value);
      json payload = slot.payload;
      payload["repoPath"] = repo.dir();
      payload[slot.key] = value;
      const Answer a = c.call(slot.command, payload);
      EXPECT_FALSE(a.ok) << a.value;
      EXPECT_FALSE(a.code().empty()) << a.value;
    }
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(repo.git({"config", "--list", "--local"}), config_before);
  EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);
}

// The branch, remote, push and pull commands together, as the page reaches them.
class SyncCommands : public korvane::testing::CommandClient {
 public:
  SyncCommands()
      : CommandClient([](Registry& r, RepoPool& p) {
          register_remote_commands(r, p);
          register_branch_ops_commands(r, p);
          register_push_commands(r, p);
          register_pull_commands(r, p);
        }) {}
};

// A name the ref rules refuse and a remote that is not configured are each answered with one
// code, whichever command meets them.
TEST(SyncRefusals, AnswerOneCodePerKindOfRefusalInEveryCommand) {
  TempRepo repo = repo_with_origin();
  repo.branch("topic");
  repo.git({"push", "-q", "-u", "origin", "topic"});
  // Configured remotes that are no remote: git would read them as a path.
  repo.branch("stray").branch("strayed");
  repo.git({"config", "branch.stray.remote", "ghost"});
  repo.git({"config", "branch.strayed.remote", "ghost"});
  repo.git({"config", "branch.strayed.merge", "refs/heads/strayed"});
  const std::string url = repo.remote_path().string();
  const std::string bad = "--mirror";
  const std::string bad_remote = "Invalid remote name: " + bad;
  const std::string bad_branch = "Invalid branch name: " + bad;
  const std::string refs_before = repo.git({"for-each-ref"});
  const std::string config_before = repo.git({"config", "--list", "--local"});
  const SyncCommands c;

  struct Case {
    std::string command;
    json payload;
    std::string message;
  };
  const std::vector<Case> invalid_names = {
      {"get_remote_url", {{"name", bad}}, bad_remote},
      {"set_remote_url", {{"name", bad}, {"url", url}}, bad_remote},
      {"add_remote", {{"name", bad}, {"url", url}, {"fetchAfter", false}}, bad_remote},
      {"remove_remote", {{"name", bad}}, bad_remote},
      {"rename_remote", {{"oldName", bad}, {"newName", "y"}}, bad_remote},
      {"rename_remote", {{"oldName", "origin"}, {"newName", bad}}, bad_remote},
      {"remote_branch_exists", {{"remote", bad}, {"branch", "main"}}, bad_remote},
      {"remote_branch_exists", {{"remote", "origin"}, {"branch", bad}}, bad_branch},
      {"delete_remote_branch", {{"remote", bad}, {"branch", "topic"}, {"force", false}},
       bad_remote},
      {"delete_remote_branch", {{"remote", "origin"}, {"branch", bad}, {"force", false}},
       bad_branch},
      {"set_upstream", {{"branch", "topic"}, {"remote", bad}, {"remoteBranch", "topic"}},
       bad_remote},
      {"set_upstream", {{"branch", bad}, {"remote", "origin"}, {"remoteBranch", "topic"}},
       bad_branch},
      {"push_branch", {{"branch", bad}}, bad_branch},
      {"push_branches",
       {{"remote", bad}, {"branches", {"main"}}, {"pushTags", false}, {"forceWithLease", false}},
       bad_remote},
      {"pull_branch", {{"branch", bad}}, bad_branch},
      {"pull_remote_into_current", {{"remote", bad}, {"remoteBranch", "main"}}, bad_remote},
      {"pull_remote_into_current", {{"remote", "origin"}, {"remoteBranch", bad}}, bad_branch},
      {"create_branch", {{"name", bad}, {"source", "HEAD"}, {"checkout", false}}, bad_branch},
      {"checkout_branch", {{"branch", bad}}, bad_branch},
      {"delete_branch", {{"branch", bad}, {"force", true}, {"deleteRemote", true}}, bad_branch},
      {"rename_branch", {{"oldName", bad}, {"newName", "x"}, {"renameRemote", false}},
       bad_branch},
  };
  const std::vector<Case> unknown_remotes = {
      {"get_remote_url", {{"name", "ghost"}}, "No such remote: ghost"},
      {"set_remote_url", {{"name", "ghost"}, {"url", url}}, "No such remote: ghost"},
      {"remove_remote", {{"name", "ghost"}}, "No such remote: ghost"},
      {"rename_remote", {{"oldName", "ghost"}, {"newName", "y"}}, "No such remote: ghost"},
      {"delete_remote_branch", {{"remote", "ghost"}, {"branch", "topic"}, {"force", false}},
       "No such remote: ghost"},
      {"set_upstream", {{"branch", "topic"}, {"remote", "ghost"}, {"remoteBranch", "topic"}},
       "No such remote: ghost"},
      {"push_branches",
       {{"remote", "ghost"}, {"branches", {"main"}}, {"pushTags", false}, {"forceWithLease", false}},
       "Invalid remote name: ghost"},
      {"pull_remote_into_current", {{"remote", "ghost"}, {"remoteBranch", "main"}},
       "Unknown remote: ghost"},
      {"push_branch", {{"branch", "strayed"}}, "Invalid remote name: ghost"},
      {"delete_branch", {{"branch", "stray"}, {"force", true}, {"deleteRemote", true}},
       "Cannot delete remote branch 'stray': Invalid remote name: ghost"},
  };
  for (const auto* cases : {&invalid_names, &unknown_remotes}) {
    for (const Case& k : *cases) {
      SCOPED_TRACE(k.command + " " + k.payload.dump());
      json payload = k.payload;
      payload["repoPath"] = repo.dir();
      const Answer a = c.call(k.command, payload);
      ASSERT_FALSE(a.ok) << a.value;
      EXPECT_EQ(a.code(), "BRANCH_NOT_FOUND") << a.value;
      EXPECT_EQ(a.message(), k.message) << a.value;
    }
  }
  EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);
  EXPECT_EQ(repo.git({"config", "--list", "--local"}), config_before);
}

TEST(RemoteCommands, NeverRunsACommandThroughTheExtTransport) {
  TempRepo repo = repo_with_origin();
  const fs::path marker = repo.path().parent_path() / "ext-ran";
  const Commands c;
  const Answer a = c.call("add_remote", {{"repoPath", repo.dir()},
                                         {"name", "evil"},
                                         {"url", "ext::sh -c touch% " + marker.string()},
                                         {"fetchAfter", true}});
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(fs::exists(marker));
  // The fetch failed; the remote itself stays configured.
  EXPECT_EQ(repo.git({"remote"}), "evil\norigin");
}

class RemoteCommandsLog : public ::testing::Test {
 protected:
  void SetUp() override {
    debug::set_dev(false);
    debug::set_enabled(true);
    (void)debug::clear_log(false);
  }
  void TearDown() override { debug::set_enabled(false); }
  static std::string log() { return read_text(debug::log_file_path(false)); }
};

TEST_F(RemoteCommandsLog, KeepsAUrlTokenOutOfTheLogAndTheErrorText) {
  constexpr std::string_view kToken = "s3cr3tT0KENvalue";
  TempRepo repo = repo_with_origin();
  const Commands c;
  const std::string https = "https://ada:" + std::string(kToken) + "@127.0.0.1:1/r.git";

  // Refused by git while the URL is among the arguments: the runner logs them.
  Answer a = c.call("add_remote", {{"repoPath", repo.dir()},
                                   {"name", "origin"},
                                   {"url", https},
                                   {"fetchAfter", false}});
  EXPECT_FALSE(a.ok);
  // Added, then the fetch fails.
  a = c.call("add_remote",
             {{"repoPath", repo.dir()}, {"name", "tok"}, {"url", https}, {"fetchAfter", true}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.message().find(kToken), std::string::npos) << a.message();

  const std::string text = log();
  EXPECT_NE(text.find("git remote"), std::string::npos) << "the failures were logged";
  EXPECT_NE(text.find("git fetch"), std::string::npos) << text;
  EXPECT_EQ(text.find(kToken), std::string::npos) << text;

  // Read back, the URL shows where its credentials are, not what they are.
  a = c.call("get_remote_url", {{"repoPath", repo.dir()}, {"name", "tok"}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "https://***@127.0.0.1:1/r.git");
}

TEST(RemoteCommands, KeepsAUrlTokenOutOfAnErrorThatRepeatsTheHostWithItsCredentials) {
  constexpr std::string_view kToken = "s3cr3tT0KENvalue";
  TempRepo repo = repo_with_origin();
  const Commands c;
  // git's failed fetch names this host with its credentials, and not as a URL.
  const std::string url = "git://ada:" + std::string(kToken) + "@127.0.0.1:1/r.git";
  const Answer a = c.call("add_remote", {{"repoPath", repo.dir()},
                                         {"name", "tok"},
                                         {"url", url},
                                         {"fetchAfter", true}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.message().find("***@127.0.0.1"), std::string::npos) << a.message();
  EXPECT_EQ(a.message().find(kToken), std::string::npos) << a.message();
}

TEST(RemoteCredentials, HidesTheUserinfoOfTheGivenUrlWhereverTheTextRepeatsIt) {
  const std::string url = "git://ada:tok3n@example.com/r.git";
  EXPECT_EQ(redact_url_credentials("fatal: unable to look up ada:tok3n@example.com", url),
            "fatal: unable to look up ***@example.com");
  EXPECT_EQ(redact_url_credentials("see https://bob:pw@h/x", "/local/path"),
            "see https://***@h/x");
  // A plain user name is no secret and may be a word of the text itself.
  EXPECT_EQ(redact_url_credentials("git failed: no git here", "ssh://git@host/r.git"),
            "git failed: no git here");
}

}  // namespace remote_commands_test
}  // namespace
}  // namespace korvane::app::commands
