#pragma once
// The name and e-mail address git records in commits: where each comes from (environment,
// the repository's own configuration, the user's global one) and writing them.

#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::identity {

enum class Source { Env, Repo, Global, Default };
// "env", "repo", "global", "default".
const char* to_string(Source source);

struct GitIdentity {
  std::string name;   // empty when nothing sets it
  std::string email;  // empty when nothing sets it
  Source name_source = Source::Default;
  Source email_source = Source::Default;
};

// Environment first (GIT_AUTHOR_*, then GIT_COMMITTER_*), then the repository's local
// configuration, then the global one. Without a repository (absent, empty or ".") only the
// environment and the global configuration count. A read that fails counts as unset.
GitIdentity get_git_identity(std::optional<std::string_view> repo_path);

enum class Scope { Global, Repository };

// Writes the given values: a missing one stays as it is; an empty one removes the
// repository's own setting (never a global one). The repository scope needs a repository:
// without one nothing is written, rather than the configuration of whatever repository
// the process happens to run in. The identity as it reads afterwards.
GitResult<GitIdentity> set_git_identity(std::optional<std::string_view> repo_path,
                                        const std::optional<std::string>& name,
                                        const std::optional<std::string>& email, Scope scope);

}  // namespace korvane::identity
