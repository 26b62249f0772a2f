/*
 * Fetches a repository's pull requests over REST or GraphQL and converts both kinds of answer to
 * the same records. The list with CI goes through graphql_attempt first, which builds the request,
 * sends it and parses the answer; if any of these steps fails, rest_list supplies the pull
 * requests and the CI summaries stay empty. The plain list and the single read use REST alone.
 * Each operation looks up its owner, repository and token afresh, and nothing is kept between
 * calls.
 */
#include "core/github/pr_list.hpp"

#include <nlohmann/json.hpp>

#include "core/github/ci_requests.hpp"
#include "core/github/ci_status.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"
#include "core/github/graphql_request.hpp"

namespace korvane::pr_list {

namespace {

// Owner, repository and token, each failure's message as it is.
using Target = ci_status::RestTarget;

Expected<Target, ServiceError> resolve(std::string_view repo_path) {
  return ci_status::resolve_rest_target(repo_path);
}

Expected<std::vector<GithubPr>, ServiceError> rest_list(const Target& target,
                                                       std::string_view rest_state) {
  constexpr std::string_view kContext = "GitHub list PRs failed";
  auto answer = github::rest_get(
      target.token, target.repo_api_path + "/pulls?state=" + std::string(rest_state) + "&per_page=50");
  if (!answer) return unexpected(github::format_github_error(kContext, std::move(answer).error()));
  // `list` holds a pointer into `answer`, so `answer` has to live until the loop below is done. An
  // answer without a list gets the same context as a failed request.
  auto list = github::list_in_answer(*answer);
  if (!list) return unexpected(github::format_github_error(kContext, std::move(list).error()));
  std::vector<GithubPr> prs;
  prs.reserve((*list)->size());
  for (const Json& v : **list) prs.push_back(github::pr_from_rest_value(v));
  return prs;
}

// Errors are returned without a context because list_prs_with_ci discards them and turns to REST.
Expected<PrsWithCi, ServiceError> graphql_attempt(std::string_view repo_path,
                                                 const std::optional<std::string>& state) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  github::GraphqlRequest request = prs_with_ci_request(target->owner, target->repo, state);
  auto answer = github::graphql_query(target->token, request.query, std::move(request.variables));
  if (!answer) return unexpected(std::move(answer).error());
  return prs_with_ci_from_graphql(*answer);
}

}  // namespace

Expected<std::vector<GithubPr>, ServiceError> list_prs(std::string_view repo_path) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  return rest_list(*target, "all");
}

Expected<GithubPr, ServiceError> get_pr(std::string_view repo_path, std::uint64_t number) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto answer = github::rest_get(target->token,
                                 target->repo_api_path + "/pulls/" + std::to_string(number));
  if (!answer) return unexpected(github::format_github_error("GitHub get PR failed", std::move(answer).error()));
  return github::pr_from_rest_value(*answer);
}

// `state` is only compared and never pasted into the query, so a caller's text cannot alter the
// document. "open" gives `first: 50, states: [OPEN], orderBy: ...`; an absent or unknown state
// adds no filter.
std::string prs_with_ci_query(const std::optional<std::string>& state) {
  std::string filter;
  if (state == "open") {
    filter = ", states: [OPEN]";
  } else if (state == "closed") {
    // GraphQL keeps merged pull requests in a state of their own, while REST's "closed" includes
    // them. Naming both states makes the two paths list the same kind of pull requests.
    filter = ", states: [CLOSED, MERGED]";
  }
  return "query($owner: String!, $name: String!) { repository(owner: $owner, name: $name) { "
         "pullRequests(first: 50" +
         filter +
         ", orderBy: {field: UPDATED_AT, direction: DESC}) { nodes { number title body state "
         "isDraft headRefName baseRefName url createdAt updatedAt additions deletions "
         "changedFiles mergedAt closedAt reviewDecision author { login } autoMergeRequest { "
         "mergeMethod enabledBy { login } } labels(first: 20) { nodes { name color } } comments "
         "{ totalCount } assignees(first: 10) { nodes { login avatarUrl } } reviewRequests(first: "
         "10) { nodes { requestedReviewer { ... on User { login avatarUrl } } } } milestone { "
         "number title } headRef { target { ... on Commit { statusCheckRollup { state } } } } } } "
         "} }";
}

github::GraphqlRequest prs_with_ci_request(std::string_view owner, std::string_view name,
                                           const std::optional<std::string>& state) {
  return {prs_with_ci_query(state), Json{{"owner", owner}, {"name", name}}};
}

Expected<PrsWithCi, ServiceError> prs_with_ci_from_graphql(const Json& answer) {
  if (auto error = github::check_graphql_errors(answer)) return unexpected(std::move(*error));
  const Json::json_pointer where("/data/repository/pullRequests/nodes");
  // The path is tested before it is read, since `at` on a const value throws when a step is
  // missing. A null `nodes` fails the array test and also becomes the message below.
  if (!answer.is_object() || !answer.contains(where) || !answer.at(where).is_array()) {
    return unexpected(std::string("No pull requests in GraphQL response"));
  }
  PrsWithCi out;
  for (const Json& node : answer.at(where)) {
    GithubPr pr = github::pr_from_graphql(node);
    // Only open pull requests get a summary, so the two lists do not line up by index: three pull
    // requests with one merged give three records and two summaries. A summary is tied to its pull
    // request by the head branch name.
    if (pr.state == "OPEN") {
      // A null headRef (the head branch is gone) or a head without checks is unknown.
      const Json* word = &node;
      // Goes down one key at a time and stops at the first gap. With `headRef` null, the first
      // step lands on a JSON null, the second finds it is no object, and `word` becomes a null
      // pointer for rollup_state.
      for (const char* key : {"headRef", "target", "statusCheckRollup", "state"}) {
        if (!word->is_object()) {
          word = nullptr;
          break;
        }
        auto it = word->find(key);
        word = it == word->end() ? nullptr : &*it;
        if (!word) break;
      }
      // Has to precede the move of `pr` below, which would leave the branch name empty or
      // unspecified.
      out.ci_summaries.push_back({pr.head_ref_name, ci_status::rollup_state(word)});
    }
    out.prs.push_back(std::move(pr));
  }
  return out;
}

Expected<PrsWithCi, ServiceError> list_prs_with_ci(std::string_view repo_path,
                                                  const std::optional<std::string>& state) {
  if (auto attempt = graphql_attempt(repo_path, state)) return std::move(*attempt);
  // Whatever failed above, REST answers the list; the GraphQL message is not shown.
  auto target = resolve(repo_path);
  // A missing repository or token fails the GraphQL attempt too; resolving again here is what
  // brings that message to the caller.
  if (!target) return unexpected(std::move(target).error());
  const std::string_view rest_state = state == "open"     ? "open"
                                      : state == "closed" ? "closed"
                                                          : "all";
  auto prs = rest_list(*target, rest_state);
  if (!prs) return unexpected(std::move(prs).error());
  // The first member, the CI summaries, is left empty because the REST list is not asked for CI.
  return PrsWithCi{{}, std::move(*prs)};
}

}  // namespace korvane::pr_list
