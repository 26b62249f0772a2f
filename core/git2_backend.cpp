#include "core/git2_backend.hpp"

namespace korvane {

// Placeholder until the libgit2 backend lands: every repository uses the CLI backend.
GitResult<std::shared_ptr<GitBackend>> open_git2_backend(const std::string& path) {
  return unexpected(GitError::not_a_repository(path));
}

}  // namespace korvane
