#pragma once
// The CI state of GitHub refs and branches, asked of GitHub: the REST check runs of one ref,
// the rollups of several branches in one GraphQL request, and the per-branch REST request
// the batch falls back to. Blocking: call from the blocking pool.
//
// A ref or branch name reaches the REST path only as one percent-encoded segment ("/" too,
// so "feature/x" stays one segment; "." and ".." refused), and GraphQL only as a variable.

#include <string>
#include <string_view>
#include <vector>

#include "core/github/ci_status.hpp"

namespace korvane::ci_status {

// The CI status of `ref` (branch, tag or commit id) from the REST check runs of its first
// page (100). The ref travels as one encoded path segment. The repository and token messages
// as they are; "Failed to fetch check runs: {}" for a failed request.
Expected<CiStatus, ServiceError> get_ci_status_for_ref(std::string_view repo_path,
                                                      std::string_view ref);

// The states of several branches' heads in one GraphQL request, in input order (none asked
// for no branch). Any failure is a message; the caller falls back to REST.
Expected<std::vector<BranchCiSummary>, ServiceError> get_ci_summary_batch_graphql(
    std::string_view repo_path, const std::vector<std::string>& branches);

// What the per-branch REST fallback needs, resolved once for the batch.
struct RestTarget {
  std::string repo_api_path;  // "/repos/{owner}/{repo}"
  std::string token;
  std::string owner;
  std::string repo;
};
Expected<RestTarget, ServiceError> resolve_rest_target(std::string_view repo_path);
// The state of one branch from its REST check runs; unknown when the request fails.
CiState branch_ci_state_rest(const RestTarget& target, std::string_view branch);

}  // namespace korvane::ci_status
