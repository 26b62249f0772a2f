#pragma once
// Takes the user's git identity away for the life of one object: the identity variables
// the sandbox sets are removed and the private global configuration names no user. It also
// forbids git to guess one from the host name, which on a host with a full domain name it
// would, so every machine sees the same refusal. libgit2's search paths are pointed at the
// same private HOME, so it reads that one global file too. The variables and the file are
// put back on destruction.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/git/git2_backend.hpp"
#include "tests/support/files.hpp"

namespace korvane::testing {

class WithoutGitIdentity {
 public:
  WithoutGitIdentity() : home_(std::getenv("HOME")), config_(home_ / ".gitconfig") {
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                             "GIT_COMMITTER_EMAIL", "EMAIL"}) {
      unset_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    saved_config_ = read_text(config_);
    write_text(config_, "[user]\n\tuseConfigOnly = true\n");
    std::filesystem::create_directories(home_ / ".git2-system");
    git2_testing::set_config_search_paths(home_, home_ / ".config" / "git", home_ / ".git2-system");
  }
  ~WithoutGitIdentity() { write_text(config_, saved_config_); }

  WithoutGitIdentity(const WithoutGitIdentity&) = delete;
  WithoutGitIdentity& operator=(const WithoutGitIdentity&) = delete;

 private:
  std::filesystem::path home_;
  std::filesystem::path config_;
  std::string saved_config_;
  std::vector<std::unique_ptr<ScopedEnv>> unset_;
};

}  // namespace korvane::testing
