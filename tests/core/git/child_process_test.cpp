// What git and the programs it starts get from us, and what happens to them when we end.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/git/git.hpp"
#include "tests/support/process_probe.hpp"
#include "tests/support/temp_repo.hpp"

extern char** environ;

namespace korvane::git {
namespace {
namespace child_process_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::ChildPids;
using korvane::testing::TempRepo;

constexpr const char* kHelperMode = "KORVANE_TEST_HUNG_FETCH";
constexpr const char* kHelperRepo = "KORVANE_TEST_HUNG_FETCH_REPO";
constexpr const char* kHelperPids = "KORVANE_TEST_HUNG_FETCH_PIDS";

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_for_text(const fs::path& p, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = read_text(p);
    if (!text.empty() && text.back() == '\n') return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool ends_within(long pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ChildPids::running(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The second copy of this program that AHungFetchEndsWithTheProgram starts: a fetch whose
// transport never answers runs on a thread of its own; once the transport is up (it wrote
// git's pid and its own), the program exits, or waits to be killed.
[[noreturn]] void run_hung_fetch_program(const std::string& mode) {
  const std::string repo = std::getenv(kHelperRepo);
  const std::string pids = std::getenv(kHelperPids);
  std::thread([repo, pids] {
    RunOptions options = network_options(repo, "fetch");
    options.env = {{"GIT_SSH_COMMAND", "echo $PPID $$ >'" + pids + "'; exec sleep 60 #"},
                   {"GIT_SSH_VARIANT", "simple"}};
    (void)run(repo, Command{"fetch"}.end_of_options().arg("ssh://git.invalid/r.git"), options);
  }).detach();
  if (!wait_for_text(pids, 20s)) std::_Exit(3);
  if (mode == "exit") std::exit(0);
  for (;;) ::pause();
}

// Taken over before any test runs, once the whole program is set up.
class HungFetchProgram : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* mode = std::getenv(kHelperMode)) run_hung_fetch_program(mode);
  }
};
[[maybe_unused]] ::testing::Environment* const kHungFetchProgram =
    ::testing::AddGlobalTestEnvironment(new HungFetchProgram);

pid_t start_helper(const std::string& mode, const std::string& repo, const std::string& pids) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kHelperMode) + "=" + mode);
  env.push_back(std::string(kHelperRepo) + "=" + repo);
  env.push_back(std::string(kHelperPids) + "=" + pids);
  // The copy ends with threads still running: what it leaks is of no interest.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

TEST(ChildProcesses, AHungFetchEndsWithTheProgram) {
  struct Case {
    const char* name;
    const char* mode;
  };
  // Killed outright, the program runs no exit handler: git and its transport must still go.
  const Case cases[] = {
      {"the program exits", "exit"},
      {"the program is killed", "kill"},
  };
  TempRepo repo;
  repo.commit("a.txt", "one");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildPids pids;
    const pid_t helper = start_helper(c.mode, repo.dir(), pids.file());
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(wait_for_text(pids.file(), 20s)) << "the fetch never reached its transport";
    if (std::string(c.mode) == "kill") ::kill(helper, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    const auto ids = pids.pids();
    ASSERT_EQ(ids.size(), 2u) << pids.describe();
    const bool git_ended = ends_within(ids[0], 5s);
    const bool transport_ended = ends_within(ids[1], 5s);
    EXPECT_TRUE(git_ended) << "git outlived the program: " << pids.describe();
    EXPECT_TRUE(transport_ended) << "the transport outlived the program: " << pids.describe();
    for (long id : ids) {
      if (ChildPids::running(id)) ::kill(static_cast<pid_t>(id), SIGKILL);
    }
  }
}

// Descriptors opened as a library might open them, without close-on-exec.
struct Leaky {
  int listener = -1;
  int pair[2] = {-1, -1};
  int pipe[2] = {-1, -1};
  int file = -1;
  ino_t pipe_inode = 0;

  explicit Leaky(const fs::path& marker) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(::pipe(pipe), 0);
    std::ofstream(marker) << "marker";
    file = ::open(marker.c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(pipe[0], &st);
    pipe_inode = st.st_ino;
  }
  ~Leaky() {
    for (int fd : {listener, pair[0], pair[1], pipe[0], pipe[1], file}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

TEST(ChildProcesses, AHookSeesNoDescriptorOfTheProgram) {
  TempRepo repo;
  repo.commit("a.txt", "one");
  const fs::path listing = repo.path() / ".git" / "fd-listing";
  const fs::path marker = repo.path() / ".git" / "marker-file";
  const fs::path hook = repo.path() / ".git" / "hooks" / "pre-commit";
  fs::create_directories(hook.parent_path());
  std::ofstream(hook) << "#!/bin/sh\nls -l /proc/$$/fd > '" << listing.string() << "'\n";
  fs::permissions(hook, fs::perms::owner_all);
  Leaky leaky(marker);

  struct Case {
    const char* name;
    bool limited;  // a run with limits starts its child another way
  };
  for (const Case& c : {Case{"a plain run", false}, Case{"a run that can be cancelled", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(listing);
    repo.write("a.txt", c.name);
    repo.git({"add", "a.txt"});
    RunOptions options;
    CancelToken token;
    if (c.limited) options.cancel = token;
    auto r = run(repo.dir(), Command{"commit"}.flag("-m").arg(c.name), options);
    ASSERT_TRUE(r) << r.error().message();
    const std::string fds = read_text(listing);
    ASSERT_FALSE(fds.empty());
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("pipe:[" + std::to_string(leaky.pipe_inode) + "]"), std::string::npos)
        << fds;
    EXPECT_EQ(fds.find(marker.string()), std::string::npos) << fds;
  }
}

TEST(ChildProcesses, AKilledGitSaysWhichSignalEndedIt) {
  struct Case {
    const char* name;
    const char* script;  // run by git as an alias: $PPID is git itself
    const char* message;
  };
  const Case cases[] = {
      {"killed", "!kill -KILL $PPID", "git failed: git was killed by signal 9 (SIGKILL)"},
      {"terminated", "!kill -TERM $PPID", "git failed: git was killed by signal 15 (SIGTERM)"},
      {"killed after a word on stderr", "!echo partial >&2; kill -KILL $PPID",
       "git failed: git was killed by signal 9 (SIGKILL): partial\n"},
  };
  TempRepo repo;
  for (const bool limited : {false, true}) {
    // A run that can be stopped is started through a guard process, which must end as git
    // ended for the answer to be the same.
    RunOptions options;
    if (limited) options.cancel = CancelToken();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (limited ? ", limited" : ""));
      auto r = run(repo.dir(), Command{"die"}.config("alias.die", c.script), options);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

}  // namespace child_process_test
}  // namespace
}  // namespace korvane::git
