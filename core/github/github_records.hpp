#pragma once
// The records in which GitHub's answers reach the page: pull requests and their reviews and
// comments, CI checks and workflow runs, issues, comments, collaborators and organisation
// projects, with the mappings that build them from GitHub's REST and GraphQL JSON.
//
// Mappings never throw and never fail on a shape: a missing or mistyped member takes its
// field's default, and an element mapping gives nothing for an element that lacks a member
// its record cannot do without (the caller drops it and keeps the rest in order). Strings are
// copied as GitHub sent them. The one exception is `issue_from_value_required`, whose
// two messages tell the caller that the answer was no issue at all.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/json_pick.hpp"
#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

using Json = nlohmann::json;

// Reading GitHub's JSON: a missing member, a value of another type and a non-object all
// read as absent.
namespace read {
const Json* member(const Json& v, std::string_view key);
// A slash-separated walk through nested objects ("head/ref").
const Json* at(const Json& v, std::string_view path);
std::optional<std::string> opt_str(const Json* v);
std::optional<bool> opt_bool(const Json* v);
// Integers: a value of another kind (a fraction, a string, negative for the unsigned
// readers) is absent. A count too large for 32 bits reads as the largest it can hold, never
// as its low bits (4294967303 is not 7); a value past 64 bits' range is absent.
std::optional<std::uint64_t> opt_u64(const Json* v);
std::optional<std::uint32_t> opt_u32(const Json* v);
std::optional<std::int64_t> opt_i64(const Json* v);
// The same with a default: "" or 0 when absent.
std::string str(const Json* v);
std::uint64_t u64(const Json* v);
std::uint32_t u32(const Json* v);
std::int64_t i64(const Json* v);
// True only for the JSON value true.
bool only_true(const Json* v);
}  // namespace read

// ---- Users, labels, milestones -------------------------------------------------------------

// An author of a pull request or review: only the login, empty when GitHub sent none.
struct PrAuthor {
  std::string login;
};

// A person with a login and an avatar: pull-request assignees and requested reviewers, issue
// authors and assignees. What is required of the source differs per use (see the mappings).
struct UserRef {
  std::string login;
  std::string avatar_url;
};
using PrAssignee = UserRef;
using IssueAuthor = UserRef;
using IssueAssignee = UserRef;

struct PrLabel {
  std::string name;
  std::string color;
};

struct PrMilestone {
  std::int64_t number = 0;
  std::string title;
};

struct PrAutoMerge {
  std::string merge_method;
  std::string enabled_by;
};

// ---- Pull requests -------------------------------------------------------------------------

struct GithubPr {
  std::uint64_t number = 0;
  std::string title;
  std::optional<std::string> body;
  std::string state = "OPEN";  // "OPEN", "CLOSED", "MERGED" (GraphQL: as GitHub sends it)
  bool is_draft = false;
  std::string head_ref_name;
  std::string base_ref_name;
  PrAuthor author;
  std::string url;
  std::string created_at;
  std::string updated_at;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::uint64_t changed_files = 0;
  std::string review_decision;
  std::vector<PrLabel> labels;
  // The number of comments, at most kMaxCommentEntries; serialised as that many entries of
  // {"totalCount": 1}, which is the shape the page counts.
  std::uint32_t comments = 0;
  std::optional<std::string> merged_at;
  std::optional<std::string> closed_at;
  std::vector<PrAssignee> assignees;
  std::vector<PrAssignee> requested_reviewers;
  std::optional<PrMilestone> milestone;
  // Null while GitHub has not computed it yet.
  std::optional<bool> mergeable;
  std::optional<std::string> mergeable_state;
  std::optional<PrAutoMerge> auto_merge;
};

inline constexpr std::uint32_t kMaxCommentEntries = 200;

struct PrReview {
  std::uint64_t id = 0;
  PrAuthor user;
  std::string state;
  std::optional<std::string> body;
  std::optional<std::string> submitted_at;
  std::string html_url;
};

struct PrIssueComment {
  std::uint64_t id = 0;
  PrAuthor user;
  std::string body;
  std::string created_at;
  std::string updated_at;
  std::string html_url;
};

struct PrReviewComment {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> review_id;
  PrAuthor user;
  std::string body;
  std::string path;
  std::string diff_hunk;
  std::optional<std::uint64_t> line;
  std::optional<std::string> side;
  std::optional<std::uint64_t> in_reply_to_id;
  std::string created_at;
  std::string updated_at;
  std::string html_url;
};

struct LinkedPr {
  std::uint64_t number = 0;
  std::string title;
  std::string state = "open";
  std::string url;
  bool is_draft = false;
};

struct MergeResult {
  std::optional<std::string> sha;
  bool merged = false;
  std::optional<std::string> message;
};

GithubPr pr_from_rest_value(const Json& value);
GithubPr pr_from_graphql(const Json& node);
std::optional<PrReview> review_from_rest(const Json& value);
std::optional<PrReview> review_from_graphql(const Json& node);
std::optional<PrIssueComment> issue_comment_from_rest(const Json& value);
std::optional<PrIssueComment> issue_comment_from_graphql(const Json& node);
std::optional<PrReviewComment> review_comment_from_rest(const Json& value);
MergeResult merge_result_from_value(const Json& value);
// The pull requests that refer to an issue, from its timeline's cross-reference events (each
// event's `source`): one entry per number, the first event's, in timeline order.
std::vector<LinkedPr> linked_prs_from_timeline(const Json& events);

// ---- CI and workflows ----------------------------------------------------------------------

enum class CiState { Success, Failure, Pending, Neutral, Unknown };
// "success", "failure", "pending", "neutral", "unknown".
std::string_view to_string(CiState state);

struct CiCheckRun {
  std::uint64_t id = 0;  // 0 for a job a workflow declares that has no run yet
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  std::optional<std::string> html_url;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
};

struct CiStatus {
  CiState state = CiState::Unknown;
  std::uint64_t total_count = 0;  // GitHub's count; may exceed check_runs
  std::vector<CiCheckRun> check_runs;
  std::optional<std::string> updated_at;
};

struct BranchCiSummary {
  std::string branch;  // as the caller named it
  CiState state = CiState::Unknown;
};

struct WorkflowDefinition {
  std::uint64_t id = 0;
  std::string name;
  std::string path;
  std::string state;
};

struct WorkflowRun {
  std::uint64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  std::string branch;
  std::string commit_sha;
  std::string html_url;
  std::string created_at;
  std::string updated_at;
  std::int64_t run_number = 0;
  std::string event;
  std::optional<std::string> actor;
};

struct WorkflowStep {
  std::string name;
  std::int64_t number = 0;
  std::string status;
  std::optional<std::string> conclusion;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
};

struct WorkflowJob {
  std::uint64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  std::string html_url;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::vector<WorkflowStep> steps;
};

struct WorkflowRunDetail {
  std::uint64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  std::string html_url;
  std::string created_at;
  std::string updated_at;
  std::int64_t run_number = 0;
  std::string event;
  std::optional<std::string> path;
  std::vector<WorkflowJob> jobs;
};

struct WorkflowDispatchInput {
  std::string name;
  std::string description;
  bool required = false;
  std::optional<std::string> default_value;
  std::string input_type = "string";
  std::vector<std::string> options;
};

WorkflowStep parse_workflow_step(const Json& value);

// The answer of the pull-request list with CI: every listed pull request, and the CI state
// of the head branch of each open one.
struct PrsWithCi {
  std::vector<BranchCiSummary> ci_summaries;
  std::vector<GithubPr> prs;
};

// ---- Issues and projects -------------------------------------------------------------------

struct IssueLabel {
  std::string name;
  std::string color;
  std::optional<std::string> description;
};

struct IssueMilestone {
  std::uint64_t number = 0;
  std::string title;
  std::string state;
  std::optional<std::string> due_on;
  std::uint32_t open_issues = 0;
  std::uint32_t closed_issues = 0;
};

struct IssueType {
  std::uint64_t id = 0;
  std::string name;
  std::string color;
};

struct SubIssuesSummary {
  std::uint32_t total = 0;
  std::uint32_t completed = 0;
};

struct GithubIssue {
  std::uint64_t number = 0;
  std::string title;
  std::optional<std::string> body;
  std::string state = "open";
  std::string html_url;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> closed_at;
  IssueAuthor author;
  std::vector<IssueAssignee> assignees;
  std::vector<IssueLabel> labels;
  std::optional<IssueMilestone> milestone;
  std::uint32_t comments = 0;
  std::optional<IssueType> issue_type;
  std::optional<SubIssuesSummary> sub_issues_summary;
};

struct SubIssueRef {
  std::uint64_t number = 0;
  std::string title;
  std::string state;
  std::string html_url;
};
using ParentIssueRef = SubIssueRef;

struct IssueComment {
  std::uint64_t id = 0;
  IssueAuthor user;
  std::string body;
  std::string created_at;
  std::string updated_at;
  std::string html_url;
};

struct Collaborator {
  std::string login;
  std::string avatar_url;
  std::optional<std::string> name;
};

struct OrgProject {
  std::string id;
  std::string title;
  std::string url;
  std::uint64_t number = 0;
};

struct ProjectItem {
  std::string project_title;
  std::string project_url;
  std::string project_id;
  std::string item_id;
  std::optional<std::string> status;
};

// An element of a REST issue list; nothing for a pull request (it has `pull_request`) or an
// element without number, title, state, address, times or author login.
std::optional<GithubIssue> issue_from_value(const Json& value);
// The members `issue_from_value` reads: an issue list page is built with these alone.
std::span<const json_pick::Member> issue_rest_members();
// One issue asked for by number: "Invalid issue response: not an object" or "Missing number
// in issue response"; everything else defaults.
Expected<GithubIssue, ServiceError> issue_from_value_required(const Json& value);
GithubIssue issue_from_graphql(const Json& node);

std::optional<IssueAssignee> issue_assignee_from_value(const Json& value, bool graphql);
std::optional<IssueLabel> issue_label_from_value(const Json& value);
std::optional<IssueMilestone> milestone_from_rest(const Json& value);
std::optional<IssueMilestone> milestone_from_graphql(const Json& node);
// What a GraphQL document asks of a milestone for `milestone_from_graphql`. GitHub's
// Milestone has no issue counts of its own; the totals of its issues by state stand for them.
inline constexpr std::string_view kMilestoneFields =
    "number title state dueOn openIssues: issues(states: OPEN) { totalCount } closedIssues: "
    "issues(states: CLOSED) { totalCount }";
std::optional<IssueType> issue_type_from_value(const Json& value);
std::optional<SubIssueRef> sub_issue_from_value(const Json& value);
std::optional<IssueComment> issue_comment_from_value(const Json& value);
std::optional<Collaborator> collaborator_from_rest(const Json& value);
std::optional<Collaborator> collaborator_from_graphql(const Json& node);
std::optional<OrgProject> org_project_from_graphql(const Json& node);
std::optional<ProjectItem> project_item_from_graphql(const Json& node);

// The mapped elements of `list` in order, those the element mapping gave nothing for left
// out; a value that is not an array is the empty list.
template <class T, class F>
std::vector<T> map_list(const Json& list, F element);

}  // namespace korvane::github

#include <nlohmann/json.hpp>

namespace korvane::github {

template <class T, class F>
std::vector<T> map_list(const Json& list, F element) {
  std::vector<T> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const Json& v : list) {
    if (std::optional<T> mapped = element(v)) out.push_back(std::move(*mapped));
  }
  return out;
}

}  // namespace korvane::github
