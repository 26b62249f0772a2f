#pragma once
// Reading a repository's GitHub issues: the filtered list (every page), one issue by number,
// several by number at once (one GraphQL request, else one REST read per number), and the
// count of a filtered list in one request.
//
// Blocking (GitHub requests): call from the blocking pool. Failures are the texts the page
// shows: the repository and token messages as they are, a failed request after its context.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/ci_requests.hpp"
#include "core/github/github_records.hpp"

namespace korvane::issues {

using github::GithubIssue;
using github::Json;
using RestTarget = ci_status::RestTarget;

// Owner, repository and token of a repository path; the remote's or the token's message.
Expected<RestTarget, ServiceError> resolve(std::string_view repo_path);

// A filter that is absent or empty is not given.
struct IssueFilters {
  std::optional<std::string> state;  // "open" when not given
  std::optional<std::string> labels;
  std::optional<std::string> assignee;
  std::optional<std::string> milestone;
};

// "{repo_api_path}/issues?per_page=100&state=…[&labels=…][&assignee=…][&milestone=…]", each
// value encoded as a query component.
std::string list_issues_path(std::string_view repo_api_path, const IssueFilters& filters);

// Every issue of every page (pull requests left out). One failed page fails the whole list:
// "Failed to list issues: {}".
Expected<std::vector<GithubIssue>, ServiceError> list_issues(std::string_view repo_path,
                                                            const IssueFilters& filters);

// How many issues (pull requests not counted) `list_issues` would return, from one search
// request; a filter the search syntax cannot carry, or a refused search, counts the full list.
Expected<std::uint64_t, ServiceError> count_issues(std::string_view repo_path,
                                                  const IssueFilters& filters);
// The search query for `count_issues`; nothing when a filter cannot be written in it.
std::optional<std::string> count_search_query(const RestTarget& target,
                                              const IssueFilters& filters);

// "Failed to get issue: {}" for a failed request; the strict mapping's messages otherwise.
Expected<GithubIssue, ServiceError> get_issue(std::string_view repo_path, std::uint64_t number);

// One REST read of an issue for an already resolved target. `answered` tells a refusal by
// GitHub (the issue is not there, not readable) from a request that never got an answer.
struct IssueFetch {
  std::optional<GithubIssue> issue;
  ServiceError error;
  bool answered = false;
};
IssueFetch fetch_issue(const RestTarget& target, std::uint64_t number);

// The GraphQL step of the batch: one query, one alias per position ("i0", "i1"…), owner,
// name and numbers as variables. Any failure is a message (the caller falls back to REST).
Expected<std::vector<GithubIssue>, ServiceError> get_issues_batch_graphql(
    std::string_view repo_path, const std::vector<std::uint64_t>& numbers);
std::string issues_batch_query(std::size_t count);
Json issues_batch_variables(const RestTarget& target, const std::vector<std::uint64_t>& numbers);
Expected<std::vector<GithubIssue>, ServiceError> issues_from_batch_answer(const Json& answer,
                                                                        std::size_t count);

// Runs body(0) … body(count - 1), possibly at the same time; returns when all have ended.
using ForEach = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// The issues of `numbers`, in their order: GraphQL first, else one REST read per number
// through `for_each`. Issues GitHub refuses are left out. The batch fails only when nothing
// could be read for a reason other than GitHub's refusal: no remote, no token, no answer.
Expected<std::vector<GithubIssue>, ServiceError> get_issues_batch(
    std::string_view repo_path, const std::vector<std::uint64_t>& numbers, const ForEach& for_each);
// The REST fallback's result from its reads, in order (see `get_issues_batch`).
Expected<std::vector<GithubIssue>, ServiceError> batch_from_fetches(std::vector<IssueFetch> fetches);

}  // namespace korvane::issues
