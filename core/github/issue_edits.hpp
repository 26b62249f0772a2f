#pragma once
// Writing a repository's GitHub issues and reading their place among other issues: creation,
// edits of the given fields only, the issue type, the organisation's
// issue types, sub-issues and the parent issue.
//
// Blocking (GitHub requests): call from the blocking pool. Failures are the texts the page
// shows: the repository and token messages as they are, a failed request after its context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/github/github_records.hpp"

namespace korvane::issues {

using github::GithubIssue;
using github::IssueType;
using github::ParentIssueRef;
using github::SubIssueRef;

// "Failed to create issue: {}". Labels and assignees are always sent, empty lists too.
Expected<GithubIssue, ServiceError> create_issue(std::string_view repo_path, const std::string& title,
                                                const std::string& body,
                                                const std::vector<std::string>& labels,
                                                const std::vector<std::string>& assignees);

// An edit of only the fields that are set. An empty list removes every label (assignee); an
// empty text clears the body. The milestone is kept unless `milestone` is set, or removed
// when `clear_milestone` is true or `milestone` is 0 (GitHub numbers milestones from 1); a
// set milestone wins over `clear_milestone`.
struct IssueEdit {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> state;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::vector<std::string>> assignees;
  std::optional<std::uint64_t> milestone;
  bool clear_milestone = false;
};
github::Json issue_edit_body(const IssueEdit& edit);

// "Failed to update issue: {}".
Expected<GithubIssue, ServiceError> update_issue(std::string_view repo_path, std::uint64_t number,
                                                const IssueEdit& edit);

// Sets the issue's type by name (nothing: removes it) and answers the issue as read again.
// "Failed to set issue type: {}" with GitHub's answer text when it refuses. When the change
// went through but the issue cannot be read again, the message says the type was set.
Expected<GithubIssue, ServiceError> set_issue_type(std::string_view repo_path, std::uint64_t number,
                                                  const std::optional<std::string>& type_name);

// The issue types of the repository's owner; none for an owner without them (GitHub answers
// 404 for a personal account). Any other refusal: "Failed to list issue types: {}".
Expected<std::vector<IssueType>, ServiceError> list_issue_types(std::string_view repo_path);

// The first 100 sub-issues; none when GitHub does not know the issue (404, 410). Any other
// refusal: "Failed to list sub-issues: {}".
Expected<std::vector<SubIssueRef>, ServiceError> list_sub_issues(std::string_view repo_path,
                                                                std::uint64_t number);

// The parent issue, or nothing for an issue without one (404, 410, or a null answer). Any
// other refusal: "Failed to get parent issue: {}".
Expected<std::optional<ParentIssueRef>, ServiceError> get_parent_issue(std::string_view repo_path,
                                                                      std::uint64_t number);
// A parent from GitHub's answer, every missing field at its default ("open" for the state).
ParentIssueRef parent_issue_from_value(const github::Json& value);

}  // namespace korvane::issues
