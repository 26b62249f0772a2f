/*
 * Resolves the repository, then its token, then the API path built from the resolved names. Each
 * step returns its own error at once, so a RepoTarget exists only when all three succeeded.
 */
#include "core/github/github_target.hpp"

#include <utility>

#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"

namespace korvane::github {

Expected<RepoTarget, ServiceError> resolve_repo_target(std::string_view repo_path) {
  auto details = github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details.error()));
  auto token = require_token(repo_path);
  if (!token) return unexpected(std::move(token.error()));
  auto path = github::repo_path(details->owner, details->repo);
  if (!path) return unexpected(std::move(path.error()));
  return RepoTarget{std::move(*path), std::move(*token)};
}

}  // namespace korvane::github
