#pragma once
// The pull requests of a repository's GitHub repository: the plain list (one REST page of
// 50, every state), one pull request by number, and the list with the CI state of each open
// pull request's head, asked for in one GraphQL request and, when that attempt fails in any
// way, answered by the REST list without CI.
//
// Blocking (GitHub requests): call from the blocking pool. Failures are the texts the page
// shows: the repository and token messages as they are, a failed request after its context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::github {
struct GraphqlRequest;  // core/github/graphql_request.hpp
}  // namespace korvane::github

namespace korvane::pr_list {

using github::GithubPr;
using github::Json;
using github::PrsWithCi;

// "GitHub list PRs failed: {}" for a failed request.
Expected<std::vector<GithubPr>, ServiceError> list_prs(std::string_view repo_path);

// "GitHub get PR failed: {}" for a failed request.
Expected<GithubPr, ServiceError> get_pr(std::string_view repo_path, std::uint64_t number);

// `state` "open" or "closed" filters (closed includes merged); anything else lists all.
Expected<PrsWithCi, ServiceError> list_prs_with_ci(std::string_view repo_path,
                                                  const std::optional<std::string>& state);

// The GraphQL document of the list with CI; owner and name go as the variables $owner and
// $name.
std::string prs_with_ci_query(const std::optional<std::string>& state);
// That document with its variables, as the list sends it.
github::GraphqlRequest prs_with_ci_request(std::string_view owner, std::string_view name,
                                           const std::optional<std::string>& state);
// The list from its GraphQL answer; a message when the answer reports errors or has no
// pull-request nodes (the caller then falls back to REST).
Expected<PrsWithCi, ServiceError> prs_with_ci_from_graphql(const Json& answer);

}  // namespace korvane::pr_list
