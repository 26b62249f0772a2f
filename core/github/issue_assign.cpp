/*
 * Resolves the repository, its token and its API path, asks GitHub which login the token belongs
 * to, and posts that login to the issue's assignees. Each step returns on its first error, so the
 * POST goes out only once everything it needs is known.
 */
#include "core/github/issue_assign.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/github_account.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"

namespace korvane::issues {

Expected<void, ServiceError> assign_to_token_owner(std::string_view repo_path, std::uint64_t number) {
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  auto repo = github::repo_path(details->owner, details->repo);
  if (!repo) return unexpected(std::move(repo).error());
  // Takes the repository path, not the token found above, and its error is passed on without the
  // prefix that the POST's error gets.
  auto login = github::get_authenticated_user(repo_path);
  if (!login) return unexpected(std::move(login).error());
  // The issue GitHub answers with is not read: any 2xx is done, with a body or without.
  const nlohmann::json body{{"assignees", nlohmann::json::array({*login})}};
  auto added = github::rest_send("POST", *token, *repo + "/issues/" + std::to_string(number) + "/assignees", &body);
  if (!added) return unexpected(github::format_github_error("Failed to add assignees", std::move(added).error()));
  return {};
}

}  // namespace korvane::issues
