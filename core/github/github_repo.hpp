#pragma once
// Which GitHub repository a local repository stands for (from its default remote's URL),
// remembered per path for the life of the process; and a reachability check of any Git URL.
// Blocking: call from the blocking pool.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

struct RepoDetails {
  std::string owner;
  std::string repo;
  bool operator==(const RepoDetails&) const = default;
};

// Owner and name of the GitHub repository behind the remote named by `defaultRemote`
// ("origin" when unset or empty). Answered from memory after the first success for the
// same path text. Messages: "Failed to read remote URL for '{remote}': {error}",
// "Remote '{remote}' is not a GitHub repository URL: {url}" (neither remembered).
Expected<RepoDetails, ServiceError> github_repo_details(std::string_view repo_path);
// Drops the remembered answer for this path text (after a remote URL changed, a transfer,
// a rename).
void invalidate_repo_details_cache(std::string_view repo_path);

// Owner and name from a GitHub remote URL: git@github.com:o/r(.git), ssh://git@github.com/o/r,
// https://github.com/o/r, http://github.com/o/r; further path pieces ignored. Nothing for
// any other form or host, or when owner or name fall outside GitHub's [A-Za-z0-9._-]
// (such text could otherwise re-aim the requests built from them).
std::optional<RepoDetails> github_repo_from_remote_url(std::string_view url);

// The repository name at the end of any Git URL or scp-like address, without ".git".
std::optional<std::string> extract_repo_name_from_url(std::string_view url);

// The repository name when `git ls-remote --heads` can reach the URL; else a message
// ("Could not extract repository name from URL", "Invalid repository URL: …",
// "Failed to run git ls-remote: {}", "Could not reach repository: {}", the latter also for
// a remote that stops answering for the network stall limit). Only the https, http, ssh,
// git and file transports are allowed, and git never prompts.
Expected<std::string, ServiceError> validate_git_url_sync(std::string_view url);

}  // namespace korvane::github
