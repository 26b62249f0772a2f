/*
 * Checks the branch listing and git-flow commands at two levels. Most tests build a temporary
 * repository, dispatch get_branches, detect_gitflow or init_gitflow, and compare the JSON answer
 * with one assembled by the row and gitflow_json helpers. The parse tests skip git and feed
 * handwritten listing text through the parser and the LocalBranch conversion, which reaches
 * records that are awkward to produce with a real repository. Several tests change one repository
 * between calls, so their steps depend on order.
 */
#include "app/commands/branches/branch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branches.hpp"
#include "core/git/git_parsers.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace branch_list_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

using Answer = korvane::testing::CommandAnswer;

// Dispatches through a registry holding only this family, as the page would call it.
class Commands : public korvane::testing::FamilyClient<register_branch_commands> {
 public:

  Answer branches(const TempRepo& repo) const {
    return call("get_branches", {{"repoPath", repo.dir()}});
  }
};

// Builds a row without gitflowType, which a test adds itself when it expects one. An empty remote
// with has_remote true is a valid mix: it stands for an upstream that is a local branch.
json row(const std::string& name, std::uint64_t ahead, std::uint64_t behind, bool current,
         const std::string& remote, const std::string& remote_branch, bool has_remote) {
  return json{{"ahead", ahead},         {"behind", behind},
              {"current", current},     {"hasRemote", has_remote},
              {"name", name},           {"remoteBranch", remote_branch},
              {"trackingRemote", remote}};
}

// The develop name and the other four prefixes are fixed at their defaults, so a test using this
// also checks that they were left alone.
json gitflow_json(bool detected, const std::string& source, const std::string& production,
                  const std::string& feature = "feature/") {
  return json{{"detected", detected},
              {"developBranch", "develop"},
              {"productionBranch", production},
              {"source", source},
              {"prefixes",
               {{"bugfix", "bugfix/"},
                {"feature", feature},
                {"hotfix", "hotfix/"},
                {"release", "release/"},
                {"support", "support/"}}}};
}

// Keeps the answer's order, so comparing the result checks sorting as well as content.
std::vector<std::string> names_of(const json& answer) {
  std::vector<std::string> out;
  for (const auto& r : answer["branches"]) out.push_back(r["name"]);
  return out;
}

TEST(BranchList, ListsUpstreamsCountsTheCurrentBranchAndGitflowKinds) {
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  repo.branch("develop").branch("feature/login").branch("gone");
  // Branches made before this call are expected to track origin; those made later start with no
  // upstream.
  repo.bare_remote();
  // The second clone moves the remote on its own: its commit is what puts main 1 behind after the
  // fetch.
  TempRepo colleague = repo.clone_remote();
  colleague.commit("c.txt", "c\n");
  colleague.git({"push", "-q", "origin", "main"});
  colleague.git({"push", "-q", "origin", "--delete", "gone"});
  // Pruning drops the remote-tracking ref of the deleted branch but leaves the upstream setting of
  // gone in place.
  repo.git({"fetch", "-q", "--prune", "origin"});
  repo.branch("local-track");
  // Set while both branches are on the same commit. The two commits that follow on main then leave
  // local-track 2 behind, and main 2 ahead of origin.
  repo.git({"branch", "-q", "--set-upstream-to=main", "local-track"});
  repo.commit("b.txt", "b\n").commit("d.txt", "d\n");
  // Git allows a pipe in a branch name, so this row would break if the listing were split on that
  // character.
  repo.branch("fix|pipe");

  const Answer a = Commands().branches(repo);
  ASSERT_TRUE(a.ok) << a.value;
  json feature = row("feature/login", 0, 0, false, "origin", "feature/login", true);
  feature["gitflowType"] = "feature";
  const json want = {
      {"branches",
       {row("develop", 0, 0, false, "origin", "develop", true), feature,
        row("fix|pipe", 0, 0, false, "", "", false),
        // The upstream was pruned: still named, nothing to count against.
        row("gone", 0, 0, false, "origin", "gone", true),
        // An upstream that is a local branch has no remote part.
        row("local-track", 0, 2, false, "", "main", true),
        row("main", 2, 1, true, "origin", "main", true)}},
      {"gitflowConfig", gitflow_json(true, "auto", "main")}};
  EXPECT_EQ(a.value, want);
  EXPECT_EQ(a.value.dump(), want.dump());  // keys in alphabetical order throughout
}

TEST(BranchList, MarksNoRowCurrentOnADetachedHeadAndListsNothingBeforeTheFirstCommit) {
  const Commands c;
  // With no commit yet, HEAD names a branch that has no ref, so there is nothing to list, and the
  // git-flow names fall back to their defaults.
  TempRepo fresh;
  const Answer empty = c.branches(fresh);
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_EQ(empty.value,
            (json{{"branches", json::array()},
                  {"gitflowConfig", gitflow_json(false, "none", "main")}}));

  TempRepo repo;
  repo.commit("a.txt", "a\n").branch("topic");
  // HEAD stays on the same commit as main and topic, so marking a row current by commit instead of
  // by branch name would fail here.
  repo.git({"checkout", "-q", "--detach"});
  const Answer a = c.branches(repo);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["branches"],
            (json{row("main", 0, 0, false, "", "", false),
                  row("topic", 0, 0, false, "", "", false)}));
}

TEST(BranchList, TypesRowsOnlyWhenGitflowIsDetected) {
  const Commands c;
  TempRepo repo;
  repo.commit("a.txt", "a\n").branch("feature/x").branch("hotfix/1.2");

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(repo.path() / ".korvanerc") << R"({"gitflowMode": "disabled"})";
  Answer a = c.branches(repo);
  ASSERT_TRUE(a.ok) << a.value;
  // Both feature/x and hotfix/1.2 carry default prefixes, so it is the disabled mode that keeps
  // them untyped.
  for (const auto& r : a.value["branches"]) EXPECT_FALSE(r.contains("gitflowType")) << r;
  EXPECT_EQ(a.value["gitflowConfig"]["detected"], false);

  // The git-flow tool's settings with an empty feature prefix: every name is a feature.
  fs::remove(repo.path() / ".korvanerc");
  repo.git({"config", "gitflow.branch.master", "main"});
  repo.git({"config", "gitflow.prefix.feature", ""});
  a = c.branches(repo);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(names_of(a.value), (std::vector<std::string>{"feature/x", "hotfix/1.2", "main"}));
  // An empty prefix matches any name, and the feature prefix is expected to win even for
  // hotfix/1.2, which also matches its own.
  for (const auto& r : a.value["branches"]) EXPECT_EQ(r["gitflowType"], "feature") << r;
  // Settings read from git's configuration still report auto as their source; config is what
  // init_gitflow answers in a later test.
  EXPECT_EQ(a.value["gitflowConfig"], gitflow_json(true, "auto", "main", ""));

  repo.git({"config", "gitflow.prefix.feature", "feature/"});
  a = c.branches(repo);
  ASSERT_TRUE(a.ok) << a.value;
  // The indexes rely on the order checked above: feature/x, hotfix/1.2, main. With the prefix
  // restored, main matches none and loses its type.
  EXPECT_EQ(a.value["branches"][0]["gitflowType"], "feature");
  EXPECT_EQ(a.value["branches"][1]["gitflowType"], "hotfix");
  EXPECT_FALSE(a.value["branches"][2].contains("gitflowType"));
}

TEST(BranchList, AnswersAnErrorForAFolderThatIsNoRepository) {
  const fs::path dir = fs::temp_directory_path() / ("korvane-branch-list-not-a-repo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Answer a = Commands().call("get_branches", {{"repoPath", dir.string()}});
  EXPECT_FALSE(a.ok);
  // Answered before any git run, as every command answers a folder without a repository.
  EXPECT_EQ(a.value, (json{{"code", "REPO_NOT_FOUND"},
                           {"details", {{"path", dir.string()}}},
                           {"message", "Not a git repository: " + dir.string()}}));
  // The checks above are EXPECTs, which do not return on failure, so this cleanup is still
  // reached.
  fs::remove_all(dir);
}

// The listing as get_branches reads it: the branch reader of the command-line backend.
std::vector<branches::LocalBranch> read_listing(std::string_view listing,
                                                std::string_view current) {
  std::vector<branches::LocalBranch> rows;
  // The parser gets the current branch's name as an argument because these listing records have no
  // field for it.
  for (const BranchInfo& info : cli_parse::parse_branches(listing, current)) {
    rows.push_back(branches::local_branch_of(info));
  }
  return rows;
}

TEST(BranchListParse, ReadsTrackingTextsAsGitPrintsThemAndZeroForAnythingElse) {
  struct Counts {
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
  };
  // A leading plus is accepted, while a minus sign or a non-number counts as 0. The upper limit is
  // 32 bits wide: 4294967295 is kept, and 4294967296, one more, becomes 0 instead of wrapping or
  // being cut to the maximum.
  const std::vector<std::pair<std::string, Counts>> cases = {
      {"[ahead 2, behind 1]", {2, 1}},
      {"[behind 4]", {0, 4}},
      {"[ahead +3]", {3, 0}},
      {"[ahead x]", {0, 0}},
      {"[ahead -1]", {0, 0}},
      {"[ahead 4294967296]", {0, 0}},
      {"[ahead 4294967295]", {4294967295ull, 0}},
      {"[gone]", {0, 0}},
      {"", {0, 0}},
  };
  for (const auto& [track, want] : cases) {
    SCOPED_TRACE(track);
    // A record is ref, short name, hash, upstream and tracking text, separated by 0x1f and ended
    // by a NUL and a newline. The literal is split before the hash because a hex escape takes in
    // every hex digit that follows. The NUL is appended as a char, since building a string from a
    // literal stops at the first one.
    const std::string listing =
        std::string("refs/heads/x\x1fx\x1f" "0123abc\x1forigin/x\x1f") + track + '\0' + "\n";
    const auto rows = read_listing(listing, "");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ahead, want.ahead);
    EXPECT_EQ(rows[0].behind, want.behind);
  }
}

TEST(BranchListParse, KeepsEveryByteOfANameAndToleratesShortRecords) {
  // The second record ends after the hash and the third after the upstream, so both leave out
  // trailing fields that the first one has.
  const std::string listing =
      std::string("refs/heads/a|b|c\x1f" "a|b|c\x1f" "0123abc\x1f" "origin/x|y\x1f[ahead 1]") +
      '\0' + "\n" + "refs/heads/bare\x1f" "bare\x1f" "0123abc" + '\0' + "\n" +
      "refs/heads/up\x1f" "up\x1f" "0123abc\x1f" "up-only" + '\0' + "\n";
  const auto rows = read_listing(listing, "bare");
  ASSERT_EQ(rows.size(), 3u);
  // The values are name, remote, remote branch, has upstream, current, ahead, behind. The upstream
  // origin/x|y is split at the slash into origin and x|y.
  EXPECT_EQ(rows[0], (branches::LocalBranch{"a|b|c", "origin", "x|y", true, false, 1, 0}));
  EXPECT_EQ(rows[1], (branches::LocalBranch{"bare", "", "", false, true, 0, 0}));
  // An upstream without a slash has no remote part, so up-only goes whole into the remote branch
  // and the row still counts as having an upstream.
  EXPECT_EQ(rows[2], (branches::LocalBranch{"up", "", "up-only", true, false, 0, 0}));
}

TEST(BranchListGitflow, DetectsAndInitialisesThroughTheCommands) {
  const Commands c;
  TempRepo repo;
  repo.commit("a.txt", "a\n");
  const json args = {{"repoPath", repo.dir()}};
  Answer a = c.call("detect_gitflow", args);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, gitflow_json(false, "none", "main"));

  json init = {{"repoPath", repo.dir()},          {"developBranch", "develop"},
               {"productionBranch", "main"},      {"featurePrefix", "feature/"},
               {"hotfixPrefix", "hotfix/"},       {"bugfixPrefix", "bugfix/"},
               {"releasePrefix", "release/"},     {"supportPrefix", "support/"},
               {"createDevelop", true}};
  a = c.call("init_gitflow", init);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, gitflow_json(true, "config", "main"));
  // The new develop branch starts at the production branch's commit.
  EXPECT_EQ(repo.rev("develop"), repo.rev("main"));

  init["productionBranch"] = "";
  // A name that does not exist yet is needed here: dev would have to be created, and the empty
  // production name gives it no starting point.
  init["developBranch"] = "dev";
  a = c.call("init_gitflow", init);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value["message"], "Cannot create develop branch: no production branch specified");
}

TEST(BranchListGitflow, RefusesOptionLikeBranchNamesBeforeWritingAnything) {
  const Commands c;
  TempRepo repo;
  repo.commit("a.txt", "a\n").branch("victim");
  // In each pair one name starts with a dash, which git would read as an option: -D followed by
  // victim, for instance, is how git branch deletes that branch. The other name is an ordinary
  // one, so the refusal comes from the dashed name, whichever position it is in.
  for (const auto& [develop, production] : std::vector<std::pair<std::string, std::string>>{
           {"-D", "victim"},
           {"--exec=touch pwned", "main"},
           {"develop", "--upload-pack=touch pwned"},
           {"develop", "--output=x"},
           {"--mirror", "main"}}) {
    SCOPED_TRACE(develop + " / " + production);
    const json init = {{"repoPath", repo.dir()},        {"developBranch", develop},
                       {"productionBranch", production}, {"featurePrefix", "feature/"},
                       {"hotfixPrefix", "hotfix/"},     {"bugfixPrefix", "bugfix/"},
                       {"releasePrefix", "release/"},   {"supportPrefix", "support/"},
                       {"createDevelop", true}};
    const Answer a = c.call("init_gitflow", init);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value["code"], "BRANCH_NOT_FOUND") << a.value;
  }
  // All the cases share one repository, so a single look after the loop shows whether any of them
  // wrote settings.
  EXPECT_FALSE(fs::exists(repo.path() / ".korvanerc"));
  // The unchanged ref list shows that victim survived and that no develop branch was created
  // before a bad production name was refused.
  EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/heads/"}),
            "refs/heads/main\nrefs/heads/victim");
}

}  // namespace branch_list_test
}  // namespace
}  // namespace korvane::app::commands
