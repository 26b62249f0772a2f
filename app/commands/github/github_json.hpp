#pragma once
// GitHub records as the page reads them: camelCase keys, every key present, an absent
// optional value as null. The answers are plain JSON objects, so the keys reach the page in
// name order.

#include <nlohmann/json.hpp>

#include "core/github/github_records.hpp"

namespace korvane::app::commands {

nlohmann::json to_json(const github::GithubPr& pr);
nlohmann::json to_json(const github::PrReview& review);
nlohmann::json to_json(const github::PrIssueComment& comment);
nlohmann::json to_json(const github::PrReviewComment& comment);
nlohmann::json to_json(const github::LinkedPr& pr);
nlohmann::json to_json(const github::MergeResult& result);

nlohmann::json to_json(github::CiState state);
nlohmann::json to_json(const github::CiCheckRun& run);
nlohmann::json to_json(const github::CiStatus& status);
nlohmann::json to_json(const github::BranchCiSummary& summary);
nlohmann::json to_json(const github::PrsWithCi& list);
nlohmann::json to_json(const github::WorkflowDefinition& workflow);
nlohmann::json to_json(const github::WorkflowRun& run);
nlohmann::json to_json(const github::WorkflowStep& step);
nlohmann::json to_json(const github::WorkflowJob& job);
nlohmann::json to_json(const github::WorkflowRunDetail& run);
nlohmann::json to_json(const github::WorkflowDispatchInput& input);

nlohmann::json to_json(const github::UserRef& user);
nlohmann::json to_json(const github::IssueLabel& label);
nlohmann::json to_json(const github::IssueMilestone& milestone);
nlohmann::json to_json(const github::IssueType& type);
nlohmann::json to_json(const github::SubIssuesSummary& summary);
nlohmann::json to_json(const github::GithubIssue& issue);
// The same records as one JSON array text, for raw_json: long lists are written directly.
std::string issues_json_text(const std::vector<github::GithubIssue>& issues);
nlohmann::json to_json(const github::SubIssueRef& ref);
nlohmann::json to_json(const github::IssueComment& comment);
nlohmann::json to_json(const github::Collaborator& collaborator);
nlohmann::json to_json(const github::OrgProject& project);
nlohmann::json to_json(const github::ProjectItem& item);

template <class T>
nlohmann::json to_json_list(const std::vector<T>& items) {
  nlohmann::json out = nlohmann::json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace korvane::app::commands
