#pragma once
// Publishing a finished release: the production branch, the develop branch and every tag go
// to one remote, in that order, and the first push that fails ends the run. Nothing is
// forced; a branch without an upstream gets its copy on the remote as upstream, one with an
// upstream keeps it; pushes that succeeded before a failure stay on the remote.
// Blocking: call from the blocking pool.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/branches/gitflow.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::release {

// The branch names a release works with, from the repository's git-flow model: its own
// names when git-flow is detected and names them, else "master", "develop" and "release/".
// The release prefix of a detected model counts even when it is empty.
struct ReleaseBranches {
  std::string production;
  std::string develop;
  std::string release_prefix;
};
ReleaseBranches release_branches(const gitflow::GitflowConfig& config);
ReleaseBranches release_branches(std::string_view repo_path);

struct PushResult {
  std::vector<std::string> pushed;  // production, develop, "tags"
  std::string remote;
};

// `remote` must be one that `git remote` lists: anything else would be read by git as a URL
// or a path, or as an option of the push itself. The error is the failed push's message
// ("git failed: ..."), or the refusal of the remote or of a branch name (kind Other).
GitResult<PushResult> push_release(const std::string& repo_path, const std::string& remote);

}  // namespace korvane::release
