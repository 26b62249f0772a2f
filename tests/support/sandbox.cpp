// Test entry point: every test process runs with a private HOME, no system git
// configuration and a fixed identity and clock, so neither the developer's settings nor
// the time of day can change a result.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/git/git2_backend.hpp"
#include "tests/support/files.hpp"

namespace {

class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-home-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    home_ = tmpl;
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    unsetenv("GIT_CONFIG_GLOBAL");
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    unsetenv("GIT_INDEX_FILE");
    setenv("GIT_AUTHOR_NAME", "Ada Tester", 1);
    setenv("GIT_AUTHOR_EMAIL", "ada@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Ada Tester", 1);
    setenv("GIT_COMMITTER_EMAIL", "ada@example.com", 1);
    setenv("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z", 1);
    setenv("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z", 1);
    setenv("TZ", "UTC", 1);
    // No test reaches the maker's services: a usage ping goes to a closed loopback port.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(korvane::testing::closed_port());
    setenv("KORVANE_USAGE_PING_URL", nowhere.c_str(), 1);
    unsetenv("KORVANE_UPDATE_URL");
    unsetenv("GITHUB_TOKEN");
    unsetenv("ANTHROPIC_API_KEY");
    // libgit2 ignores GIT_CONFIG_NOSYSTEM and the identity variables: give it search paths
    // inside the private HOME and the same identity in its global file.
    std::filesystem::create_directories(home_ / ".config" / "git");
    std::filesystem::create_directories(home_ / ".git2-system");
    std::ofstream(home_ / ".gitconfig") << "[user]\n\tname = Ada Tester\n\temail = ada@example.com\n";
    korvane::git2_testing::set_config_search_paths(home_, home_ / ".config" / "git", home_ / ".git2-system");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
  return RUN_ALL_TESTS();
}
