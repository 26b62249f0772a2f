// Two processes sharing one home directory update one settings file at once: every
// read-modify-write must see the other process's last write.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/settings/config.hpp"
#include "tests/support/files.hpp"

// Needed for the second process: posix_spawn takes the child's environment as an explicit array,
// and this is where the current one is read from.
extern char** environ;

namespace korvane {
namespace {
namespace state_file_lock_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// With ten values per thread and two processes, 8 * 10 * 2 = 160 distinct values must be in the
// file at the end.
constexpr int kThreads = 8;
constexpr int kValuesPerThread = 10;
// Hands the shared directory to the second process. When it is unset, the disabled test skips
// itself, so running all disabled tests by hand does no harm.
constexpr const char* kHomeVariable = "KORVANE_LOCK_TEST_HOME";

// kThreads threads of this process add their values to protectedBranches of the global
// settings, all starting when `go` appears.
void add_values(const std::string& tag, const fs::path& go) {
  while (!fs::exists(go)) std::this_thread::sleep_for(1ms);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it; `tag` may be a reference
    // because every thread is joined before this function returns.
    threads.emplace_back([&tag, t] {
      for (int i = 0; i < kValuesPerThread; ++i) {
        const std::string value = tag + "-" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(config::add_to_array("", "protectedBranches", value, true));
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// Run only as the second process, by the test below.
TEST(StateFileLock, DISABLED_SecondProcessAddsItsValues) {
  const char* home = std::getenv(kHomeVariable);
  if (home == nullptr) GTEST_SKIP() << "started by StateFileLock.TwoProcessesLoseNoUpdate";
  testing::ScopedEnv use_home("HOME", home);
  testing::write_text(fs::path(home) / "child-ready", "");
  add_values("child", fs::path(home) / "go");
}

TEST(StateFileLock, TwoProcessesLoseNoUpdate) {
  const fs::path home = fs::path(std::getenv("HOME")) / "two-processes";
  // A `go` or `child-ready` left by an earlier run would start the writers too early, and old
  // settings would upset the final count.
  fs::remove_all(home);
  fs::create_directories(home);
  testing::ScopedEnv use_home("HOME", home.c_str());

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kHomeVariable) + "=" + home.string());
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete: another push_back could move the strings
  // and leave them dangling.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=StateFileLock.DISABLED_SecondProcessAddsItsValues";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // The wait is bounded, and `go` is written even when it runs out, so a slow child is still
  // released and can be reaped.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(home / "child-ready") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  testing::write_text(home / "go", "");
  add_values("parent", home / "go");
  int status = 0;
  // Reading the settings before the child has exited could miss its last writes. A failed
  // expectation over there arrives here as a nonzero exit status.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second process failed";

  const auto stored = config::read_json_object(*config::global_config_path())["protectedBranches"];
  std::set<std::string> values;
  for (const auto& v : stored) values.insert(v.get<std::string>());
  for (const char* tag : {"parent", "child"}) {
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kValuesPerThread; ++i) {
        const std::string value = std::string(tag) + "-" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(values.count(value)) << value << " was lost";
      }
    }
  }
  // The loop above finds missing values; the size finds foreign ones, such as a damaged string.
  EXPECT_EQ(values.size(), 2u * kThreads * kValuesPerThread);
}

}  // namespace state_file_lock_test
}  // namespace
}  // namespace korvane
