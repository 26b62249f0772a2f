#pragma once
// The first two steps of every repository-level GitHub operation: which GitHub repository
// the local one stands for, then the token. Blocking: call from the blocking pool.

#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

struct RepoTarget {
  std::string path;   // "/repos/{owner}/{repo}", from checked names
  std::string token;
};

// The messages of `github_repo_details` and `require_token` pass unchanged; the token is not
// looked up when the repository cannot be resolved.
Expected<RepoTarget, ServiceError> resolve_repo_target(std::string_view repo_path);

}  // namespace korvane::github
