#pragma once
// Changes to a pull request on GitHub: open one from the current branch, rewrite its
// description, open or close it, merge it, switch auto-merge, mark a draft ready, ask for
// reviews. Blocking (GitHub requests, one git run for the branch): call from the blocking pool.
//
// Every step's answer is checked before the next step uses it: a status outside 2xx is a
// failure behind the step's context, never a record made of GitHub's error object. A merge
// that GitHub did is never reported as a plain failure, so nobody is led to merge again.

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

namespace korvane::pr_changes {

using github::GithubPr;
using github::MergeResult;

// "Cannot create a PR from a detached HEAD." before any request (the token is not looked up).
Expected<GithubPr, ServiceError> create_pr(std::string_view repo_path, const std::string& title,
                                          const std::string& body, const std::string& base,
                                          bool draft);
// Opens a pull request of `head` (a branch, not necessarily the checked-out one). The
// repository and token messages as they are; "GitHub create PR failed: {}" for a failed
// request; an error saying the pull request was opened when GitHub's answer names no
// number or address (it is never a pull request #0).
Expected<GithubPr, ServiceError> create_pr_for_branch(std::string_view repo_path, const std::string& head,
                                                     const std::string& base, const std::string& title,
                                                     const std::string& body, bool draft);
// GitHub's answer is not read: any 2xx is done. Also how stacked branches rewrite descriptions.
Expected<void, ServiceError> update_pr_body(std::string_view repo_path, std::uint64_t number,
                                           const std::string& body);
Expected<GithubPr, ServiceError> update_pr_state(std::string_view repo_path, std::uint64_t number,
                                                const std::string& state);
// Moves a pull request onto `base`. "GitHub update PR base failed: {}" for a failed request.
Expected<void, ServiceError> update_pr_base(std::string_view repo_path, std::uint64_t number,
                                           const std::string& base);
Expected<void, ServiceError> request_reviewers(std::string_view repo_path, std::uint64_t number,
                                              const std::vector<std::string>& reviewers);

struct MergeOutcome {
  MergeResult merge_result;
  GithubPr pr;
};
// `method` is GitHub's REST merge method ("merge", "squash", "rebase"). After a merge that
// GitHub reports done, a failed read of the merged pull request says "Merged, but failed to
// fetch merged PR: {}".
Expected<MergeOutcome, ServiceError> merge_pr(std::string_view repo_path, std::uint64_t number,
                                             const std::string& method,
                                             const std::optional<std::string>& commit_title,
                                             const std::optional<std::string>& commit_message);

// `merge_method` is GraphQL's enumeration word ("MERGE", "SQUASH", "REBASE"); anything that
// is not a GraphQL name is refused before any request: "Invalid merge method: {}".
Expected<GithubPr, ServiceError> enable_pr_auto_merge(std::string_view repo_path,
                                                     std::uint64_t number,
                                                     const std::string& merge_method);
// Why GitHub would not switch auto-merge on, for the refusals the user acts on differently.
enum class AutoMergeRefusal {
  // The pull request is mergeable now ("clean status"): nothing is left to wait for.
  AlreadyMergeable,
  // Nothing the repository requires makes a merge wait ("unstable status", "not in the
  // correct state"): it needs required status checks first.
  Unavailable,
};
// The refusal GitHub's answer to enable_pr_auto_merge names; nothing for any other failure.
std::optional<AutoMergeRefusal> auto_merge_refusal(const ServiceError& error);
Expected<GithubPr, ServiceError> disable_pr_auto_merge(std::string_view repo_path,
                                                      std::uint64_t number);
Expected<GithubPr, ServiceError> mark_pr_ready(std::string_view repo_path, std::uint64_t number);

// Letters, digits and underscores, not beginning with a digit.
bool is_graphql_name(std::string_view word);

// The GraphQL requests of the changes above: the pull request's node id first, then one
// mutation, sent with the variable `id` set to that node id.
github::GraphqlRequest pr_node_id_request(std::string_view owner, std::string_view name,
                                          std::uint64_t number);
github::GraphqlRequest enable_auto_merge_request(const std::string& merge_method);
github::GraphqlRequest disable_auto_merge_request();
github::GraphqlRequest mark_ready_request();

}  // namespace korvane::pr_changes
