#pragma once
// The in-process repository backend over libgit2. This header stays free of <git2.h>.

#include <memory>
#include <string>

#include "core/git_backend.hpp"

namespace korvane {

// Opens `path` with libgit2. Fails when libgit2 cannot open it; the caller then falls
// back to CliBackend.
GitResult<std::shared_ptr<GitBackend>> open_git2_backend(const std::string& path);

}  // namespace korvane
