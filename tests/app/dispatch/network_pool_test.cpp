// Network commands run on a pool of their own: remotes that never answer hold network
// threads only, and local commands still answer.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/github/github.hpp"
#include "app/commands/github/pull_requests.hpp"
#include "app/commands/github/github_releases.hpp"
#include "app/commands/github/github_branches.hpp"
#include "app/commands/github/github_activity.hpp"
#include "app/commands/github/github_repos.hpp"
#include "app/commands/github/github_overview.hpp"
#include "app/commands/github/pr_changes.hpp"
#include "app/commands/github/pr_conversation.hpp"
#include "app/commands/github/actions.hpp"
#include "app/commands/github/issues.hpp"
#include "app/commands/github/issue_meta.hpp"
#include "app/commands/github/projects.hpp"
#include "app/commands/network_commands.hpp"
#include "app/commands/register_all.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/runtime.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace network_pool_test {

using nlohmann::json;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using namespace std::chrono_literals;

// A loopback server that accepts every connection and never answers: what a hung remote
// looks like to a client. It counts the connections it holds; release() closes them all and
// stops listening, so every client it held, and every later one, fails at once.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(listener_);
      throw std::runtime_error("no loopback port");
    }
    base_url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~SilentServer() { release(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  const std::string& base_url() const { return base_url_; }

  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  bool wait_for_held(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_.size() >= n; });
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      released_ = true;
      for (int fd : held_) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
      }
      held_.clear();
    }
    // Wakes the acceptor: accept() fails on a listening socket that was shut down.
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
  }

 private:
  void accept_all() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex_);
      if (released_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) continue;
      held_.push_back(fd);
      changed_.notify_all();
    }
  }

  int listener_ = -1;
  std::string base_url_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> held_;
  bool released_ = false;
  std::thread acceptor_;
};

// One dispatched call whose answer can be awaited or checked for.
struct Call {
  std::shared_ptr<std::promise<bool>> promise = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = promise->get_future();

  void dispatch(const Registry& r, std::string command, const json& payload) {
    Invocation inv;
    inv.window = "main";
    inv.command = std::move(command);
    inv.payload_json = payload.dump();
    inv.reply = [p = promise](bool ok, std::string) { p->set_value(ok); };
    ASSERT_TRUE(r.dispatch(std::move(inv)));
  }
  bool pending() const { return answer.wait_for(0s) != std::future_status::ready; }
};

TEST(NetworkPool, LocalCommandsAnswerWhileMoreNetworkCallsHangThanTheNetworkPoolHasThreads) {
  // More hung calls than the network pool has threads, and more than the blocking pool has
  // too: on one shared pool they took every thread and the status below never came.
  const std::size_t network = Runtime::instance().network_threads();
  const std::size_t hung = std::max(network, Runtime::instance().blocking_threads()) + 8;

  TempRepo repo;
  repo.commit("a.txt", "one");
  SilentServer remote;
  ScopedEnv api("KORVANE_GITHUB_API_URL", remote.base_url().c_str());
  ScopedEnv token("GITHUB_TOKEN", "ghp_hung");
  Registry r;
  commands::register_github_commands(r);
  commands::register_status_commands(r);
  ASSERT_TRUE(commands::is_network_command("list_github_orgs"));

  std::vector<Call> calls(hung);
  for (auto& c : calls) c.dispatch(r, "list_github_orgs", json::object());
  // Every network thread now waits on the silent server; the other calls wait in the
  // network pool's queue.
  ASSERT_TRUE(remote.wait_for_held(network, 60s))
      << remote.held() << " of " << network << " network threads reached the remote";

  Call status;
  status.dispatch(r, "get_repo_status", {{"repoPath", repo.dir()}});
  const bool answered = status.answer.wait_for(60s) == std::future_status::ready;
  const auto still_pending =
      static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& c) {
        return c.pending();
      }));
  const std::size_t held = remote.held();
  remote.release();

  EXPECT_TRUE(answered) << "get_repo_status waited behind " << hung << " hung network calls";
  if (answered) {
    EXPECT_TRUE(status.answer.get());
  }
  // The status did not answer because the remote let go: every hung call was still waiting
  // then, and only as many had reached the remote as the network pool has threads.
  EXPECT_EQ(still_pending, hung);
  EXPECT_EQ(held, network);
  for (auto& c : calls) {
    ASSERT_EQ(c.answer.wait_for(60s), std::future_status::ready) << "a released call hung";
    EXPECT_FALSE(c.answer.get());
  }
}

TEST(NetworkPool, DispatchRunsListedCommandsOnNetworkThreadsAndTheRestOnLocalOnes) {
  Registry r;
  const auto where = [](const Args&) -> CommandResult {
    return json{{"network", Runtime::on_network_thread()},
                {"pool", Runtime::on_blocking_thread()}};
  };
  r.add_async("fetch_remote", where);
  r.add_async("get_repo_status", where);
  struct Row {
    const char* command;
    bool network;
  };
  for (const Row row : {Row{"fetch_remote", true}, Row{"get_repo_status", false}}) {
    SCOPED_TRACE(row.command);
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    Invocation inv;
    inv.window = "main";
    inv.command = row.command;
    inv.payload_json = "{}";
    inv.reply = [promise](bool, std::string value) { promise->set_value(std::move(value)); };
    ASSERT_TRUE(r.dispatch(std::move(inv)));
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(json::parse(answer.get()), (json{{"network", row.network}, {"pool", true}}));
  }
}

TEST(NetworkPool, ABatchOnANetworkThreadBorrowsNetworkThreadsOnly) {
  // parallel_for's helpers come from the caller's pool: a batch of GitHub requests must
  // not spread its waits over the local threads.
  auto on_network = std::make_shared<std::promise<bool>>();
  auto answer = on_network->get_future();
  Runtime::instance().spawn_network([on_network] {
    auto helper = std::make_shared<std::promise<bool>>();
    auto seen = helper->get_future();
    Runtime::instance().spawn_alongside(
        [helper] { helper->set_value(Runtime::on_network_thread()); });
    on_network->set_value(seen.get());
  });
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
}

// Words of a command name that say it reaches a remote.
const std::set<std::string_view> kRemoteWords = {
    "fetch", "pull",  "push", "clone", "remote", "ls",       "url",      "deepen", "unshallow",
    "github", "pr",   "prs",  "ci",    "issue",  "issues",   "workflow", "ai",     "ssh",
    "generate", "waterfall",
};

// Commands with such a word, or of a GitHub family, that stay local, and why.
const std::set<std::string_view> kLocalDespiteTheirName = {
    // arm and stop timers; their fetches run on the network pool
    "start_auto_fetch", "stop_auto_fetch",
    "cancel_clone",                         // must answer while the clone it cancels hangs
    "check_clone_destination",              // looks at a local directory
    "get_remote_url", "set_remote_url", "remove_remote", "rename_remote",  // configuration only
    "has_github_token",                     // reads the token store
    "get_default_base_branch",              // the setting, or the remote's HEAD as last fetched
    "generate_ssh_key", "add_ssh_key_to_agent",  // local programs
};

std::vector<std::string_view> words_of(std::string_view name) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('_', start), name.size());
    out.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(NetworkCommands, EveryCommandThatReachesARemoteIsNetworkWork) {
  Registry all;
  register_all_commands(all);

  // Every listed name is an asynchronous command (a renamed command does not silently
  // drop off the network pool), listed once.
  std::set<std::string_view> listed;
  for (const std::string_view name : commands::network_commands()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(listed.insert(name).second) << "listed twice";
    const auto* entry = all.find(name);
    ASSERT_NE(entry, nullptr) << "listed as network work but not registered";
    EXPECT_EQ(entry->kind, CommandKind::Async);
  }

  // Every GitHub command asks GitHub, but for the few named local below.
  Registry github;
  commands::register_github_commands(github);
  commands::register_pull_requests_commands(github);
  commands::register_github_releases_commands(github);
  commands::register_github_branches_commands(github);
  commands::register_github_activity_commands(github);
  commands::register_github_repos_commands(github);
  commands::register_github_overview_commands(github);
  commands::register_pr_changes_commands(github);
  commands::register_pr_conversation_commands(github);
  commands::register_actions_commands(github);
  commands::register_issues_commands(github);
  commands::register_issue_meta_commands(github);
  commands::register_projects_commands(github);
  for (const std::string_view name : github.names()) {
    if (kLocalDespiteTheirName.count(name) > 0) continue;
    EXPECT_TRUE(commands::is_network_command(name)) << name << " asks GitHub";
  }

  // A new command whose name says it reaches a remote must be listed, or named here as local.
  for (const std::string_view name : all.names()) {
    const auto words = words_of(name);
    const bool remote_word = std::any_of(words.begin(), words.end(), [](std::string_view w) {
      return kRemoteWords.count(w) > 0;
    });
    if (!remote_word || kLocalDespiteTheirName.count(name) > 0) continue;
    EXPECT_TRUE(commands::is_network_command(name))
        << name << " looks like network work: list it in app/commands/network_commands.cpp "
        << "or name it here as local";
  }
  for (const std::string_view name : kLocalDespiteTheirName) {
    SCOPED_TRACE(name);
    EXPECT_NE(all.find(name), nullptr);
    EXPECT_FALSE(commands::is_network_command(name));
  }
}

}  // namespace network_pool_test
}  // namespace
}  // namespace korvane::app
