/*
 * Builds the records of one pull request from a single GraphQL answer, or from a series of REST
 * requests when that attempt yields no usable node. A GraphQL answer is cut down to its
 * `pullRequest` node, and the parsing functions turn that node into plain records, skipping
 * entries without a usable id. The REST path fills the same records and insists only on the pull
 * request itself; its CI and lists may come back empty. On either path the full detail then passes
 * through a last step that can add planned jobs to a pending CI. No mutable state is shared
 * between calls.
 */
#include "core/github/pr_detail.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/ci_requests.hpp"
#include "core/github/ci_status.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"
#include "core/github/pr_list.hpp"
#include "core/github/workflow_files.hpp"

namespace korvane::pr_detail {

namespace {

namespace read = github::read;

// The pull-request node of a GraphQL answer, or why there is none.
Expected<Json, ServiceError> graphql_pull_request(std::string_view repo_path, std::uint64_t number,
                                                 const std::string& query) {
  // A failure here is not the user's last word: the REST fallback resolves the same target again
  // and returns that failure's message itself.
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto answer =
      github::graphql_query(target->token, query, pr_variables(target->owner, target->repo, number));
  if (!answer) return unexpected(std::move(answer).error());
  // Must come before the node is read: GraphQL can send errors next to partial data, and half a
  // pull request must not pass for a whole one when REST can still answer.
  if (auto error = github::check_graphql_errors(*answer)) return unexpected(std::move(*error));
  const Json* node = answer->is_object() ? read::at(*answer, "data/repository/pullRequest") : nullptr;
  if (!node || !node->is_object()) return unexpected(std::string("Pull request not in GraphQL response"));
  // Copies the node, because `node` points into `answer`, which ends with this function.
  return *node;
}

// Both queries ask for `commits(last: 1)`, so element 0 is the newest commit. The result points
// into `pull_request` and must not outlive it. It is a null pointer when there is no commit, and
// may point at a JSON null when the commit has no checks; ci_from_rollup accepts both.
const Json* last_commit_rollup(const Json& pull_request) {
  const Json* nodes = read::at(pull_request, "commits/nodes");
  if (!nodes || !nodes->is_array() || nodes->empty()) return nullptr;
  return read::at((*nodes)[0], "commit/statusCheckRollup");
}

// Lets callers loop without testing for a missing or null list. The reference is either to the
// caller's own JSON, which must stay alive during the loop, or to one static empty array shared by
// later calls.
const Json& array_or_empty(const Json* v) {
  static const Json empty = Json::array();
  return v && v->is_array() ? *v : empty;
}

// nlohmann keeps a parsed 42 as unsigned but may hold an integer built in code as signed, so both
// kinds are read. 42 gives 42; -1, 4.5, "42" and null give nothing. Without the sign test, -1
// would turn into the largest 64-bit number.
std::optional<std::uint64_t> non_negative_id(const Json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto signed_value = v->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

// One REST list of the fallback; a failed request or a non-array answer is an empty list.
template <class T, class Map>
std::vector<T> rest_list(std::string_view repo_path, const std::string& suffix, Map map) {
  std::vector<T> out;
  auto target = ci_status::resolve_rest_target(repo_path);
  if (!target) return out;
  auto answer = github::rest_get(target->token, target->repo_api_path + suffix);
  if (!answer || !answer->is_array()) return out;
  for (const Json& element : *answer) {
    // `map` returns an empty optional for an element it cannot use. Such an element is left out
    // and the rest are kept, so the list can be shorter than GitHub's answer.
    if (auto record = map(element)) out.push_back(std::move(*record));
  }
  return out;
}

// Drops the lookup's error and hands back a default status, so a pull request that was read is
// still returned when its CI was not.
CiStatus rest_ci(std::string_view repo_path, std::string_view head_ref) {
  auto ci = ci_status::get_ci_status_for_ref(repo_path, head_ref);
  return ci ? std::move(*ci) : CiStatus{};
}

}  // namespace

// GraphQL's Int is 32 bits: a larger number fails the attempt and REST answers it.
Json pr_variables(std::string_view owner, std::string_view name, std::uint64_t number) {
  // Each inner pair begins with a string, which makes nlohmann build an object here and not an
  // array of arrays. The keys must match the `$owner`, `$name` and `$number` that both queries
  // declare.
  return Json{{"owner", owner}, {"name", name}, {"number", number}};
}

// Built on the first call and kept for the life of the program, so the reference stays valid. It
// asks only for the number of comments, where the detail query asks for their text. The field
// names are read back by last_commit_rollup, ci_from_rollup and pr_from_graphql, so a field
// renamed or dropped here has to change there too.
const std::string& pr_with_ci_query() {
  static const std::string query =
      "query($owner: String!, $name: String!, $number: Int!) { repository(owner: $owner, name: "
      "$name) { pullRequest(number: $number) { number title body state isDraft headRefName "
      "baseRefName url createdAt updatedAt additions deletions changedFiles mergedAt closedAt "
      "mergeable mergeStateStatus reviewDecision author { login } autoMergeRequest { mergeMethod enabledBy { login "
      "} } labels(first: 20) { nodes { name color } } comments { totalCount } assignees(first: 10) "
      "{ nodes { login avatarUrl } } reviewRequests(first: 10) { nodes { requestedReviewer { ... "
      "on User { login avatarUrl } } } } milestone { number title } commits(last: 1) { nodes { "
      "commit { statusCheckRollup { state contexts(first: 100) { nodes { ... on CheckRun { "
      "databaseId name status conclusion detailsUrl startedAt completedAt } ... on StatusContext "
      "{ context state targetUrl createdAt } } } } } } } } } }";
  return query;
}

// Line comments are nested inside their reviews, which is how review_comments_from_graphql can
// pair the two. The `first:` values cap the answer, since no cursor is asked for: 100 reviews with
// 50 comments each give at most 5,000 line comments. Only CheckRun has a fragment here, so a
// status context arrives as an object without fields and ci_from_rollup passes over it.
const std::string& pr_detail_query() {
  static const std::string query =
      "query($owner: String!, $name: String!, $number: Int!) { repository(owner: $owner, name: "
      "$name) { pullRequest(number: $number) { number title body state isDraft headRefName "
      "baseRefName url createdAt updatedAt additions deletions changedFiles mergedAt closedAt "
      "mergeable mergeStateStatus reviewDecision author { login } autoMergeRequest { mergeMethod enabledBy { login "
      "} } labels(first: 20) { nodes { name color } } comments(first: 100) { totalCount nodes { "
      "databaseId author { login } body createdAt updatedAt url } } assignees(first: 10) { nodes "
      "{ login avatarUrl } } reviewRequests(first: 10) { nodes { requestedReviewer { ... on User "
      "{ login avatarUrl } } } } milestone { number title } closingIssuesReferences(first: 20) { "
      "nodes { number title state url createdAt updatedAt closedAt author { login avatarUrl } "
      "assignees(first: 10) { nodes { login avatarUrl } } labels(first: 20) { nodes { name color "
      "description } } milestone { " + std::string(github::kMilestoneFields) +
      " } comments { totalCount } } } reviews(first: 100) { nodes { "
      "databaseId author { login } state body submittedAt url comments(first: 50) { nodes { "
      "databaseId author { login } body path diffHunk originalLine createdAt updatedAt url } } } "
      "} commits(last: 1) { nodes { commit { statusCheckRollup { state contexts(first: 100) { "
      "nodes { ... on CheckRun { databaseId name status conclusion detailsUrl startedAt "
      "completedAt } } } } } } } } } }";
  return query;
}

// The overall state is GitHub's own and is not worked out from the runs kept below. It can
// therefore report a failure while no listed run failed, because status contexts count towards the
// rollup but are skipped here.
CiStatus ci_from_rollup(const Json* rollup) {
  CiStatus ci;
  if (!rollup || !rollup->is_object()) return ci;
  ci.state = ci_status::rollup_state(read::member(*rollup, "state"));
  for (const Json& node : array_or_empty(read::at(*rollup, "contexts/nodes"))) {
    if (!node.is_object()) continue;
    auto id = non_negative_id(read::member(node, "databaseId"));
    if (!id) continue;
    github::CiCheckRun run;
    run.id = *id;
    run.name = read::opt_str(read::member(node, "name")).value_or("");
    // A run without a status word is treated as queued. The fallback uses GraphQL's spelling, so
    // it goes through the same conversion as a real answer.
    run.status = ci_status::normalize_graphql_status(
        read::opt_str(read::member(node, "status")).value_or("QUEUED"));
    // An unfinished run has a null conclusion; the field then stays unset, which keeps it apart
    // from a run that ended with a result.
    if (auto conclusion = read::opt_str(read::member(node, "conclusion"))) {
      run.conclusion = ci_status::normalize_graphql_conclusion(*conclusion);
    }
    run.html_url = read::opt_str(read::member(node, "detailsUrl"));
    run.started_at = read::opt_str(read::member(node, "startedAt"));
    run.completed_at = read::opt_str(read::member(node, "completedAt"));
    // A finished run counts by its end, a running one by its start. `when` refers to a field of
    // `run`, so it must be used before `run` is moved into the list.
    const auto& when = run.completed_at ? run.completed_at : run.started_at;
    // Keeps the latest time over the runs. GitHub's timestamps share one fixed-width UTC form, so
    // comparing text compares time: on the same day 09:59:00Z sorts before 10:05:00Z.
    if (when && (!ci.updated_at || *ci.updated_at < *when)) ci.updated_at = when;
    ci.check_runs.push_back(std::move(run));
  }
  // Counts the runs that were kept, so nodes skipped for want of an id are not included.
  ci.total_count = ci.check_runs.size();
  return ci;
}

std::vector<PrReviewComment> review_comments_from_graphql(const Json& review_nodes) {
  std::vector<PrReviewComment> out;
  if (!review_nodes.is_array()) return out;
  for (const Json& review : review_nodes) {
    if (!review.is_object()) continue;
    // A review without a usable id does not lose its comments; they are kept with `review_id`
    // unset. A comment without an id of its own is dropped below.
    const auto review_id = non_negative_id(read::member(review, "databaseId"));
    for (const Json& node : array_or_empty(read::at(review, "comments/nodes"))) {
      if (!node.is_object()) continue;
      auto id = non_negative_id(read::member(node, "databaseId"));
      if (!id) continue;
      PrReviewComment c;
      c.id = *id;
      c.review_id = review_id;
      c.user.login = read::opt_str(read::at(node, "author/login")).value_or("");
      c.body = read::opt_str(read::member(node, "body")).value_or("");
      c.path = read::opt_str(read::member(node, "path")).value_or("");
      c.diff_hunk = read::opt_str(read::member(node, "diffHunk")).value_or("");
      c.line = non_negative_id(read::member(node, "originalLine"));
      c.created_at = read::opt_str(read::member(node, "createdAt")).value_or("");
      c.updated_at = read::opt_str(read::member(node, "updatedAt")).value_or("");
      c.html_url = read::opt_str(read::member(node, "url")).value_or("");
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The review nodes are read twice, once for the reviews and once for the line comments inside
// them. The second pass walks the raw nodes, so comments are collected even from a review that
// review_from_graphql turned down.
PrDetail detail_from_graphql(const Json& pull_request) {
  PrDetail d;
  d.pr = github::pr_from_graphql(pull_request);
  d.ci = ci_from_rollup(last_commit_rollup(pull_request));
  const Json& reviews = array_or_empty(read::at(pull_request, "reviews/nodes"));
  for (const Json& node : reviews) {
    if (auto r = github::review_from_graphql(node)) d.reviews.push_back(std::move(*r));
  }
  for (const Json& node : array_or_empty(read::at(pull_request, "comments/nodes"))) {
    if (auto c = github::issue_comment_from_graphql(node)) d.issue_comments.push_back(std::move(*c));
  }
  d.review_comments = review_comments_from_graphql(reviews);
  for (const Json& node : array_or_empty(read::at(pull_request, "closingIssuesReferences/nodes"))) {
    if (node.is_object()) d.linked_issues.push_back(github::issue_from_graphql(node));
  }
  return d;
}

Expected<PrWithCi, ServiceError> get_pr_with_ci(std::string_view repo_path, std::uint64_t number,
                                               std::string_view head_ref) {
  if (auto node = graphql_pull_request(repo_path, number, pr_with_ci_query())) {
    return PrWithCi{github::pr_from_graphql(*node), ci_from_rollup(last_commit_rollup(*node))};
  }
  // The pull request is read before its CI because it alone decides success; if it fails, no
  // request is spent on CI.
  auto pr = pr_list::get_pr(repo_path, number);
  if (!pr) return unexpected(std::move(pr).error());
  return PrWithCi{std::move(*pr), rest_ci(repo_path, head_ref)};
}

Expected<PrDetail, ServiceError> get_pr_detail_graphql(std::string_view repo_path,
                                                      std::uint64_t number) {
  auto node = graphql_pull_request(repo_path, number, pr_detail_query());
  if (!node) return unexpected(std::move(node).error());
  return detail_from_graphql(*node);
}

void augment_ci_checks_with_planned(std::string_view repo_path, std::string_view head_ref,
                                    CiStatus& ci) {
  // Leaves before any request for a CI that is not pending, as only a pending one is given planned
  // jobs.
  if (ci.state != github::CiState::Pending) return;
  auto target = ci_status::resolve_rest_target(repo_path);
  auto base = github::api_base();
  if (!target || !base) return;
  // `status=` stands last so that the loop can append its word. The branch name is escaped because
  // a character such as `&` in it would otherwise begin a new query parameter.
  const std::string runs_url = *base + target->repo_api_path +
                               "/actions/runs?branch=" + github::query_component(head_ref) +
                               "&per_page=5&status=";
  // Jobs already running say the most about what comes next; queued runs only otherwise.
  for (const char* status : {"in_progress", "queued"}) {
    auto answer = github::cached_rest_get(target->token, runs_url + status);
    // A failed request ends the whole step. Only an answer with no running runs leads on to the
    // queued ones, so there are at most two lookups.
    if (!answer) return;
    const Json* runs = read::member(*answer, "workflow_runs");
    if (runs != nullptr && runs->is_array() && !runs->empty()) {
      workflow_files::augment_ci_from_runs(repo_path, *runs, ci.check_runs);
      return;
    }
  }
}

namespace {

// The REST path sends its requests in turn: the pull request, its CI, then three lists. Each list
// swallows its own failure, so an empty one can mean either nothing there or nothing read.
// `linked_issues` is not filled on this path.
Expected<PrDetail, ServiceError> pr_detail_without_planned(std::string_view repo_path,
                                                          std::uint64_t number,
                                                          std::string_view head_ref) {
  if (auto detail = get_pr_detail_graphql(repo_path, number)) return std::move(*detail);
  auto pr = pr_list::get_pr(repo_path, number);
  if (!pr) return unexpected(std::move(pr).error());
  PrDetail d;
  d.pr = std::move(*pr);
  d.ci = rest_ci(repo_path, head_ref);
  const std::string n = std::to_string(number);
  d.reviews = rest_list<PrReview>(repo_path, "/pulls/" + n + "/reviews?per_page=100",
                                  &github::review_from_rest);
  // GitHub treats a pull request as an issue with the same number, so its conversation is found
  // under `/issues/`. The similar path under `/pulls/` below returns the comments attached to
  // lines of the diff.
  d.issue_comments = rest_list<PrIssueComment>(
      repo_path, "/issues/" + n + "/comments?per_page=100", &github::issue_comment_from_rest);
  d.review_comments = rest_list<PrReviewComment>(
      repo_path, "/pulls/" + n + "/comments?per_page=100", &github::review_comment_from_rest);
  return d;
}

}  // namespace

Expected<PrDetail, ServiceError> get_pr_detail(std::string_view repo_path, std::uint64_t number,
                                              std::string_view head_ref) {
  auto detail = pr_detail_without_planned(repo_path, number, head_ref);
  // Runs after either path, since both leave a CI state to test. An error skips it and is returned
  // unchanged.
  if (detail) augment_ci_checks_with_planned(repo_path, head_ref, detail->ci);
  return detail;
}

}  // namespace korvane::pr_detail
