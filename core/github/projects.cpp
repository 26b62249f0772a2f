/*
 * Reads an organisation's projects and the ones an issue or pull request belongs to, adds and
 * removes project items, and lists the pull requests that refer to an issue. The request builders
 * only pair a GraphQL document with its variables; the operations find the target, send the
 * request, check the answer and convert its nodes. How strictly an answer is checked depends on
 * the operation: project data accepts errors beside data, while the mutations and the linked pull
 * requests treat a reported error as failure. Adding takes several requests in order, because the
 * mutation needs a node id that must be looked up from the number.
 */
#include "core/github/projects.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"
#include "core/github/graphql_request.hpp"

namespace korvane::projects {

namespace {

using github::Json;

struct Target {
  std::string owner;
  std::string repo;
  std::string token;
};

// The repository is looked up before the token, so its message is the one returned when both are
// missing.
Expected<Target, ServiceError> resolve(std::string_view repo_path) {
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  return Target{details->owner, details->repo, std::move(*token)};
}

// Gives a JSON null for a path that is not there, so callers can test the type without a separate
// lookup. The reference may point into `answer`, which must therefore outlive it; passing a
// temporary would leave it dangling. `pointer` must be a valid JSON pointer such as
// "/data/organization", or nlohmann throws.
const Json& at(const Json& answer, const char* pointer) {
  static const Json kNull = nullptr;
  const Json::json_pointer where(pointer);
  return answer.contains(where) ? answer[where] : kNull;
}

// The first error's message of a mutation answer; GitHub's mutations answer 200 with them.
std::optional<std::string> mutation_error(const Json& answer) {
  const Json& errors = at(answer, "/errors");
  // A missing, null or empty `errors` counts as success. Any non-empty list is a failure, even
  // when its first entry has no readable message, which is why a fixed text is returned at the
  // end.
  if (!errors.is_array() || errors.empty()) return std::nullopt;
  const Json& first = errors.front();
  if (first.is_object() && first.contains("message") && first["message"].is_string()) {
    return first["message"].get<std::string>();
  }
  return std::string("Unknown error");
}

// Shared by the issue and the pull-request part of the query, so both return nodes of one shape
// for project_item_from_graphql. `status:` is an alias that puts the field's value under a fixed
// key. The fragment matches only a single-select field, so another kind of field named Status
// yields no name.
constexpr std::string_view kItems =
    "projectItems(first: 10) { nodes { id project { id title url } status: "
    "fieldValueByName(name: \"Status\") { ... on ProjectV2ItemFieldSingleSelectValue { name } } "
    "} }";

// The short form also leaves `$name` and `$number` out of the declaration, because GraphQL rejects
// a document that declares variables it does not use.
std::string project_data_query(bool with_repository) {
  std::string q = with_repository
                      ? "query($owner: String!, $name: String!, $number: Int!) {\n"
                      : "query($owner: String!) {\n";
  q += "          organization(login: $owner) {\n"
       "            projectsV2(first: 20) {\n"
       "              nodes { id title url number }\n"
       "            }\n"
       "          }\n"
       "          ";
  // Asks for an issue and a pull request under the same number, as the caller does not say which
  // it is. GitHub numbers both from one sequence, so at most one of them exists and the other
  // comes back null.
  if (with_repository) {
    q += "repository(owner: $owner, name: $name) {\n"
         "                issue(number: $number) { ";
    q += kItems;
    q += " }\n                pullRequest(number: $number) { ";
    q += kItems;
    q += " }\n            }";
  }
  q += "\n        }";
  return q;
}

// Reads the issue's cross-reference events, at most 50 of them. A reference can also come from
// another issue; the PullRequest fragment does not match it, so its `source` arrives without these
// fields.
constexpr std::string_view kLinkedPrsQuery =
    "query($owner: String!, $name: String!, $number: Int!) {\n"
    "          repository(owner: $owner, name: $name) {\n"
    "            issue(number: $number) {\n"
    "              timelineItems(itemTypes: CROSS_REFERENCED_EVENT, first: 50) {\n"
    "                nodes {\n"
    "                  ... on CrossReferencedEvent {\n"
    "                    willCloseTarget\n"
    "                    source {\n"
    "                      ... on PullRequest {\n"
    "                        number title state url isDraft\n"
    "                      }\n"
    "                    }\n"
    "                  }\n"
    "                }\n"
    "              }\n"
    "            }\n"
    "          }\n"
    "        }";

}  // namespace

// Number 0 stands for no issue and selects the organisation-only query. The variables follow the
// same test as the document: 0 sends just `owner`, while 7 sends `owner`, `name` and `number` 7.
github::GraphqlRequest project_data_request(std::string_view owner, std::string_view name,
                                            std::uint64_t issue_number) {
  const bool with_repository = issue_number != 0;
  Json variables{{"owner", owner}};
  if (with_repository) {
    variables["name"] = name;
    variables["number"] = issue_number;
  }
  return {project_data_query(with_repository), std::move(variables)};
}

// The project mutation takes node ids, not numbers, so this lookup has to come first. It answers
// with a null issue when the number belongs to a pull request; pr_id_request then covers that
// case.
github::GraphqlRequest issue_id_request(std::string_view owner, std::string_view name,
                                        std::uint64_t number) {
  return {"query($owner: String!, $name: String!, $number: Int!) { repository(owner: $owner, "
          "name: $name) { issue(number: $number) { id } } }",
          Json{{"owner", owner}, {"name", name}, {"number", number}}};
}

github::GraphqlRequest pr_id_request(std::string_view owner, std::string_view name,
                                     std::uint64_t number) {
  return {"query($owner: String!, $name: String!, $number: Int!) { repository(owner: $owner, "
          "name: $name) { pullRequest(number: $number) { id } } }",
          Json{{"owner", owner}, {"name", name}, {"number", number}}};
}

// `content_id` is the node id of an issue or of a pull request; the mutation accepts either.
github::GraphqlRequest add_item_request(const std::string& project_id, const std::string& content_id) {
  return {"mutation($projectId: ID!, $contentId: ID!) { addProjectV2ItemById(input: { projectId: "
          "$projectId, contentId: $contentId }) { item { id } } }",
          Json{{"projectId", project_id}, {"contentId", content_id}}};
}

// `item_id` is the id of the entry in the project, as add_issue_to_project returns it, and not the
// node id of the issue it shows.
github::GraphqlRequest remove_item_request(const std::string& project_id, const std::string& item_id) {
  return {"mutation($projectId: ID!, $itemId: ID!) { deleteProjectV2Item(input: { projectId: "
          "$projectId, itemId: $itemId }) { deletedItemId } }",
          Json{{"projectId", project_id}, {"itemId", item_id}}};
}

github::GraphqlRequest linked_prs_request(std::string_view owner, std::string_view name,
                                          std::uint64_t issue_number) {
  return {std::string(kLinkedPrsQuery),
          Json{{"owner", owner}, {"name", name}, {"number", issue_number}}};
}

Expected<IssueProjectData, ServiceError> list_issue_project_data(std::string_view repo_path,
                                                                std::uint64_t issue_number) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // The same test that project_data_request makes. The two must agree, or the code below would
  // look for a repository part that was never asked for.
  const bool with_repository = issue_number != 0;
  github::GraphqlRequest request = project_data_request(target->owner, target->repo, issue_number);
  auto answer = github::graphql_query(target->token, request.query, std::move(request.variables));
  // A read that failed (no answer, a refusal, a body that is not JSON) must not show as
  // "no projects": the user would take the panel's empty lists for the truth.
  if (!answer) {
    return unexpected(github::format_github_error("Failed to load project data", std::move(answer).error()));
  }
  // Errors beside data are normal here (an owner that is a user, not an organisation, has no
  // organisation part); errors with no data at all mean nothing was read.
  if (!at(*answer, "/data").is_object()) {
    // Prefers GitHub's own message; the fixed text serves an answer that has neither data nor
    // errors.
    const std::string why = github::check_graphql_errors(*answer).value_or("GitHub's answer holds no data");
    return unexpected(ServiceError("Failed to load project data: " + why));
  }
  IssueProjectData data;
  data.org_projects = github::map_list<github::OrgProject>(
      at(*answer, "/data/organization/projectsV2/nodes"), github::org_project_from_graphql);
  if (with_repository) {
    data.linked_items = github::map_list<github::ProjectItem>(
        at(*answer, "/data/repository/issue/projectItems/nodes"), github::project_item_from_graphql);
    // An empty list alone is not enough to look at the pull request, since an issue may simply be
    // in no project. Only a null issue shows that the number is not an issue: for a pull request
    // 12, `issue` is null and the items come from `pullRequest`.
    if (data.linked_items.empty() && at(*answer, "/data/repository/issue").is_null()) {
      data.linked_items = github::map_list<github::ProjectItem>(
          at(*answer, "/data/repository/pullRequest/projectItems/nodes"),
          github::project_item_from_graphql);
    }
  }
  return data;
}

// Takes two requests for an issue and three for a pull request: the issue's id, the pull request's
// id if there was no issue, then the mutation. Nothing is changed on GitHub until an id is known,
// so a failure in a lookup leaves the project as it was.
Expected<std::string, ServiceError> add_issue_to_project(std::string_view repo_path,
                                                        std::uint64_t issue_number,
                                                        const std::string& project_id) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  github::GraphqlRequest issue_request = issue_id_request(target->owner, target->repo, issue_number);
  auto issue = github::graphql_query(target->token, issue_request.query,
                                     std::move(issue_request.variables));
  if (!issue) return unexpected(github::format_github_error("Failed to query content ID", std::move(issue).error()));
  std::string content_id;
  // Errors in this answer are not reported, because GitHub also sends one when the number is a
  // pull request. Only the lack of an id matters, and it leads to the second lookup.
  if (const Json& id = at(*issue, "/data/repository/issue/id"); id.is_string()) {
    content_id = id.get<std::string>();
  } else {
    github::GraphqlRequest pr_request = pr_id_request(target->owner, target->repo, issue_number);
    auto pr = github::graphql_query(target->token, pr_request.query, std::move(pr_request.variables));
    if (!pr) return unexpected(github::format_github_error("Failed to query PR ID", std::move(pr).error()));
    const Json& pr_id = at(*pr, "/data/repository/pullRequest/id");
    // Neither lookup gave an id, so there is nothing to add and the mutation is not sent.
    if (!pr_id.is_string()) return unexpected(std::string("Could not resolve issue/PR node ID"));
    content_id = pr_id.get<std::string>();
  }
  github::GraphqlRequest add = add_item_request(project_id, content_id);
  auto added = github::graphql_query(target->token, add.query, std::move(add.variables));
  if (!added) {
    return unexpected(github::format_github_error("Failed to add issue to project", std::move(added).error()));
  }
  // Checked before the item id, so that GitHub's reason is returned and not the more general
  // message about a missing item.
  if (auto error = mutation_error(*added)) return unexpected(std::move(*error));
  // Without the item's id the page could neither show the issue in the project nor take it
  // out again: an answer that names none is not an addition it can use.
  const Json& item = at(*added, "/data/addProjectV2ItemById/item/id");
  if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
    return unexpected(ServiceError::parse(
        "Failed to add issue to project: GitHub's answer names no project item"));
  }
  return item.get<std::string>();
}

// Needs only the token: both ids are global node ids, so owner and repository play no part in the
// request.
Expected<void, ServiceError> remove_issue_from_project(std::string_view repo_path,
                                                      const std::string& project_id,
                                                      const std::string& item_id) {
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  github::GraphqlRequest remove = remove_item_request(project_id, item_id);
  auto removed = github::graphql_query(*token, remove.query, std::move(remove.variables));
  if (!removed) {
    return unexpected(github::format_github_error("Failed to remove issue from project", std::move(removed).error()));
  }
  if (auto error = mutation_error(*removed)) return unexpected(std::move(*error));
  // Success means that the request went through and no error was listed; the `deletedItemId` in
  // the answer is not compared with `item_id`.
  return {};
}

Expected<std::vector<github::LinkedPr>, ServiceError> list_linked_prs(std::string_view repo_path,
                                                                     std::uint64_t issue_number) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  github::GraphqlRequest request = linked_prs_request(target->owner, target->repo, issue_number);
  auto answer = github::graphql_query(target->token, request.query, std::move(request.variables));
  if (!answer) {
    return unexpected(github::format_github_error("GraphQL list linked PRs failed", std::move(answer).error()));
  }
  // Stricter than list_issue_project_data: this query has no organisation part that may fail for
  // harmless reasons, so a reported error fails the call and does not pass for an issue without
  // linked pull requests.
  if (auto error = github::check_graphql_errors(*answer)) return unexpected(std::move(*error));
  return github::linked_prs_from_timeline(at(*answer, "/data/repository/issue/timelineItems/nodes"));
}

}  // namespace korvane::projects
