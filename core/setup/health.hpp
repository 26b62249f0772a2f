#pragma once
// The local half of the environment health check: the git executable and its version, Git
// LFS, and which credentials are configured. The service probes that judge the credentials
// are HTTP requests made by the caller.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::health {

struct ToolVersion {
  bool installed = false;
  std::optional<std::string> version;  // present exactly when installed
};

// `git version` through the git runner: installed when it starts and exits 0; the version is
// its trimmed output without a leading "git version ".
ToolVersion probe_git();

struct LocalFacts {
  ToolVersion git;
  ToolVersion lfs;
  std::optional<std::string> github_token;  // for the process's directory
  std::optional<std::string> anthropic_key;
};

// The probes of the local machine, one after the other (blocking).
LocalFacts local_facts();

}  // namespace korvane::health
