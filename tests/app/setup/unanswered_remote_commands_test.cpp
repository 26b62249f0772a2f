// The commands that talk to a remote, against one that takes the connection and never says
// a word (a dead server, a firewall that swallows packets): each must end with a network
// error once the stall limit passes, and take git and its helpers with it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/setup/clone.hpp"
#include "app/commands/worktree/lfs_ops.hpp"
#include "core/git/git.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/lfs_pair.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app::commands {
namespace {
namespace unanswered_remote_commands_test {

namespace fs = std::filesystem;
using korvane::testing::ChildPids;
using korvane::testing::LfsPair;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using nlohmann::json;
using namespace std::chrono_literals;

// The ssh transport, stood in by a command that notes its process id and sleeps: git (and
// git-lfs) connect, then wait for an answer that never comes. The "#" turns the host and
// the command they append into a comment.
class SilentRemote {
 public:
  const ChildPids& pids() const { return pids_; }

 private:
  ChildPids pids_;
  ScopedEnv ssh_{"GIT_SSH_COMMAND", ("echo $$ >>'" + pids_.file() + "'; exec sleep 60 #").c_str()};
  ScopedEnv variant_{"GIT_SSH_VARIANT", "simple"};
  // Long enough for git-lfs to reach the transport: it says nothing while it reads the
  // history for objects to push.
  git::NetworkStallForTests stall_{3s};
};

struct Case {
  const char* command;
  json args;
  std::string code;
  std::string message;  // the whole message
};

TEST(UnansweredRemote, EachNetworkCommandEndsWithANetworkErrorAndLeavesNoChild) {
  LfsPair pair;
  TempRepo scratch;
  const std::string silent = "ssh://git.invalid/silent.git";
  const fs::path destination = scratch.path() / "cloned";
  // Only a remote the repository lists is pushed to.
  pair.mine.git({"remote", "add", "silent", silent});
  const Case cases[] = {
      {"validate_git_url", {{"url", silent}}, "NETWORK_ERROR",
       "Could not reach repository: git ls-remote timed out: no answer for 3 s"},
      {"clone_repository",
       {{"url", silent}, {"destination", destination.string()}, {"shallow", false}},
       "NETWORK_ERROR", "git clone timed out: no answer for 3 s"},
      // The LFS commands answer every failure as INTERNAL with the class in a JSON body the
      // page reads.
      {"lfs_push", {{"repoPath", pair.mine.dir()}, {"remote", "silent"}}, "INTERNAL",
       json{{"kind", "network"}, {"message", "git lfs push timed out: no answer for 3 s"}}
           .dump()},
  };
  korvane::testing::CommandClient c([](Registry& r, RepoPool& p) {
    register_clone_commands(r, p);
    register_lfs_ops_commands(r, p);
  });
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    SilentRemote remote;
    const auto a = c.call(k.command, k.args);
    ASSERT_FALSE(a.ok) << a;
    EXPECT_EQ(a.code(), k.code) << a;
    EXPECT_EQ(a.message(), k.message) << a;
    EXPECT_TRUE(remote.pids().all_gone()) << remote.pids().describe();
  }
  // The failed clone took away the directory it had made.
  EXPECT_FALSE(fs::exists(destination));
}

}  // namespace unanswered_remote_commands_test
}  // namespace
}  // namespace korvane::app::commands
