/*
 * Sends issue changes to GitHub and reads an issue's type, sub-issues and parent. Each operation
 * first resolves the repository path to a target holding the token and API path. Creating and
 * updating go through the shared REST helpers, and issue_answer turns their result into an issue.
 * The others use send_latest, which hands back the answer whatever its status, so each of them
 * must sort the status itself before it parses the body.
 */
#include "core/github/issue_edits.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/github_client.hpp"
#include "core/github/issues.hpp"

namespace korvane::issues {

namespace {

using github::Json;

// Needed after send_latest, where having a response says only that GitHub answered, not that it
// agreed.
bool success(long status) { return status >= 200 && status <= 299; }
// What the newer endpoints answer for an issue or owner they do not know: a normal outcome
// (no sub-issues, no parent, no types), unlike a refused token or a GitHub failure.
bool not_there(long status) { return status == 404 || status == 410; }

// One request on the newer API version; the answer whatever its status, or the transport's
// message.
Expected<http::Response, ServiceError> send_latest(std::string method, const RestTarget& target,
                                                  std::string_view path, const Json* body = nullptr) {
  auto base = github::api_base();
  if (!base) return unexpected(std::move(base).error());
  auto request = github::github_rest_request(std::move(method), *base + std::string(path),
                                             target.token, github::ApiVersion::Latest);
  // Without a body, as in the GET calls, neither the content type nor any text is set.
  if (body != nullptr) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  return github::send_request(std::move(request));
}

// The callers append to this path: for issue 7 it ends in "/issues/7", and the parent is read from
// "/issues/7/parent".
std::string issue_path(const RestTarget& target, std::uint64_t number) {
  return target.repo_api_path + "/issues/" + std::to_string(number);
}

// Only a failed request gets the context in front. An answer that cannot be read as an issue
// returns the converter's own error unchanged.
Expected<GithubIssue, ServiceError> issue_answer(github::JsonResult answer, std::string_view context) {
  if (!answer) return unexpected(github::format_github_error(context, std::move(answer).error()));
  return github::issue_from_value_required(*answer);
}

// A success body of the newer endpoints, or "{context}: {decoder's text}".
Expected<Json, ServiceError> parsed(const http::Response& response, std::string_view context) {
  auto value = github::parse_json_body(response.body);
  if (!value) return unexpected(github::format_github_error(context, std::move(value).error()));
  return std::move(*value);
}

}  // namespace

// Whether a key is present carries the meaning here: a field that is not set must be left out, not
// sent as null or empty. Starting from an object makes an edit with nothing set "{}" instead of
// null.
Json issue_edit_body(const IssueEdit& edit) {
  Json body = Json::object();
  if (edit.title) body["title"] = *edit.title;
  if (edit.body) body["body"] = *edit.body;
  if (edit.state) body["state"] = *edit.state;
  if (edit.labels) body["labels"] = *edit.labels;
  if (edit.assignees) body["assignees"] = *edit.assignees;
  // With milestone 4 the body carries 4, even if clear_milestone is true. With milestone 0, or
  // none and clear_milestone true, it carries null. With none and clear_milestone false the key is
  // absent.
  if (edit.milestone && *edit.milestone != 0) {
    body["milestone"] = *edit.milestone;
  } else if (edit.milestone || edit.clear_milestone) {
    body["milestone"] = nullptr;
  }
  return body;
}

// Stops before any issue is sent when the repository or token cannot be resolved, and that error
// keeps its own text.
Expected<GithubIssue, ServiceError> create_issue(std::string_view repo_path, const std::string& title,
                                                const std::string& body,
                                                const std::vector<std::string>& labels,
                                                const std::vector<std::string>& assignees) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  const Json request{{"title", title}, {"body", body}, {"labels", labels}, {"assignees", assignees}};
  return issue_answer(github::rest_post(target->token, target->repo_api_path + "/issues", request),
                      "Failed to create issue");
}

// Sends the request even when the edit sets nothing; the body is then an empty object.
Expected<GithubIssue, ServiceError> update_issue(std::string_view repo_path, std::uint64_t number,
                                                const IssueEdit& edit) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  return issue_answer(github::rest_patch(target->token, issue_path(*target, number), issue_edit_body(edit)),
                      "Failed to update issue");
}

// Works in three stages: send the change, check that the answer holds an issue, then fetch the
// issue again. The issue in the first answer is used only for that check; the one returned comes
// from the second read.
Expected<GithubIssue, ServiceError> set_issue_type(std::string_view repo_path, std::uint64_t number,
                                                  const std::optional<std::string>& type_name) {
  constexpr std::string_view kContext = "Failed to set issue type";
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // The key is always sent, because null is what removes the type.
  const Json body{{"type", type_name ? Json(*type_name) : Json(nullptr)}};
  auto response = send_latest("PATCH", *target, issue_path(*target, number), &body);
  if (!response) return unexpected(github::format_github_error(kContext, std::move(response).error()));
  if (!success(response->status)) {
    // GitHub's answer as it came, which names the type it did not accept.
    return unexpected(ServiceError::http(response->status, github::format_github_error(
        kContext, response->body.empty() ? github::status_text(response->status) : response->body)));
  }
  // GitHub has answered 2xx by now, so an error from here on does not mean that the type is
  // unchanged.
  auto value = github::parse_json_body(response->body);
  if (!value) return unexpected(std::move(value).error().prefixed("Failed to parse issue: "));
  auto changed = github::issue_from_value_required(*value);
  if (!changed) return unexpected(std::move(changed).error());
  // The answer to the change is read again with the standard API version, so the page gets
  // the issue as every other read shows it.
  IssueFetch reread = fetch_issue(*target, number);
  // Has a message of its own, so that the user does not take a failed read for a refused change.
  if (!reread.issue) {
    return unexpected(std::move(reread.error)
                          .prefixed("The issue type was changed on GitHub, but reading the issue again failed: "));
  }
  return std::move(*reread.issue);
}

Expected<std::vector<IssueType>, ServiceError> list_issue_types(std::string_view repo_path) {
  constexpr std::string_view kContext = "Failed to list issue types";
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // The owner goes into the URL as a path segment, so a name that cannot be made into one ends the
  // call before a request is sent.
  auto org = github::path_segment(target->owner);
  if (!org) return unexpected(github::format_github_error(kContext, std::move(org).error()));
  auto response = send_latest("GET", *target, "/orgs/" + *org + "/issue-types");
  if (!response) return unexpected(github::format_github_error(kContext, std::move(response).error()));
  // Must come before the success test, which would turn this normal outcome into an error.
  if (not_there(response->status)) return std::vector<IssueType>{};
  if (!success(response->status)) {
    return unexpected(ServiceError::http(response->status, github::format_github_error(
        kContext, github::format_response_error(response->status, response->body))));
  }
  auto value = parsed(*response, "Failed to parse issue types");
  if (!value) return unexpected(std::move(value).error());
  // Accepts a bare array or an object holding the array under "issue_types"; an object without
  // that key gives an empty list. The pointer refers into value, which must outlive the mapping
  // below.
  const Json* list = value->is_array() ? &*value : github::read::member(*value, "issue_types");
  if (list == nullptr) return std::vector<IssueType>{};
  return github::map_list<IssueType>(*list, github::issue_type_from_value);
}

// Sends one request and follows no further pages, so the page size in the URL is also the limit of
// the result.
Expected<std::vector<SubIssueRef>, ServiceError> list_sub_issues(std::string_view repo_path,
                                                                std::uint64_t number) {
  constexpr std::string_view kContext = "Failed to list sub-issues";
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto response = send_latest("GET", *target, issue_path(*target, number) + "/sub_issues?per_page=100");
  if (!response) return unexpected(github::format_github_error(kContext, std::move(response).error()));
  if (not_there(response->status)) return std::vector<SubIssueRef>{};
  if (!success(response->status)) {
    return unexpected(ServiceError::http(response->status, github::format_github_error(
        kContext, github::format_response_error(response->status, response->body))));
  }
  auto value = parsed(*response, "Failed to parse sub-issues");
  if (!value) return unexpected(std::move(value).error());
  // Unlike the issue types, an answer in which no list is found is an error here, not an empty
  // result.
  auto list = github::list_in_answer(*value);
  if (!list) return unexpected(github::format_github_error(kContext, std::move(list).error()));
  return github::map_list<SubIssueRef>(**list, github::sub_issue_from_value);
}

// Does not fail on missing fields: {"number": 12} gives issue 12 with an empty title and URL and
// the state "open". A number of 0 means that none was given, as GitHub counts issues from 1.
ParentIssueRef parent_issue_from_value(const Json& value) {
  using namespace github::read;
  ParentIssueRef parent;
  parent.number = opt_u64(member(value, "number")).value_or(0);
  parent.title = opt_str(member(value, "title")).value_or("");
  parent.state = opt_str(member(value, "state")).value_or("open");
  parent.html_url = opt_str(member(value, "html_url")).value_or("");
  return parent;
}

// An empty optional is a successful answer meaning "no parent"; failures travel only in the error,
// so callers must check both levels.
Expected<std::optional<ParentIssueRef>, ServiceError> get_parent_issue(std::string_view repo_path,
                                                                      std::uint64_t number) {
  constexpr std::string_view kContext = "Failed to get parent issue";
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto response = send_latest("GET", *target, issue_path(*target, number) + "/parent");
  if (!response) return unexpected(github::format_github_error(kContext, std::move(response).error()));
  if (not_there(response->status)) return std::optional<ParentIssueRef>{};
  if (!success(response->status)) {
    return unexpected(ServiceError::http(response->status, github::format_github_error(
        kContext, github::format_response_error(response->status, response->body))));
  }
  auto value = parsed(*response, "Failed to parse parent issue");
  if (!value) return unexpected(std::move(value).error());
  // Must be tested before the conversion, whose defaults would otherwise present a null answer as
  // an open parent with number 0.
  if (value->is_null()) return std::optional<ParentIssueRef>{};
  return std::optional<ParentIssueRef>{parent_issue_from_value(*value)};
}

}  // namespace korvane::issues
