// A branch deleted on a remote, or renamed away there, never takes someone else's commit with
// it: every command that deletes a remote branch asks the remote for its tip and deletes it
// only while the local side contains that tip, with a lease on it. Two clones of one bare
// remote: ours pushed "feat", a colleague pushed one more commit on it, which we have fetched
// or not.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/branches/branch_cleanup.hpp"
#include "app/commands/branches/branch_ops.hpp"
#include "app/commands/branches/branch_safety.hpp"
#include "app/commands/branches/remotes.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace remote_deletion_test {

using korvane::testing::SharedOrigin;
using korvane::testing::TempRepo;
using nlohmann::json;

using Answer = korvane::testing::CommandAnswer;

// The commands the branch dialogs and the clean-up view use, as the page reaches them.
class Commands : public korvane::testing::CommandClient {
 public:
  Commands()
      : CommandClient([](Registry& r, RepoPool& p) {
          register_branch_ops_commands(r, p);
          register_remote_commands(r, p);
          register_branch_safety_commands(r, p);
          register_branch_cleanup_commands(r, p);
        }) {}
};

const std::string kColleague = "Bea Colleague";

bool has_branch(TempRepo& repo, const std::string& name) {
  return repo.try_git({"rev-parse", "--verify", "--quiet", "refs/heads/" + name}).ok;
}

// Ours: "feat" with one commit, pushed with its upstream and merged into main (so the
// clean-up calls it safe by its local facts alone).
struct FeatOnOrigin {
  SharedOrigin s;
  std::string ours;    // the tip we pushed
  std::string theirs;  // the colleague's commit on origin/feat, when pushed

  FeatOnOrigin() {
    s.mine.branch("feat").checkout("feat").commit("f.txt", "ours\n");
    s.mine.git({"push", "-q", "-u", "origin", "feat"});
    s.mine.checkout("main");
    s.mine.git({"merge", "-q", "--ff-only", "feat"});
    s.mine.git({"push", "-q", "origin", "main"});
    ours = s.mine.rev("feat");
  }

  // The colleague adds a commit to feat on origin; we fetch it or not.
  void colleague_pushes(bool fetched) {
    TempRepo& c = s.colleague;
    c.git({"fetch", "-q", "origin"});
    c.git({"checkout", "-q", "-b", "feat", "origin/feat"});
    c.write("x.txt", "theirs\n");
    c.git({"add", "x.txt"});
    c.git({"commit", "-q", "--author", kColleague + " <bea@example.com>", "-m", "X"});
    c.git({"push", "-q", "origin", "feat"});
    theirs = c.rev("HEAD");
    if (fetched) s.mine.git({"fetch", "-q", "origin"});
  }

  std::string dir() { return s.mine.dir(); }
};

struct Action {
  const char* name;
  // Runs the deletion or rename as the page would.
  std::function<Answer(const Commands&, FeatOnOrigin&)> run;
  // What must hold once it went through (the remote tip was ours).
  std::function<void(FeatOnOrigin&)> done;
  // The local branch a refusal leaves as it was (none: the action deletes it first anyway).
  bool keeps_local;
};

const std::vector<Action>& actions() {
  static const std::vector<Action> rows = {
      {"rename with the remote",
       [](const Commands& c, FeatOnOrigin& u) {
         return c.call("rename_branch", {{"repoPath", u.dir()}, {"oldName", "feat"},
                                         {"newName", "feat2"}, {"renameRemote", true}});
       },
       [](FeatOnOrigin& u) {
         EXPECT_EQ(u.s.on_origin("feat"), "");
         EXPECT_EQ(u.s.on_origin("feat2"), u.ours);
         EXPECT_TRUE(has_branch(u.s.mine, "feat2"));
       },
       true},
      {"delete with its remote copy",
       [](const Commands& c, FeatOnOrigin& u) {
         return c.call("delete_branch", {{"repoPath", u.dir()}, {"branch", "feat"},
                                         {"force", true}, {"deleteRemote", true}});
       },
       [](FeatOnOrigin& u) {
         EXPECT_EQ(u.s.on_origin("feat"), "");
         EXPECT_FALSE(has_branch(u.s.mine, "feat"));
       },
       true},
      {"delete the remote branch, unforced",
       [](const Commands& c, FeatOnOrigin& u) {
         return c.call("delete_remote_branch", {{"repoPath", u.dir()}, {"remote", "origin"},
                                                {"branch", "feat"}, {"force", false}});
       },
       [](FeatOnOrigin& u) {
         EXPECT_EQ(u.s.on_origin("feat"), "");
         EXPECT_TRUE(has_branch(u.s.mine, "feat"));
       },
       true},
      {"the clean-up: local branches first, then their remote copies",
       [](const Commands& c, FeatOnOrigin& u) {
         const Answer local =
             c.call("delete_branches", {{"repoPath", u.dir()}, {"branches", {"feat"}}});
         EXPECT_EQ(local.value, (json{{"deleted", {"feat"}}, {"failed", json::array()}}));
         return c.call("delete_remote_branch", {{"repoPath", u.dir()}, {"remote", "origin"},
                                                {"branch", "feat"}, {"force", false}});
       },
       [](FeatOnOrigin& u) { EXPECT_EQ(u.s.on_origin("feat"), ""); },
       false},
  };
  return rows;
}

TEST(RemoteDeletion, RefusesWhileTheRemoteHoldsACommitTheLocalSideLacks) {
  for (const Action& action : actions()) {
    for (const bool fetched : {false, true}) {
      SCOPED_TRACE(std::string(action.name) + (fetched ? ", colleague's commit fetched"
                                                        : ", colleague's commit not fetched"));
      FeatOnOrigin u;
      u.colleague_pushes(fetched);
      const std::string refs_before = u.s.mine.git({"for-each-ref", "refs/heads"});
      const Commands c;
      const Answer a = action.run(c, u);

      ASSERT_FALSE(a.ok) << a;
      EXPECT_EQ(a.code(), "GIT_FAILURE") << a;
      const json& d = a.value["details"];
      EXPECT_EQ(d["remote"], "origin") << a;
      EXPECT_EQ(d["remoteBranch"], "feat") << a;
      EXPECT_EQ(d["remoteTip"], u.theirs) << a;
      EXPECT_EQ(d["fetched"], fetched) << a;
      // Only commits that are not here yet call for a fetch.
      EXPECT_EQ(a.message().find("Fetch origin to look at") != std::string::npos, !fetched) << a;
      EXPECT_EQ(a.message().find("Look at it on origin/feat first.") != std::string::npos, fetched) << a;
      if (fetched) {
        EXPECT_EQ(d["missingCommits"], 1) << a;
        EXPECT_EQ(d["authors"], json{kColleague}) << a;
        EXPECT_NE(a.message().find("origin/feat has 1 commit by " + kColleague), std::string::npos)
            << a;
      } else {
        EXPECT_FALSE(d.contains("missingCommits")) << a;
        EXPECT_EQ(d["authors"], json::array()) << a;
        EXPECT_NE(a.message().find("origin/feat holds commits that were never fetched here"),
                  std::string::npos)
            << a;
      }

      // The colleague's commit is still where they put it, and nothing of ours moved.
      EXPECT_EQ(u.s.on_origin("feat"), u.theirs);
      EXPECT_EQ(u.s.on_origin("feat2"), "");
      if (action.keeps_local) {
        EXPECT_EQ(u.s.mine.git({"for-each-ref", "refs/heads"}), refs_before);
        EXPECT_EQ(u.s.mine.git({"rev-parse", "--abbrev-ref", "feat@{upstream}"}), "origin/feat");
      }
    }
  }
}

TEST(RemoteDeletion, GoesThroughWhenTheLocalSideHoldsTheRemoteTip) {
  for (const Action& action : actions()) {
    for (const bool pulled : {false, true}) {
      SCOPED_TRACE(std::string(action.name) + (pulled ? ", colleague's commit pulled" : ""));
      FeatOnOrigin u;
      if (pulled) {
        // Theirs is in our branch now: nothing of it is lost when the remote copy goes.
        u.colleague_pushes(true);
        u.s.mine.git({"checkout", "-q", "feat"});
        u.s.mine.git({"merge", "-q", "--ff-only", "origin/feat"});
        u.s.mine.git({"checkout", "-q", "main"});
        u.s.mine.git({"merge", "-q", "--ff-only", "feat"});
        u.ours = u.theirs;
      }
      const Commands c;
      const Answer a = action.run(c, u);
      ASSERT_TRUE(a.ok) << a;
      action.done(u);
    }
  }
}

// Forced, the deletion goes whatever the branch holds, but only while it holds the tip the user
// saw: the one named, else the remote-tracking branch; never one that arrived after.
TEST(RemoteDeletion, ForcedDeletesOnlyTheTipTheUserSaw) {
  struct Case {
    const char* what;
    bool fetched;
    std::function<json(FeatOnOrigin&)> expected_tip;  // null: none given
    bool deleted;
  };
  const Case cases[] = {
      {"fetched: the remote-tracking branch shows their commit", true, nullptr, true},
      {"not fetched: the remote-tracking branch is behind the remote", false, nullptr, false},
      {"their commit named, as the refusal showed it", false,
       [](FeatOnOrigin& u) { return json(u.theirs); }, true},
      {"our old tip named after theirs arrived", true, [](FeatOnOrigin& u) { return json(u.ours); },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FeatOnOrigin u;
    u.colleague_pushes(k.fetched);
    json args = {{"repoPath", u.dir()}, {"remote", "origin"}, {"branch", "feat"}, {"force", true}};
    if (k.expected_tip) args["expectedTip"] = k.expected_tip(u);
    const Commands c;
    const Answer a = c.call("delete_remote_branch", args);
    if (k.deleted) {
      ASSERT_TRUE(a.ok) << a;
      EXPECT_EQ(a.value["deleted"], "origin/feat");
      EXPECT_EQ(u.s.on_origin("feat"), "");
    } else {
      ASSERT_FALSE(a.ok) << a;
      EXPECT_EQ(a.code(), "GIT_FAILURE") << a;
      EXPECT_EQ(a.value["details"]["remoteTip"], u.theirs) << a;
      EXPECT_EQ(u.s.on_origin("feat"), u.theirs);
    }
  }

  FeatOnOrigin u;
  const Commands c;
  const Answer bad = c.call("delete_remote_branch", {{"repoPath", u.dir()},
                                                     {"remote", "origin"},
                                                     {"branch", "feat"},
                                                     {"force", true},
                                                     {"expectedTip", "--upload-pack=x"}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(u.s.on_origin("feat"), u.ours);
}

// Merged into main, so by its local facts the branch may go; its remote copy holds a commit
// it lacks, which makes it no clean-up candidate.
TEST(RemoteDeletion, ABranchWhoseRemoteCopyHoldsMoreIsNeverSafe) {
  for (const bool fetched : {false, true}) {
    SCOPED_TRACE(fetched ? "fetched" : "not fetched");
    FeatOnOrigin u;
    u.colleague_pushes(fetched);
    const Commands c;
    const Answer report = c.call("check_branch_safety", {{"repoPath", u.dir()}, {"branch", "feat"}});
    ASSERT_TRUE(report.ok) << report;
    EXPECT_EQ(report.value["riskLevel"], "caution") << report;
    EXPECT_FALSE(report.value["remoteTipMatches"].get<bool>());
    EXPECT_EQ(report.value["risks"].front(),
              fetched ? "Remote branch has 1 commit this branch lacks"
                      : "Remote branch has commits that were never fetched")
        << report;

    const Answer groups = c.call("get_branch_classification", {{"repoPath", u.dir()}});
    ASSERT_TRUE(groups.ok) << groups;
    EXPECT_EQ(groups.value["safe"], json::array()) << groups;
    ASSERT_EQ(groups.value["kept"].size(), 1u) << groups;
    EXPECT_EQ(groups.value["kept"][0]["name"], "feat") << groups;
  }
}

}  // namespace remote_deletion_test
}  // namespace
}  // namespace korvane::app::commands
