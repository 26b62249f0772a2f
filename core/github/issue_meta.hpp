#pragma once
// What the issue views show around one issue and offer in their pickers: the comments of an
// issue, and the repository's labels, open milestones and assignable people. Blocking: call
// from the blocking pool.
//
// Every operation first resolves the repository's GitHub owner and name and the token; their
// messages are the operation's error, and nothing is sent without them.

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

namespace korvane::issue_meta {

// Every page of the issue's comments, in order. One failed page fails the whole list:
// "Failed to list issue comments: {error}".
Expected<std::vector<github::IssueComment>, ServiceError> list_issue_comments_for_issue(
    std::string_view repo_path, std::uint64_t issue_number);

// Posts `body` unchanged as a new comment. "Failed to create comment: {error}".
Expected<void, ServiceError> create_comment_on_issue(std::string_view repo_path,
                                                    std::uint64_t issue_number,
                                                    const std::string& body);

// Every page of the repository's labels. "Failed to list labels: {error}".
Expected<std::vector<github::IssueLabel>, ServiceError> list_repo_labels(
    std::string_view repo_path);

// Every page of the repository's open milestones. "Failed to list milestones: {error}".
Expected<std::vector<github::IssueMilestone>, ServiceError> list_milestones(
    std::string_view repo_path);

// The people who can be assigned: GraphQL page by page, the REST list when anything about
// the GraphQL answers fails or they reach a list's bounds (what GraphQL gave is then
// dropped). A REST list that GitHub refuses with a status (a reader may not list
// collaborators) is the empty list; any other failure of it (no answer, a page of the wrong
// shape, a list past its bounds) is "Failed to list collaborators: {error}", so a fault is
// not shown as a repository without collaborators.
Expected<std::vector<github::Collaborator>, ServiceError> list_collaborators(
    std::string_view repo_path);
// One GraphQL page of collaborators: `cursor` null for the first, else the previous page's
// end cursor.
github::GraphqlRequest collaborators_request(std::string_view owner, std::string_view name,
                                             const github::Json& cursor);

}  // namespace korvane::issue_meta
