// What a CI badge says, from REST check runs and from GraphQL rollups; check runs and
// commit statuses are GitHub's own (published examples, a recorded exchange), their
// outcomes edited per row.

#include "core/github/ci_status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/published_examples.hpp"

namespace korvane::ci_status {
namespace {
namespace ci_status_test {

using nlohmann::json;
using korvane::testing::openapi_example;
using korvane::testing::recorded_response;

// A published check run concluded `conclusion` (null: still running).
json check_run(const json& conclusion, const std::string& name = "build") {
  // The base example follows the conclusion, so the fields left alone below come from a run of the
  // same kind, unfinished or finished.
  json run = openapi_example(conclusion.is_null() ? "check-run-example-of-in-progress-conclusion"
                                                  : "check-run-example-of-completed-conclusion");
  run["conclusion"] = conclusion;
  // Derived from the conclusion so the two cannot disagree: null gives "in_progress", and anything
  // else, even the number 3 used in one row, gives "completed".
  run["status"] = conclusion.is_null() ? "in_progress" : "completed";
  run["name"] = name;
  return run;
}

// One check run per conclusion, in the given order. The count equals the length of the list here,
// so answers where the two disagree have to be written out by hand.
json check_runs_answer(const std::vector<json>& conclusions) {
  // An explicit array, because a default json value is null and an empty `conclusions` would then
  // leave "check_runs" null instead of [].
  json runs = json::array();
  for (const json& c : conclusions) runs.push_back(check_run(c));
  return json{{"total_count", conclusions.size()}, {"check_runs", runs}};
}

TEST(CiRestAggregate, PublishedCheckRunsAnswer) {
  const Aggregate a = aggregate_ci_state_from_json(openapi_example("check-run-paginated"));
  EXPECT_EQ(a.state, CiState::Neutral);  // its only run concluded "neutral"
  EXPECT_EQ(a.total_count, 1u);
}

// The rows fix a ranking: a failure beats a running check, a running check beats a success, and a
// success beats neutral. So {null, "failure"} is Failure, {"success", null, "success"} is Pending,
// and Neutral is left only when nothing but cancelled or neutral runs remain.
TEST(CiRestAggregate, StateOfTheChecksOfARef) {
  struct Row {
    std::string name;
    // Kept as json rather than text so that a row can hold null or a number as well as a word.
    std::vector<json> conclusions;
    CiState want;
  };
  const json running = nullptr;
  // Words that are not recognised count as success, which includes "FAILURE" in capitals. A
  // conclusion that is not text at all is treated like a missing one, so json(3) gives Pending.
  const std::vector<Row> rows = {
      {"success, skipped, cancelled", {"success", "skipped", "cancelled"}, CiState::Success},
      {"only cancelled and neutral", {"cancelled", "neutral"}, CiState::Neutral},
      {"running next to a failure", {running, "failure"}, CiState::Failure},
      {"running among successes", {"success", running, "success"}, CiState::Pending},
      {"stale counts as success", {"stale"}, CiState::Success},
      {"skipped counts as success", {"skipped", "neutral"}, CiState::Success},
      // A workflow that could not even start must not show green.
      {"startup failure", {"startup_failure"}, CiState::Failure},
      {"startup failure among successes", {"success", "startup_failure"}, CiState::Failure},
      {"timed out", {"success", "timed_out"}, CiState::Failure},
      {"action required", {"action_required"}, CiState::Failure},
      {"cancelled never fails", {"cancelled", "cancelled"}, CiState::Neutral},
      {"words are case-sensitive", {"FAILURE"}, CiState::Success},
      {"an unknown word", {"something_new"}, CiState::Success},
      {"a conclusion that is no text", {json(3)}, CiState::Pending},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Aggregate a = aggregate_ci_state_from_json(check_runs_answer(row.conclusions));
    EXPECT_EQ(a.state, row.want);
    // Running and cancelled checks are counted too; the conclusion affects only the state.
    EXPECT_EQ(a.total_count, row.conclusions.size());
  }
}

// The count is looked at before the list. Zero, negative or missing gives Unknown with a count of
// 0, even when the list holds a failed run. A positive count with no usable list gives Neutral,
// because checks exist but nothing is known about them.
TEST(CiRestAggregate, CountsAndMissingLists) {
  struct Row {
    std::string name;
    json answer;
    CiState want;
    // Unsigned, so the row with -1 also shows that a negative count becomes 0 and does not wrap
    // round to a huge number.
    std::uint64_t count;
  };
  const std::vector<Row> rows = {
      {"no checks", json{{"total_count", 0}, {"check_runs", json::array()}}, CiState::Unknown, 0},
      {"count without list", json{{"total_count", 3}}, CiState::Neutral, 3},
      {"count with empty list", json{{"total_count", 3}, {"check_runs", json::array()}}, CiState::Neutral, 3},
      {"list not an array", json{{"total_count", 2}, {"check_runs", "x"}}, CiState::Neutral, 2},
      {"count negative", json{{"total_count", -1}, {"check_runs", json::array({check_run("failure")})}},
       CiState::Unknown, 0},
      {"count missing", json{{"check_runs", json::array({check_run("failure")})}}, CiState::Unknown, 0},
      {"answer no object", json::array(), CiState::Unknown, 0},
      // GitHub's count may exceed the one page read.
      {"count beyond the page", json{{"total_count", 250}, {"check_runs", json::array({check_run("success")})}},
       CiState::Success, 250},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Aggregate a = aggregate_ci_state_from_json(row.answer);
    EXPECT_EQ(a.state, row.want);
    EXPECT_EQ(a.total_count, row.count);
  }
}

TEST(CiRestStatus, RunsUpdateTimeAndDerivedStatus) {
  json completed = openapi_example("check-run-example-of-completed-conclusion");
  // The published run is read unedited here, which ties the expected values to the example's own
  // contents.
  const CiCheckRun run = check_run_from_rest(completed);
  EXPECT_EQ(run.id, 4u);
  EXPECT_EQ(run.name, "mighty_readme");
  EXPECT_EQ(run.status, "completed");
  EXPECT_EQ(run.conclusion, "neutral");
  EXPECT_EQ(run.html_url, "https://github.com/github/hello-world/runs/4");
  EXPECT_EQ(run.completed_at, "2018-05-04T01:14:52Z");

  // The status key is not read: no conclusion means still running.
  json queued = completed;
  queued["status"] = "queued";
  queued["conclusion"] = nullptr;
  EXPECT_EQ(check_run_from_rest(queued).status, "in_progress");
  // An object with nearly every key missing must still convert, and a negative id becomes 0
  // instead of wrapping in the unsigned field.
  EXPECT_EQ(check_run_from_rest(json{{"id", -4}}).id, 0u);

  // Four runs that differ in their times: a and b completed at 09:00 and 10:00, c started at 11:00
  // and is still running, d has no times. The expected update time is 11:00, so the start of an
  // unfinished run has to count, not just completion times.
  json a = check_run("success", "a");
  a["started_at"] = "2026-03-01T08:00:00Z";
  a["completed_at"] = "2026-03-01T09:00:00Z";
  json b = check_run("failure", "b");
  b["started_at"] = "2026-03-01T08:30:00Z";
  b["completed_at"] = "2026-03-01T10:00:00Z";
  json c = check_run(nullptr, "c");
  c["started_at"] = "2026-03-01T11:00:00Z";
  c["completed_at"] = nullptr;
  json d = check_run(nullptr, "d");
  // A time can be absent in two ways: c carries a null "completed_at", while d lacks the keys
  // altogether. Neither may disturb the search for the latest time.
  d.erase("started_at");
  d.erase("completed_at");
  const CiStatus status =
      ci_status_from_check_runs(json{{"total_count", 4}, {"check_runs", json::array({a, b, c, d})}});
  // The failure of b outranks the two runs still in progress, as in the plain aggregate.
  EXPECT_EQ(status.state, CiState::Failure);
  EXPECT_EQ(status.total_count, 4u);
  // An assertion that ends the test, since the lines below index into the list. Finding c at index
  // 2 shows that the input order is kept.
  ASSERT_EQ(status.check_runs.size(), 4u);
  EXPECT_EQ(status.check_runs[2].name, "c");
  EXPECT_EQ(status.check_runs[2].status, "in_progress");
  EXPECT_EQ(status.updated_at, "2026-03-01T11:00:00Z");

  const CiStatus none = ci_status_from_check_runs(json{{"total_count", 0}, {"check_runs", json::array()}});
  EXPECT_EQ(none.state, CiState::Unknown);
  EXPECT_TRUE(none.check_runs.empty());
  EXPECT_FALSE(none.updated_at);
}

// GraphQL nodes in the shapes the rollup query asks for.
json graphql_check(const std::string& branch, const json& status, const json& conclusion) {
  json node{{"checkSuite", {{"branch", {{"name", branch}}}}}};
  // A null status leaves the key out, whereas a null conclusion is stored as null. The rows for a
  // missing status and for a missing conclusion depend on this difference.
  if (!status.is_null()) node["status"] = status;
  node["conclusion"] = conclusion;
  return node;
}
// A commit status has no check suite and so no branch to compare. It counts whichever branch is
// asked for.
json graphql_status(const json& state, const std::string& context = "ci/x") {
  return json{{"state", state}, {"context", context}};
}
// The rollup's own state stays "SUCCESS" unless given, so a row that expects anything else proves
// that the nodes decided. Even `rollup({})` must give Unknown: once contexts are present, that
// word is not used.
json rollup(const std::vector<json>& nodes, const json& state = "SUCCESS") {
  return json{{"state", state}, {"contexts", {{"nodes", nodes}}}};
}

// Checks of other branches are dropped first, then the rest are ranked as for REST. Without
// contexts the rollup's own state decides, and there "EXPECTED" means Unknown, while as a single
// status node it means Neutral.
TEST(CiGraphqlAggregate, ChecksOfTheBranchAndStatuses) {
  struct Row {
    std::string name;
    json rollup;
    CiState want;
  };
  // Used both in the nodes and in the call under test, so a check belongs to the branch asked for
  // unless its row spells another name.
  const std::string main = "main";
  // Here the status decides whether a check is still running, unlike REST, where only the
  // conclusion is read. A "SUCCESS" conclusion without a status is Pending, and "COMPLETED" with a
  // null conclusion is Success.
  const std::vector<Row> rows = {
      {"only another branch's checks", rollup({graphql_check("other", "COMPLETED", "FAILURE")}),
       CiState::Unknown},
      {"another branch's checks and a successful status",
       rollup({graphql_check("other", "COMPLETED", "FAILURE"), graphql_status("SUCCESS")}),
       CiState::Success},
      {"a single expected status", rollup({graphql_status("EXPECTED")}), CiState::Neutral},
      {"in progress next to a failure",
       rollup({graphql_check(main, "IN_PROGRESS", nullptr), graphql_check(main, "COMPLETED", "FAILURE")}),
       CiState::Failure},
      {"in progress next to a success",
       rollup({graphql_check(main, "IN_PROGRESS", nullptr), graphql_check(main, "COMPLETED", "SUCCESS")}),
       CiState::Pending},
      {"no status member", rollup({graphql_check(main, nullptr, "SUCCESS")}), CiState::Pending},
      {"startup failure", rollup({graphql_check(main, "COMPLETED", "STARTUP_FAILURE")}), CiState::Failure},
      {"stale counts as success", rollup({graphql_check(main, "COMPLETED", "STALE")}), CiState::Success},
      {"skipped and cancelled", rollup({graphql_check(main, "COMPLETED", "SKIPPED"),
                                        graphql_check(main, "COMPLETED", "CANCELLED")}),
       CiState::Success},
      {"cancelled and neutral", rollup({graphql_check(main, "COMPLETED", "CANCELLED"),
                                        graphql_check(main, "COMPLETED", "NEUTRAL")}),
       CiState::Neutral},
      {"completed without conclusion", rollup({graphql_check(main, "COMPLETED", nullptr)}), CiState::Success},
      {"timed out", rollup({graphql_check(main, "COMPLETED", "TIMED_OUT")}), CiState::Failure},
      {"error status", rollup({graphql_status("ERROR"), graphql_check(main, "COMPLETED", "SUCCESS")}),
       CiState::Failure},
      {"pending status", rollup({graphql_status("PENDING")}), CiState::Pending},
      {"a status without state is ignored", rollup({json{{"context", "x"}}}), CiState::Unknown},
      // A check run whose suite has no branch has no state either.
      {"suite without branch", rollup({json{{"checkSuite", {{"branch", nullptr}}}, {"conclusion", "FAILURE"}, {"status", "COMPLETED"}}}),
       CiState::Unknown},
      {"branch compared byte for byte", rollup({graphql_check("Main", "COMPLETED", "FAILURE")}), CiState::Unknown},
      {"empty contexts", rollup({}), CiState::Unknown},
      {"no contexts: the rollup's word, error", json{{"state", "ERROR"}}, CiState::Failure},
      {"no contexts: the rollup's word, expected", json{{"state", "EXPECTED"}}, CiState::Unknown},
      {"no contexts: success", json{{"state", "SUCCESS"}}, CiState::Success},
      {"no contexts: pending", json{{"state", "PENDING"}}, CiState::Pending},
      {"null rollup", json(nullptr), CiState::Unknown},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(aggregate_graphql_contexts(row.rollup, main), row.want);
  }
}

// GitHub combined the recorded statuses of one commit (one failed, one succeeded) into
// "failure"; the same statuses as GraphQL status contexts must say the same.
TEST(CiGraphqlAggregate, RecordedCommitStatusesAgreeWithGithubsCombinedState) {
  const json& combined = recorded_response(
      "create-status", "get",
      "/repos/octokit-fixture-org/create-status/commits/0000000000000000000000000000000000000001/status");
  // Must come before the lookups below: `combined` is const, and operator[] on a const json object
  // requires the key to exist.
  ASSERT_TRUE(combined.contains("statuses"));
  std::vector<json> nodes;
  for (const json& s : combined["statuses"]) {
    std::string state = s["state"];
    // REST writes states in lower case and GraphQL in capitals, so "failure" becomes "FAILURE".
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& ch : state) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    nodes.push_back(graphql_status(state, s["context"]));
  }
  // Checks the premise: if the recording did not say "failure", agreeing with it would prove
  // nothing.
  EXPECT_EQ(combined["state"], "failure");
  EXPECT_EQ(aggregate_graphql_contexts(rollup(nodes), "main"), CiState::Failure);

  const json& published = openapi_example("combined-commit-status");
  // A failed status left over from the recording would turn the second result into Failure.
  nodes.clear();
  // Only the contexts are taken from the example; each state is set here. The list must not be
  // empty, or the result would be Unknown.
  for (const json& s : published["statuses"]) nodes.push_back(graphql_status("SUCCESS", s["context"]));
  EXPECT_EQ(published["state"], "success");
  EXPECT_EQ(aggregate_graphql_contexts(rollup(nodes), "main"), CiState::Success);
}

TEST(CiGraphqlWords, StatusAndConclusion) {
  // Every waiting word, and the empty one, collapses to "queued"; only "COMPLETED" and
  // "IN_PROGRESS" keep a meaning of their own.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"COMPLETED", "completed"}, {"IN_PROGRESS", "in_progress"}, {"QUEUED", "queued"},
           {"WAITING", "queued"}, {"PENDING", "queued"}, {"REQUESTED", "queued"}, {"", "queued"}}) {
    EXPECT_EQ(normalize_graphql_status(in), out) << in;
  }
  // Known words are matched exactly rather than lowercased in general, so "Success" and "NEW_WORD"
  // come back unchanged.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"SUCCESS", "success"}, {"FAILURE", "failure"}, {"NEUTRAL", "neutral"},
           {"SKIPPED", "skipped"}, {"CANCELLED", "cancelled"}, {"TIMED_OUT", "timed_out"},
           {"ACTION_REQUIRED", "action_required"}, {"STARTUP_FAILURE", "startup_failure"},
           {"STALE", "stale"}, {"Success", "Success"}, {"", ""}, {"NEW_WORD", "NEW_WORD"}}) {
    EXPECT_EQ(normalize_graphql_conclusion(in), out) << in;
  }
}

// Each branch is tied to its position: index i gives the alias ref<i> and the variable $b<i>, and
// the answer is read back through the same index.
TEST(CiBatchRequest, NamesTravelAsVariablesAndAnswersKeepInputOrder) {
  // "main" is listed twice on purpose of order: both entries get their own alias and may receive
  // different answers, so results cannot be keyed by name.
  const std::vector<std::string> branches = {"main", "feat/\"quoted\" \\ ) { x }", "main"};
  const GraphqlRequest request = ci_batch_request("evil\"owner", "re\\po", branches);
  // No name reaches the document: a quote or backslash cannot end a string there.
  EXPECT_EQ(request.query.find("evil"), std::string::npos);
  EXPECT_EQ(request.query.find("re\\po"), std::string::npos);
  EXPECT_EQ(request.query.find("quoted"), std::string::npos);
  EXPECT_EQ(request.variables["owner"], "evil\"owner");
  EXPECT_EQ(request.variables["name"], "re\\po");
  // The prefix is added to the name, but its quotes and backslash stay as they are; escaping
  // happens when the variables are serialised as JSON.
  EXPECT_EQ(request.variables["b1"], "refs/heads/feat/\"quoted\" \\ ) { x }");
  EXPECT_NE(request.query.find("ref2: ref(qualifiedName: $b2)"), std::string::npos);
  EXPECT_NE(request.query.find("$b2: String!"), std::string::npos);

  // Three shapes of answer: a rollup with a check, a null ref, and a ref without a rollup. In ref0
  // the rollup says "SUCCESS" but its check for main failed, so Failure is expected.
  const json answer = json::parse(R"({"data": {"repository": {
      "ref0": {"target": {"statusCheckRollup": {"state": "SUCCESS", "contexts": {"nodes": [
          {"conclusion": "FAILURE", "status": "COMPLETED", "checkSuite": {"branch": {"name": "main"}}}]}}}},
      "ref1": null,
      "ref2": {"target": {"statusCheckRollup": null}}}}})");
  const auto summaries = ci_batch_from_graphql(answer, branches);
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->size(), 3u);
  EXPECT_EQ((*summaries)[0].branch, "main");
  EXPECT_EQ((*summaries)[0].state, CiState::Failure);
  EXPECT_EQ((*summaries)[1].branch, branches[1]);
  // A null ref costs only its own branch: the entry stays in place as Unknown, and the following
  // ones do not shift.
  EXPECT_EQ((*summaries)[1].state, CiState::Unknown);
  EXPECT_EQ((*summaries)[2].state, CiState::Unknown);

  // Without a repository object the whole batch fails, instead of reporting every branch as
  // Unknown. The same holds when "data" is missing, even though the error list is empty.
  EXPECT_FALSE(ci_batch_from_graphql(json{{"data", {{"repository", nullptr}}}}, branches));
  EXPECT_FALSE(ci_batch_from_graphql(json{{"errors", json::array()}}, branches));
}

}  // namespace ci_status_test
}  // namespace
}  // namespace korvane::ci_status
