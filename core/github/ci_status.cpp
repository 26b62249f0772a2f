/*
 * Reduces GitHub's check results to one state, and builds and reads the GraphQL batch request. The
 * REST and GraphQL readers classify each check in their own vocabulary, then feed the same small
 * accumulator, which settles precedence once the list has been walked. The batch request and its
 * reader depend on each other: the request gives each branch an alias made from its index, and the
 * reader finds the branch again by that index, so both need the same branch list in the same
 * order.
 */
#include "core/github/ci_status.hpp"

#include <nlohmann/json.hpp>


namespace korvane::ci_status {

using github::read::at;
using github::read::member;
using github::read::opt_str;
using github::read::opt_u64;

namespace {

// Failure is decided before pending, pending before all-neutral.
struct Walk {
  bool failure = false;
  bool pending = false;
  // Starts true and is cleared by a failed, waiting or passed check. Cancelled and neutral checks
  // call none of the three methods, so a walk over only those, or over nothing, ends as neutral.
  bool all_neutral = true;

  void fail() { failure = true; all_neutral = false; }
  void wait() { pending = true; all_neutral = false; }
  void pass() { all_neutral = false; }

  // The result does not depend on the order of the checks: success, running, failure gives
  // failure; success and running gives pending; success and cancelled gives success.
  CiState result() const {
    if (failure) return CiState::Failure;
    if (pending) return CiState::Pending;
    if (all_neutral) return CiState::Neutral;
    return CiState::Success;
  }
};

bool is_failed_conclusion(std::string_view c) {
  return c == "action_required" || c == "timed_out" || c == "failure" || c == "startup_failure";
}

// GraphQL spells the conclusions in upper case. This list and the lower-case one above must name
// the same words, or a branch's state would differ between the batch and the REST fallback.
bool is_failed_graphql_conclusion(std::string_view c) {
  return c == "ACTION_REQUIRED" || c == "TIMED_OUT" || c == "FAILURE" || c == "STARTUP_FAILURE";
}

}  // namespace

Aggregate aggregate_ci_state_from_json(const Json& answer) {
  const auto total = opt_u64(member(answer, "total_count"));
  if (!total || *total == 0) return {CiState::Unknown, 0};
  const Json* runs = member(answer, "check_runs");
  // A total of 3 with an empty list gives neutral with count 3, whereas a total of 0 has already
  // returned unknown.
  if (!runs || !runs->is_array() || runs->empty()) return {CiState::Neutral, *total};
  Walk walk;
  for (const Json& run : *runs) {
    const auto conclusion = opt_str(member(run, "conclusion"));
    // A missing conclusion is what marks a run as unfinished; the run's own status member is not
    // consulted.
    if (!conclusion) {
      walk.wait();
    } else if (is_failed_conclusion(*conclusion)) {
      walk.fail();
    } else if (*conclusion != "cancelled" && *conclusion != "neutral") {
      walk.pass();
    }
  }
  // The count is GitHub's total, not the number of runs walked, so it can be larger than the list
  // the state was taken from.
  return {walk.result(), *total};
}

CiState rollup_state(const Json* state) {
  const auto word = opt_str(state);
  if (!word) return CiState::Unknown;
  if (*word == "SUCCESS") return CiState::Success;
  if (*word == "FAILURE" || *word == "ERROR") return CiState::Failure;
  if (*word == "PENDING") return CiState::Pending;
  return CiState::Unknown;
}

CiState aggregate_graphql_contexts(const Json& rollup, std::string_view branch) {
  const Json* nodes = at(rollup, "contexts/nodes");
  if (!nodes || !nodes->is_array()) return rollup_state(member(rollup, "state"));
  // Tells "nothing here concerns this branch" from "only neutral checks". Without it, a list
  // holding only other branches' suites would leave the walk untouched and come out neutral
  // instead of unknown.
  bool seen = false;
  Walk walk;
  for (const Json& node : *nodes) {
    const auto suite_branch = opt_str(at(node, "checkSuite/branch/name"));
    if (!suite_branch) {
      // A commit status: it has no branch and always counts.
      const auto state = opt_str(member(node, "state"));
      // A check run whose suite names no branch also lands here. The request asks for no state on
      // check runs, so such a node is skipped and does not count as seen.
      if (!state) continue;
      seen = true;
      if (*state == "ERROR" || *state == "FAILURE") {
        walk.fail();
      } else if (*state == "PENDING") {
        walk.wait();
      } else if (*state == "SUCCESS") {
        walk.pass();
      }
      continue;
    }
    // Several branches can point at the same commit, whose rollup then mixes their suites; a
    // failure in another branch's suite must not colour this one.
    if (*suite_branch != branch) continue;
    seen = true;
    // A missing status compares unequal as well, so it counts as pending. The conclusion is read
    // only for completed runs.
    if (opt_str(member(node, "status")) != std::optional<std::string>("COMPLETED")) {
      walk.wait();
      continue;
    }
    const auto conclusion = opt_str(member(node, "conclusion"));
    if (conclusion && is_failed_graphql_conclusion(*conclusion)) {
      walk.fail();
    } else if (!conclusion || (*conclusion != "CANCELLED" && *conclusion != "NEUTRAL")) {
      walk.pass();
    }
  }
  return seen ? walk.result() : CiState::Unknown;
}

std::string normalize_graphql_status(std::string_view status) {
  if (status == "COMPLETED") return "completed";
  if (status == "IN_PROGRESS") return "in_progress";
  return "queued";
}

std::string normalize_graphql_conclusion(std::string_view c) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"SUCCESS", "success"},       {"FAILURE", "failure"},
      {"NEUTRAL", "neutral"},       {"SKIPPED", "skipped"},
      {"CANCELLED", "cancelled"},   {"TIMED_OUT", "timed_out"},
      {"ACTION_REQUIRED", "action_required"},
      {"STARTUP_FAILURE", "startup_failure"},
      {"STALE", "stale"},
  };
  for (const auto& [graphql, rest] : kWords) {
    if (c == graphql) return std::string(rest);
  }
  return std::string(c);
}

CiCheckRun check_run_from_rest(const Json& v) {
  CiCheckRun run;
  run.id = opt_u64(member(v, "id")).value_or(0);
  run.name = opt_str(member(v, "name")).value_or(std::string());
  run.conclusion = opt_str(member(v, "conclusion"));
  run.status = run.conclusion ? "completed" : "in_progress";
  run.html_url = opt_str(member(v, "html_url"));
  run.started_at = opt_str(member(v, "started_at"));
  run.completed_at = opt_str(member(v, "completed_at"));
  return run;
}

CiStatus ci_status_from_check_runs(const Json& answer) {
  CiStatus status;
  const Aggregate aggregate = aggregate_ci_state_from_json(answer);
  status.state = aggregate.state;
  status.total_count = aggregate.total_count;
  if (const Json* runs = member(answer, "check_runs"); runs && runs->is_array()) {
    status.check_runs.reserve(runs->size());
    for (const Json& run : *runs) status.check_runs.push_back(check_run_from_rest(run));
  }
  // ISO-8601 times of one zone compare as bytes; std::string's < is byte-wise, a prefix
  // before the longer text.
  for (const CiCheckRun& run : status.check_runs) {
    // A finished run counts with its completion time, a running one with its start: completed at
    // 10:00 and started at 10:05 gives 10:05. A run with neither time is passed over.
    const auto& when = run.completed_at ? run.completed_at : run.started_at;
    if (when && (!status.updated_at || *status.updated_at < *when)) status.updated_at = when;
  }
  return status;
}

GraphqlRequest ci_batch_request(std::string_view owner, std::string_view repo,
                                const std::vector<std::string>& branches) {
  GraphqlRequest request;
  request.variables = Json::object();
  request.variables["owner"] = std::string(owner);
  request.variables["name"] = std::string(repo);
  std::string params = "$owner: String!, $name: String!";
  std::string fields;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    const std::string index = std::to_string(i);
    params += ", $b" + index + ": String!";
    // The full ref name keeps a tag of the same name from matching. For branches "main" and "dev",
    // b0 is "refs/heads/main" and b1 is "refs/heads/dev", read back under the aliases ref0 and
    // ref1.
    request.variables["b" + index] = "refs/heads/" + branches[i];
    if (i) fields += ' ';
    fields += "ref" + index + ": ref(qualifiedName: $b" + index +
              ") { target { ... on Commit { statusCheckRollup { state contexts(first: 100) { "
              "nodes { ... on CheckRun { conclusion status checkSuite { branch { name } } } "
              "... on StatusContext { state context } } } } } } }";
  }
  request.query = "query(" + params + ") { repository(owner: $owner, name: $name) { " + fields +
                  " } }";
  return request;
}

Expected<std::vector<BranchCiSummary>, ServiceError> ci_batch_from_graphql(
    const Json& answer, const std::vector<std::string>& branches) {
  const Json* repository = at(answer, "data/repository");
  if (!repository || repository->is_null()) {
    return unexpected(std::string("No repository in GraphQL response"));
  }
  std::vector<BranchCiSummary> out;
  out.reserve(branches.size());
  // The index is the only link between answer and branch, so a branch listed twice gets two
  // entries. A missing alias or a null rollup leaves unknown in place rather than dropping the
  // entry, which keeps the output as long as the input.
  for (std::size_t i = 0; i < branches.size(); ++i) {
    CiState state = CiState::Unknown;
    if (const Json* ref = member(*repository, "ref" + std::to_string(i))) {
      if (const Json* rollup = at(*ref, "target/statusCheckRollup"); rollup && !rollup->is_null()) {
        state = aggregate_graphql_contexts(*rollup, branches[i]);
      }
    }
    out.push_back(BranchCiSummary{branches[i], state});
  }
  return out;
}

}  // namespace korvane::ci_status
