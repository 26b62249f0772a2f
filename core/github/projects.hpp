#pragma once
// Where an issue or pull request stands in the projects of the organisation that owns the
// repository, and the pull requests that refer to an issue. GraphQL only; every outside value
// (owner, repository, numbers, ids) travels as a variable. Blocking: call from the blocking
// pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::github {
struct GraphqlRequest;  // core/github/graphql_request.hpp
}  // namespace korvane::github

namespace korvane::projects {

struct IssueProjectData {
  std::vector<github::ProjectItem> linked_items;
  std::vector<github::OrgProject> org_projects;
};

// The organisation's first 20 projects and, unless `issue_number` is 0, the entries of the
// issue (else of the pull request with that number) in them. A refused or unreadable answer
// gives both lists empty, as for an owner without projects; GitHub out of reach is the error
// "Failed to load project data: {error}", so it is not shown as "in no project".
Expected<IssueProjectData, ServiceError> list_issue_project_data(std::string_view repo_path,
                                                                std::uint64_t issue_number);

// Adds the issue (else the pull request) with that number to the project; the new item's id
// (empty when GitHub gave none).
Expected<std::string, ServiceError> add_issue_to_project(std::string_view repo_path,
                                                        std::uint64_t issue_number,
                                                        const std::string& project_id);

// Removes the item from the project; needs only the token.
Expected<void, ServiceError> remove_issue_from_project(std::string_view repo_path,
                                                      const std::string& project_id,
                                                      const std::string& item_id);

// The pull requests of the issue's first 50 cross-references, each once, in timeline order.
Expected<std::vector<github::LinkedPr>, ServiceError> list_linked_prs(std::string_view repo_path,
                                                                     std::uint64_t issue_number);

// The GraphQL requests of these operations, as they are sent.
// The projects, and with an `issue_number` other than 0 the entries of that issue or pull request.
github::GraphqlRequest project_data_request(std::string_view owner, std::string_view name,
                                            std::uint64_t issue_number);
// The node id of the issue, and of the pull request when no issue has that number.
github::GraphqlRequest issue_id_request(std::string_view owner, std::string_view name,
                                        std::uint64_t number);
github::GraphqlRequest pr_id_request(std::string_view owner, std::string_view name,
                                     std::uint64_t number);
github::GraphqlRequest add_item_request(const std::string& project_id, const std::string& content_id);
github::GraphqlRequest remove_item_request(const std::string& project_id, const std::string& item_id);
github::GraphqlRequest linked_prs_request(std::string_view owner, std::string_view name,
                                          std::uint64_t issue_number);

}  // namespace korvane::projects
