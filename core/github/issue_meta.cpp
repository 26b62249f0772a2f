#include "core/github/issue_meta.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/ci_requests.hpp"
#include "core/github/github_client.hpp"
#include "core/github/graphql_request.hpp"

namespace korvane::issue_meta {

namespace {

using github::Json;
using Target = ci_status::RestTarget;

Expected<Target, ServiceError> resolve(std::string_view repo_path) {
  return ci_status::resolve_rest_target(repo_path);
}

// Every element of every page, starting at `path_and_query` below the API base.
Expected<std::vector<Json>, ServiceError> all_pages(const Target& target,
                                                   const std::string& path_and_query) {
  auto base = github::api_base();
  if (!base) return unexpected(std::move(base).error());
  return github::paginated_rest_get_all(target.token, *base + path_and_query);
}

template <class T, class F>
Expected<std::vector<T>, ServiceError> paged_list(std::string_view repo_path,
                                                 const std::string& suffix,
                                                 std::string_view context, F element) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto items = all_pages(*target, target->repo_api_path + suffix);
  if (!items) return unexpected(github::format_github_error(context, std::move(items).error()));
  std::vector<T> out;
  out.reserve(items->size());
  for (const Json& item : *items) {
    if (std::optional<T> mapped = element(item)) out.push_back(std::move(*mapped));
  }
  return out;
}

// GitHub would not show the list to this token: people without push access may not list
// collaborators (403), and GitHub hides what a token may not see behind 404. Anything else
// is a list that could not be read: no answer, a refused login (401), GitHub's own failure
// (5xx), an answer of the wrong shape, or one past a list's bounds.
bool refused(const ServiceError& error) {
  return error.http_status == 403 || error.http_status == 404;
}

constexpr std::string_view kCollaboratorsQuery =
    "query($owner: String!, $name: String!, $cursor: String) { repository(owner: $owner, name: "
    "$name) { collaborators(first: 100, after: $cursor) { pageInfo { hasNextPage endCursor } "
    "nodes { login avatarUrl name } } } }";

// Nothing when any page fails, carries errors or lacks the collaborators, or when the pages
// reach a list's bounds (a repeated cursor among them): the REST list, with bounds of its
// own, then answers whole or fails.
std::optional<std::vector<github::Collaborator>> collaborators_graphql(const Target& target) {
  std::vector<github::Collaborator> out;
  Json cursor = nullptr;
  github::ListBudget budget;
  while (true) {
    if (!budget.start_page(cursor.is_null() ? "" : "after " + cursor.get<std::string>())) {
      return std::nullopt;
    }
    std::uint64_t bytes = 0;
    github::GraphqlRequest request = collaborators_request(target.owner, target.repo, cursor);
    auto answer =
        github::graphql_query(target.token, request.query, std::move(request.variables), &bytes);
    if (!answer || github::check_graphql_errors(*answer)) return std::nullopt;
    if (!budget.take_page(bytes)) return std::nullopt;
    const Json::json_pointer where("/data/repository/collaborators");
    if (!answer->contains(where) || (*answer)[where].is_null()) return std::nullopt;
    const Json& page = (*answer)[where];
    if (page.is_object() && page.contains("nodes")) {
      for (auto& c : github::map_list<github::Collaborator>(page["nodes"],
                                                            github::collaborator_from_graphql)) {
        if (!budget.take_item()) return std::nullopt;
        out.push_back(std::move(c));
      }
    }
    const Json* info = page.is_object() && page.contains("pageInfo") ? &page["pageInfo"] : nullptr;
    if (!info || !info->is_object()) break;
    const bool more = info->contains("hasNextPage") && (*info)["hasNextPage"] == Json(true);
    if (!more || !info->contains("endCursor") || !(*info)["endCursor"].is_string()) break;
    cursor = (*info)["endCursor"];
  }
  return out;
}

}  // namespace

Expected<std::vector<github::IssueComment>, ServiceError> list_issue_comments_for_issue(
    std::string_view repo_path, std::uint64_t issue_number) {
  return paged_list<github::IssueComment>(
      repo_path, "/issues/" + std::to_string(issue_number) + "/comments?per_page=100",
      "Failed to list issue comments", github::issue_comment_from_value);
}

Expected<void, ServiceError> create_comment_on_issue(std::string_view repo_path,
                                                    std::uint64_t issue_number,
                                                    const std::string& body) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // The created comment is not read: any 2xx is done, with a body or without.
  const Json payload{{"body", body}};
  auto answer = github::rest_send(
      "POST", target->token, target->repo_api_path + "/issues/" + std::to_string(issue_number) + "/comments",
      &payload);
  if (!answer) {
    return unexpected(github::format_github_error("Failed to create comment", std::move(answer).error()));
  }
  return {};
}

Expected<std::vector<github::IssueLabel>, ServiceError> list_repo_labels(
    std::string_view repo_path) {
  return paged_list<github::IssueLabel>(repo_path, "/labels?per_page=100", "Failed to list labels",
                                        github::issue_label_from_value);
}

Expected<std::vector<github::IssueMilestone>, ServiceError> list_milestones(
    std::string_view repo_path) {
  return paged_list<github::IssueMilestone>(repo_path, "/milestones?per_page=100&state=open",
                                            "Failed to list milestones", github::milestone_from_rest);
}

Expected<std::vector<github::Collaborator>, ServiceError> list_collaborators(
    std::string_view repo_path) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  if (auto people = collaborators_graphql(*target)) return std::move(*people);
  auto items = all_pages(*target, target->repo_api_path + "/collaborators?per_page=100");
  if (!items) {
    // A refusal is expected for people without push access and leaves the picker empty.
    // Anything else (no answer, a list too long to read whole) is a fault the user should
    // see: an empty picker would pass for "nobody".
    if (refused(items.error())) return std::vector<github::Collaborator>{};
    return unexpected(github::format_github_error("Failed to list collaborators", std::move(items).error()));
  }
  std::vector<github::Collaborator> out;
  for (const Json& item : *items) {
    if (auto c = github::collaborator_from_rest(item)) out.push_back(std::move(*c));
  }
  return out;
}

github::GraphqlRequest collaborators_request(std::string_view owner, std::string_view name,
                                             const Json& cursor) {
  return {std::string(kCollaboratorsQuery), Json{{"owner", owner}, {"name", name}, {"cursor", cursor}}};
}

}  // namespace korvane::issue_meta
