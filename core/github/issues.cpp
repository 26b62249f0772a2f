/*
 * Turns issue filters and issue numbers into GitHub requests over REST, search and GraphQL, and
 * maps the answers to GithubIssue records. Counting and batch reading both try one request first
 * and fall back to REST reads, so a failure of that first request is dropped and the fallback's
 * result or error is what the caller gets. The builders and answer readers work on their arguments
 * alone and send nothing. The batch query, its variables and its reader share a naming scheme by
 * position, alias "i0" with variable "n0", and have to change together.
 */
#include "core/github/issues.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/github_client.hpp"

namespace korvane::issues {

namespace {

bool given(const std::optional<std::string>& filter) { return filter && !filter->empty(); }

// What GraphQL is asked for each issue; at most 10 assignees and 20 labels per issue.
std::string issue_fields() {
  return "number title body state url createdAt updatedAt closedAt author { login avatarUrl } "
         "assignees(first: 10) { nodes { login avatarUrl } } labels(first: 20) { nodes { name "
         "color description } } milestone { " +
         std::string(github::kMilestoneFields) + " } comments { totalCount }";
}

// The label is written between double quotes in the search query, where a quote or backslash would
// end or alter the quoted text. An empty label, such as the middle one of "a,,b", is refused too,
// which sends the count to the full list.
bool search_safe_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label) {
    // Without the cast, a UTF-8 byte such as 0xC3 is negative where char is signed and would be
    // refused as a control character.
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The login stands unquoted after `assignee:`, so a space in it would start another search term.
// The list's wildcard "*" fails here as well and is counted through the list.
bool login_chars(std::string_view login) {
  if (login.empty()) return false;
  for (char c : login) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Expected<RestTarget, ServiceError> resolve(std::string_view repo_path) {
  return ci_status::resolve_rest_target(repo_path);
}

std::string list_issues_path(std::string_view repo_api_path, const IssueFilters& filters) {
  std::string path = std::string(repo_api_path) + "/issues?per_page=100&state=";
  path += given(filters.state) ? github::query_component(*filters.state) : "open";
  if (given(filters.labels)) path += "&labels=" + github::query_component(*filters.labels);
  if (given(filters.assignee)) path += "&assignee=" + github::query_component(*filters.assignee);
  if (given(filters.milestone)) path += "&milestone=" + github::query_component(*filters.milestone);
  return path;
}

Expected<std::vector<GithubIssue>, ServiceError> list_issues(std::string_view repo_path,
                                                            const IssueFilters& filters) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto base = github::api_base();
  if (!base) return unexpected(github::format_github_error("Failed to list issues", base.error()));
  // Each page is mapped as it arrives: a thousand issues held as JSON documents would take
  // tens of megabytes for a moment, and the allocator would hand them back to the system
  // only to fault them in again on the next read.
  std::vector<GithubIssue> out;
  // Items that do not map to an issue are skipped here, so `out` can be shorter than what the
  // pages held.
  auto read = github::paginated_rest_for_each(
      target->token, *base + list_issues_path(target->repo_api_path, filters), [&out](Json&& item) {
        if (auto issue = github::issue_from_value(item)) out.push_back(std::move(*issue));
      },
      github::issue_rest_members());
  if (!read) return unexpected(github::format_github_error("Failed to list issues", std::move(read).error()));
  return out;
}

// For owner "o", repository "r", labels "bug,ui" and assignee "none" the result is: repo:o/r
// is:issue state:open label:"bug" label:"ui" no:assignee.
std::optional<std::string> count_search_query(const RestTarget& target, const IssueFilters& filters) {
  std::string q = "repo:" + target.owner + "/" + target.repo + " is:issue";
  const std::string state = given(filters.state) ? *filters.state : "open";
  if (state == "open" || state == "closed") {
    q += " state:" + state;
  } else if (state != "all") {
    // "all" adds no qualifier, because a search without one covers open and closed issues; a state
    // outside these three has no translation.
    return std::nullopt;
  }
  if (given(filters.labels)) {
    // The list reads "a,b" as issues carrying both labels; the search says so with two
    // qualifiers.
    std::string_view rest = *filters.labels;
    // With "a,b" the first pass takes "a" and drops two characters; the second finds no comma,
    // takes "b" and stops. The break has to come before remove_prefix: npos + 1 wraps to 0,
    // nothing would be removed and the last label would repeat without end.
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view label = rest.substr(0, comma);
      if (!search_safe_label(label)) return std::nullopt;
      q += " label:\"" + std::string(label) + "\"";
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (given(filters.assignee)) {
    // Tested before login_chars, which "none" would pass: the search would then look for a person
    // of that name instead of unassigned issues.
    if (*filters.assignee == "none") {
      q += " no:assignee";
    } else if (login_chars(*filters.assignee)) {
      q += " assignee:" + *filters.assignee;
    } else {
      return std::nullopt;
    }
  }
  // The list takes a milestone by number, the search only by title.
  if (given(filters.milestone)) return std::nullopt;
  return q;
}

Expected<std::uint64_t, ServiceError> count_issues(std::string_view repo_path,
                                                  const IssueFilters& filters) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  if (auto q = count_search_query(*target, filters)) {
    auto answer = github::rest_get(target->token,
                                   "/search/issues?q=" + github::query_component(*q) + "&per_page=1");
    // A refused or incomplete search (its rate limit is much lower than the list's) is
    // answered by counting the list itself.
    if (answer && !answer->value("incomplete_results", false)) {
      // A total that cannot be read falls through to the list instead of being reported as zero.
      if (auto total = github::read::opt_u64(github::read::member(*answer, "total_count"))) return *total;
    }
  }
  auto all = list_issues(repo_path, filters);
  if (!all) return unexpected(std::move(all).error());
  return static_cast<std::uint64_t>(all->size());
}

// Leaves one of three states: `issue` set; `error` with `answered` true, when a response came but
// was refused or could not be mapped; `error` with `answered` false, when no request could be
// built or no response came. batch_from_fetches relies on the difference, so `answered` is set
// before the status and body are looked at.
IssueFetch fetch_issue(const RestTarget& target, std::uint64_t number) {
  constexpr std::string_view kContext = "Failed to get issue";
  IssueFetch out;
  auto base = github::api_base();
  if (!base) {
    out.error = ServiceError("REST GET failed: " + base.error().message).in_context(kContext);
    return out;
  }
  auto request = github::github_rest_request(
      "GET", *base + target.repo_api_path + "/issues/" + std::to_string(number), target.token);
  auto response = github::send_request(std::move(request));
  if (!response) {
    out.error = github::format_github_error(kContext, std::move(response).error().prefixed("REST GET failed: "));
    return out;
  }
  out.answered = true;
  auto value = github::parse_github_response(*response);
  if (!value) {
    out.error = github::format_github_error(kContext, std::move(value).error());
    return out;
  }
  auto issue = github::issue_from_value_required(*value);
  if (!issue) {
    out.error = std::move(issue).error();
    return out;
  }
  out.issue = std::move(*issue);
  return out;
}

Expected<GithubIssue, ServiceError> get_issue(std::string_view repo_path, std::uint64_t number) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  IssueFetch fetched = fetch_issue(*target, number);
  // fetch_issue fills `error` on each path that leaves `issue` empty. `answered` does not matter
  // here: for a single issue a refusal is an error too.
  if (!fetched.issue) return unexpected(std::move(fetched.error));
  return std::move(*fetched.issue);
}

// For a count of 2 this declares $n0 and $n1 and selects "i0: issue(number: $n0)" and "i1:
// issue(number: $n1)". The aliases are required, since GraphQL rejects the same field with
// different arguments under one name. The count must be at least 1, or the repository selection is
// empty and invalid.
std::string issues_batch_query(std::size_t count) {
  std::string query = "query($owner: String!, $name: String!";
  for (std::size_t i = 0; i < count; ++i) query += ", $n" + std::to_string(i) + ": Int!";
  query += ") { repository(owner: $owner, name: $name) {";
  const std::string fields = issue_fields();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    query += (i == 0 ? " " : "\n");
    query += "i" + n + ": issue(number: $n" + n + ") { " + fields + " }";
  }
  query += " } }";
  return query;
}

// Numbers {12, 7} become n0 = 12 and n1 = 7. Keys follow the position, so a number given twice
// keeps two entries.
Json issues_batch_variables(const RestTarget& target, const std::vector<std::uint64_t>& numbers) {
  Json variables{{"owner", target.owner}, {"name", target.repo}};
  for (std::size_t i = 0; i < numbers.size(); ++i) variables["n" + std::to_string(i)] = numbers[i];
  return variables;
}

Expected<std::vector<GithubIssue>, ServiceError> issues_from_batch_answer(const Json& answer,
                                                                        std::size_t count) {
  // An error found here discards the whole answer, including issues that came with it;
  // get_issues_batch then reads them one by one.
  if (auto error = github::check_graphql_errors(answer)) return unexpected(std::move(*error));
  const Json* repository = github::read::at(answer, "data/repository");
  if (repository == nullptr || repository->is_null()) {
    return unexpected(std::string("Missing repository in GraphQL response"));
  }
  std::vector<GithubIssue> out;
  for (std::size_t i = 0; i < count; ++i) {
    const Json* node = github::read::member(*repository, "i" + std::to_string(i));
    if (node != nullptr && !node->is_null()) out.push_back(github::issue_from_graphql(*node));
  }
  return out;
}

Expected<std::vector<GithubIssue>, ServiceError> get_issues_batch_graphql(
    std::string_view repo_path, const std::vector<std::uint64_t>& numbers) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto answer = github::graphql_query(target->token, issues_batch_query(numbers.size()),
                                      issues_batch_variables(*target, numbers));
  if (!answer) return unexpected(std::move(answer).error());
  return issues_from_batch_answer(*answer, numbers.size());
}

// An issue plus an unanswered read gives the one issue; a refusal plus an unanswered read gives
// the unanswered read's error; refusals alone give an empty list. `unanswered` points into
// `fetches`, which is not resized while the pointer is in use.
Expected<std::vector<GithubIssue>, ServiceError> batch_from_fetches(std::vector<IssueFetch> fetches) {
  std::vector<GithubIssue> out;
  const IssueFetch* unanswered = nullptr;
  for (IssueFetch& f : fetches) {
    if (f.issue) {
      out.push_back(std::move(*f.issue));
    } else if (!f.answered && unanswered == nullptr) {
      unanswered = &f;
    }
  }
  // Issues GitHub refused are left out; but when nothing came back and some reads never got
  // an answer, an empty list would pass a network failure off as "no issues".
  if (out.empty() && unanswered != nullptr) return unexpected(unanswered->error);
  return out;
}

Expected<std::vector<GithubIssue>, ServiceError> get_issues_batch(
    std::string_view repo_path, const std::vector<std::uint64_t>& numbers, const ForEach& for_each) {
  if (numbers.empty()) return std::vector<GithubIssue>{};
  if (auto batch = get_issues_batch_graphql(repo_path, numbers)) return batch;
  // GraphQL's reason is not shown: REST reads issue by issue.
  auto target = resolve(repo_path);
  // The GraphQL step keeps its target to itself, so it is resolved again. If resolving was what
  // failed there, its message comes out here.
  if (!target) return unexpected(std::move(target).error());
  // Sized beforehand so that bodies running at the same time each write their own element;
  // appending would race. The captures by reference and the move afterwards depend on `for_each`
  // returning only when the bodies have ended.
  std::vector<IssueFetch> fetches(numbers.size());
  for_each(numbers.size(), [&](std::size_t i) { fetches[i] = fetch_issue(*target, numbers[i]); });
  return batch_from_fetches(std::move(fetches));
}

}  // namespace korvane::issues
