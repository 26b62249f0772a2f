#pragma once
// What a CI badge says: one state from GitHub's check runs of a ref (REST) or from the
// status-check rollup of a commit (GraphQL, check runs and commit statuses mixed), and the
// words that turn GraphQL's check-run values into REST's.
//
// A check that could not even start (startup_failure) counts as failed: a workflow that
// never ran must not show green. Cancelled and neutral checks alone make "neutral"; skipped
// and stale ones count like successes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/github/github_records.hpp"
#include "core/github/graphql_request.hpp"

namespace korvane::ci_status {

using github::BranchCiSummary;
using github::CiCheckRun;
using github::CiState;
using github::CiStatus;
using github::Json;

struct Aggregate {
  CiState state = CiState::Unknown;
  std::uint64_t total_count = 0;
};

// From the answer of the REST check-runs list of one ref: unknown when GitHub counts no
// checks; neutral when it counts some but lists none.
Aggregate aggregate_ci_state_from_json(const Json& answer);

// From a commit's `statusCheckRollup`: check runs of other branches' suites are ignored,
// status contexts always count; without a context list the rollup's own word decides.
CiState aggregate_graphql_contexts(const Json& rollup, std::string_view branch);

// The rollup's own `state` word ("SUCCESS", "FAILURE"/"ERROR", "PENDING"); anything else,
// or none, is unknown.
CiState rollup_state(const Json* state);

// "COMPLETED" → "completed", "IN_PROGRESS" → "in_progress", everything else "queued".
std::string normalize_graphql_status(std::string_view status);
// GitHub's nine conclusion words in lower case; any other text unchanged.
std::string normalize_graphql_conclusion(std::string_view conclusion);

// One element of the REST `check_runs` array; its status is derived from whether it has a
// conclusion.
CiCheckRun check_run_from_rest(const Json& value);

// The whole CI status of a REST check-runs answer: state and count, the listed runs in
// answer order, and the latest completion (or, for a running check, start) time.
CiStatus ci_status_from_check_runs(const Json& answer);

// The one GraphQL request for the rollups of several branches' heads: the document, and its
// variables (owner, name, and one qualified ref name per branch, "b0", "b1", …), so no name
// is ever spliced into the document text.
using github::GraphqlRequest;
GraphqlRequest ci_batch_request(std::string_view owner, std::string_view repo,
                                const std::vector<std::string>& branches);

// The summaries of `branches` in input order from the answer to that request; a branch that
// GitHub does not know, or whose head has no checks, is unknown. A message when the answer
// has no `data.repository`. (GraphQL `errors` are the caller's to check first.)
Expected<std::vector<BranchCiSummary>, ServiceError> ci_batch_from_graphql(
    const Json& answer, const std::vector<std::string>& branches);

}  // namespace korvane::ci_status
