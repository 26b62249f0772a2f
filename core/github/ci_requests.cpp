/*
 * Asks GitHub for CI state and hands the answers to the aggregation functions to interpret. Both
 * REST routes share one resolved target and one path builder; they differ in failure, which is a
 * message for a single ref and an unknown state for a branch of a batch. The GraphQL route
 * resolves owner and token itself, builds the request, sends it, checks its errors and only then
 * reads the summaries.
 */
#include "core/github/ci_requests.hpp"

#include <nlohmann/json.hpp>

#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"

namespace korvane::ci_status {

namespace {

Expected<std::string, ServiceError> check_runs_path(const RestTarget& target, std::string_view ref) {
  auto segment = github::path_segment(ref);
  if (!segment) return unexpected(std::move(segment).error());
  return target.repo_api_path + "/commits/" + *segment + "/check-runs?per_page=100";
}

}  // namespace

// Remote, token and path are resolved in that order, and the first failure is returned as it
// stands, so a repository without a usable GitHub remote is reported before a missing token.
Expected<RestTarget, ServiceError> resolve_rest_target(std::string_view repo_path) {
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  auto path = github::repo_path(details->owner, details->repo);
  if (!path) return unexpected(std::move(path).error());
  return RestTarget{std::move(*path), std::move(*token), details->owner, details->repo};
}

Expected<CiStatus, ServiceError> get_ci_status_for_ref(std::string_view repo_path,
                                                      std::string_view ref) {
  auto target = resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto path = check_runs_path(*target, ref);
  // A ref that cannot be encoded is turned into a failed answer without sending anything, so it
  // gets the same "Failed to fetch check runs" context as a failed request.
  github::JsonResult answer =
      path ? github::rest_get(target->token, *path) : github::JsonResult(unexpected(path.error()));
  if (!answer) {
    return unexpected(github::format_github_error("Failed to fetch check runs", std::move(answer).error()));
  }
  return ci_status_from_check_runs(*answer);
}

// Takes the resolved target so that a loop over branches does not repeat the remote and token
// lookups. Error details are dropped here.
CiState branch_ci_state_rest(const RestTarget& target, std::string_view branch) {
  auto path = check_runs_path(target, branch);
  if (!path) return CiState::Unknown;
  auto answer = github::rest_get(target.token, *path);
  if (!answer) return CiState::Unknown;
  return aggregate_ci_state_from_json(*answer).state;
}

Expected<std::vector<BranchCiSummary>, ServiceError> get_ci_summary_batch_graphql(
    std::string_view repo_path, const std::vector<std::string>& branches) {
  // Returning before the lookups lets an empty batch succeed even where there is no remote or
  // token.
  if (branches.empty()) return std::vector<BranchCiSummary>{};
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  GraphqlRequest request = ci_batch_request(details->owner, details->repo, branches);
  auto answer = github::graphql_query(*token, request.query, std::move(request.variables));
  if (!answer) return unexpected(std::move(answer).error());
  // Must come before the summaries are read: the reader looks only at the data, and would turn
  // branches left out because of an error into plain unknown states.
  if (auto error = github::check_graphql_errors(*answer)) return unexpected(std::move(*error));
  return ci_batch_from_graphql(*answer, branches);
}

}  // namespace korvane::ci_status
