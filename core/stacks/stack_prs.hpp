#pragma once
// The pull requests of a stack's branches on GitHub, and the stack status with a short
// summary of each branch's pull request.
//
// Each branch is looked up by its own query (head "{owner}:{branch}", every state, every
// page), not picked out of one page of the repository's list: a busy repository has far
// more than a page of pull requests, and the page's order is GitHub's. Only pull requests
// whose head is this repository's branch count: a fork's branch of the same name belongs
// to someone else. When a branch has several (an old closed one, a newer open one), the
// open one wins, else the newest.
//
// Blocking (git runs and GitHub requests): call from the blocking pool.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"
#include "core/github/github_records.hpp"
#include "core/stacks/stack_status.hpp"

namespace korvane::stack {

// Branch name → that branch's pull request; a branch without one has no entry.
using PrMap = std::map<std::string, github::GithubPr>;

// The pull request of `branch` among GitHub's REST pull-request objects: head ref equal
// byte for byte, head repository owned by `owner` (GitHub compares logins ignoring case);
// an open one first, else the highest number. Nothing when none qualifies.
std::optional<github::GithubPr> choose_branch_pr(const std::vector<github::Json>& candidates,
                                                 std::string_view owner,
                                                 std::string_view branch);

// The map for `branches`, or the first failure: the repository and token messages as they
// are, "GitHub list PRs failed: {}" for a failed request, each with its kind and HTTP
// status. For callers that must not go on
// as if there were no pull requests.
Expected<PrMap, ServiceError> list_stack_prs(std::string_view repo_path,
                                             const std::vector<std::string>& branches);

// As list_stack_prs, with every failure read as "no pull requests": for views.
PrMap fetch_stack_prs(std::string_view repo_path, const std::vector<std::string>& branches);

// What the status shows of a branch's pull request.
struct PrSummary {
  std::string base;
  std::uint64_t number = 0;
  std::string review_state;  // "approved", "changes_requested", "pending", "none"
  std::string state;         // "open", "closed", "merged"
  std::string title;
  std::string url;
};
PrSummary pr_summary(const github::GithubPr& pr);

// Whether a pull request's state word says open / merged (either capitalisation).
bool is_open(const github::GithubPr& pr);
bool is_merged(const github::GithubPr& pr);

struct StatusWithPrs {
  StackStatus status;
  std::vector<std::optional<PrSummary>> prs;  // one per status branch
};

// Fails only as get_stack_status does; GitHub problems leave every summary empty.
GitResult<StatusWithPrs> get_stack_status_with_prs(std::string_view repo_path,
                                                   const std::string& name);

}  // namespace korvane::stack
