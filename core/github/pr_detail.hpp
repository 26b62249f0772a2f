#pragma once
// One pull request as its view shows it: the pull request with the CI of its last commit,
// and the detail pane (CI checks, reviews, conversation, line comments, the issues it
// closes). Each asks GraphQL once and, when that attempt fails in any way, answers from
// REST requests made one after another; GraphQL's own reason is never shown.
//
// Blocking (GitHub requests): call from the blocking pool. Owner and repository reach
// GraphQL only as variables, and REST only through the checked repository path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::pr_detail {

using github::CiStatus;
using github::GithubIssue;
using github::GithubPr;
using github::Json;
using github::PrIssueComment;
using github::PrReview;
using github::PrReviewComment;

struct PrWithCi {
  GithubPr pr;
  CiStatus ci;
};

struct PrDetail {
  GithubPr pr;
  CiStatus ci;
  std::vector<PrReview> reviews;
  std::vector<PrIssueComment> issue_comments;
  std::vector<PrReviewComment> review_comments;
  std::vector<GithubIssue> linked_issues;
};

// `head_ref` serves only the REST fallback's CI lookup. Fails only when the fallback's pull
// request read fails ("GitHub get PR failed: {}", the repository and token messages); a CI
// failure leaves the empty CI status.
Expected<PrWithCi, ServiceError> get_pr_with_ci(std::string_view repo_path, std::uint64_t number,
                                               std::string_view head_ref);
// While the CI is pending, also the jobs the head branch's running (else queued) workflow runs
// will start, as planned check runs; `head_ref` serves that lookup and the REST fallback's CI.
Expected<PrDetail, ServiceError> get_pr_detail(std::string_view repo_path, std::uint64_t number,
                                              std::string_view head_ref);
// The planned-job step alone: a pending CI gains a planned check run for each job the
// workflow files of the branch's running (else queued) runs declare and no check run covers;
// any failure leaves `ci` as it was.
void augment_ci_checks_with_planned(std::string_view repo_path, std::string_view head_ref,
                                    CiStatus& ci);
// The GraphQL attempt alone; any failure is a message the caller does not show.
Expected<PrDetail, ServiceError> get_pr_detail_graphql(std::string_view repo_path,
                                                      std::uint64_t number);

// The GraphQL documents; owner, name and number go as $owner, $name and $number.
const std::string& pr_with_ci_query();
const std::string& pr_detail_query();
// The variables both documents are sent with.
Json pr_variables(std::string_view owner, std::string_view name, std::uint64_t number);

// The CI of a last commit from its `statusCheckRollup` (null or missing: unknown, no runs):
// the rollup's own state word, and only the check runs (status contexts carry no id).
CiStatus ci_from_rollup(const Json* rollup);
// The line comments of GraphQL review nodes, review by review, each with its review's id.
std::vector<PrReviewComment> review_comments_from_graphql(const Json& review_nodes);
// The detail from a `pullRequest` node.
PrDetail detail_from_graphql(const Json& pull_request);

}  // namespace korvane::pr_detail
