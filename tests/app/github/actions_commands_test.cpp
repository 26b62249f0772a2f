// The Actions commands against a loopback GitHub answering with GitHub's published examples:
// which requests go out (paths, queries, bodies, conditional reads), how the runs of a
// branch and of its own commits merge and sort, the planned jobs a workflow file adds, the
// job log's redirect to another origin, dispatch, re-run and cancel.

#include "app/commands/github/actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace actions_commands_test {

using nlohmann::json;
using korvane::testing::CommandAnswer;
using korvane::testing::CommandClient;
using korvane::testing::github_example;
using korvane::testing::GithubStandin;
using korvane::testing::HttpStub;
using korvane::testing::RecordedRequest;
using korvane::testing::Response;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;

constexpr const char* kToken = "ghp_actions_test_token";
const std::string kRepo = "/repos/octocat/Hello-World";

using korvane::testing::json_response;

// A run as GitHub sends it, with the fields a test cares about changed.
json run(std::uint64_t id, const std::string& sha, const std::string& created,
         const std::string& branch = "feature/x") {
  // Starting from a full example keeps the fields the commands read, such as actor and path,
  // present in runs that tests build by hand.
  json r = github_example("workflow-run");
  r["id"] = id;
  r["head_sha"] = sha;
  r["head_branch"] = branch;
  // A completed run gets no planned jobs, so tests that need them must set another status on the
  // returned object.
  r["status"] = "completed";
  // An empty time removes the field altogether, which lets a test show how a run without a
  // creation time is mapped and sorted.
  if (created.empty()) {
    r.erase("created_at");
  } else {
    r["created_at"] = created;
  }
  return r;
}

json runs_answer(const std::vector<json>& runs) {
  return json{{"total_count", runs.size()}, {"workflow_runs", runs}};
}

// Keeps the order of the list, so comparing ids checks sorting and duplicates as well as
// membership.
std::vector<std::uint64_t> ids(const json& list) {
  std::vector<std::uint64_t> out;
  for (const auto& r : list) out.push_back(r["id"].get<std::uint64_t>());
  return out;
}

class ActionsCommands : public ::testing::Test {
 protected:
  // Leaves main checked out with feature/x one commit ahead of it. That single commit is what
  // makes a run count as the branch's own.
  ActionsCommands() {
    repo_.git({"remote", "add", "origin", "https://github.com/octocat/Hello-World.git"});
    repo_.commit("README", "base\n");
    repo_.branch("feature/x").checkout("feature/x");
    repo_.commit("a", "1\n");
    // Must be read before going back to main: after that checkout head() would name the base
    // commit, which both branches share.
    own_ = repo_.head();
    repo_.checkout("main");
  }

  // Takes the payload by value because it adds repoPath, overwriting one the caller set. A test
  // that needs another repository has to use client_ directly.
  CommandAnswer call(const std::string& command, json payload = json::object()) {
    payload["repoPath"] = repo_.dir();
    return client_.call(command, payload);
  }

  // Compares the path without its query, so the filtered and the repository-wide run lists come
  // back together, in the order they were recorded.
  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : gh_.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // The run lists: the repository-wide one by its query, the filtered one otherwise.
  void serve_runs(json branch_runs, json latest_runs, int latest_status = 200) {
    // Both lists share one path, so a single handler must tell them apart by query. It captures by
    // copy because it is called after serve_runs has returned and its parameters are gone.
    gh_.stub().on("GET", kRepo + "/actions/runs", [=](const RecordedRequest& r) {
      // The match is on the whole query: another page size or an added filter would get the
      // branch's runs instead. Only this list can be made to fail through latest_status.
      if (r.query == "per_page=100") return json_response(runs_answer(latest_runs), latest_status);
      return json_response(runs_answer(branch_runs));
    });
  }

  GithubStandin gh_;
  // Held by the fixture for the whole test; a test that wants no token shadows it with a ScopedEnv
  // of its own.
  ScopedEnv token_{"GITHUB_TOKEN", kToken};
  TempRepo repo_;
  // Hash of the commit that feature/x has and main lacks. Runs with this head_sha are merged in
  // even when their head_branch is something else.
  std::string own_;
  CommandClient client_{[](Registry& r, RepoPool&) { commands::register_actions_commands(r); }};
};

TEST_F(ActionsCommands, BranchRunsTakeInTheRunsOfItsOwnCommitsNewestFirst) {
  // The branch's list is deliberately out of order and run 2 has no creation time, so the expected
  // order can only come from sorting.
  serve_runs({run(1, "aaa", "2026-01-02T00:00:00Z"), run(2, "bbb", ""), run(3, "ccc", "2026-01-05T00:00:00Z")},
             {run(3, own_, "2026-01-09T00:00:00Z", "pr-merge"),    // already listed: not twice
              run(4, own_, "2026-01-02T00:00:00Z", "refs/pull/7"),  // same time as 1: after it
              run(5, "ddd", "2026-01-08T00:00:00Z", "other"),       // not the branch's commit
              run(6, own_, "2026-01-07T00:00:00Z", "tag")});
  const CommandAnswer a = call("get_workflow_runs", json{{"branch", "feature/x"}, {"actor", "a&b+c"}});
  ASSERT_TRUE(a.ok) << a;
  // Runs 4 and 6 join through own_, 5 is dropped and 3 is kept once. By time that gives 6 (7
  // January), 3 (5 January), then 1 and 4, tied on 2 January and left in merge order, and last run
  // 2, which has no time.
  EXPECT_EQ(ids(a.value), (std::vector<std::uint64_t>{6, 3, 1, 4, 2}));
  EXPECT_EQ(a.value[1]["actor"], "octocat");
  // Run 3 is in both lists with different commits and times. Seeing "ccc" shows that the copy from
  // the branch's list wins, which is also why it sorts by 5 January and not by 9 January.
  EXPECT_EQ(a.value[1]["commitSha"], "ccc");
  EXPECT_EQ(a.value[4]["createdAt"], "");
  const auto lists = requests_to(kRepo + "/actions/runs");
  // Indexing is possible because this command sends the filtered request first. Run details read
  // their two lists at once and need an order-free check.
  ASSERT_EQ(lists.size(), 2u);
  // The slash, ampersand and plus must be percent-encoded: a bare "&" would end the actor value
  // and start another parameter, and a bare "+" is often read as a space.
  EXPECT_EQ(lists[0].query, "per_page=30&branch=feature%2Fx&actor=a%26b%2Bc");
  EXPECT_EQ(lists[1].query, "per_page=100");

  // The repository-wide list failing still gives the branch's runs, sorted.
  serve_runs({run(1, "aaa", "2026-01-02T00:00:00Z"), run(3, "ccc", "2026-01-05T00:00:00Z")}, {}, 500);
  const CommandAnswer sorted = call("get_workflow_runs", json{{"branch", "feature/x"}});
  ASSERT_TRUE(sorted.ok) << sorted;
  // The runs were served as 1, 3, so the reversed order shows that sorting still happens when
  // there is nothing to merge.
  EXPECT_EQ(ids(sorted.value), (std::vector<std::uint64_t>{3, 1}));
}

TEST_F(ActionsCommands, RunListsWithoutOwnCommitsKeepGithubsOrder) {
  // The older run comes first here, so an answer that stays 1, 2 was not sorted. Run 9 is on the
  // branch's own commit and would show up if the repository-wide list were merged in.
  serve_runs({run(1, "aaa", "2026-01-01T00:00:00Z"), run(2, "bbb", "2026-01-05T00:00:00Z")},
             {run(9, own_, "2026-01-09T00:00:00Z")});
  struct Case {
    const char* what;
    json args;
    std::string query;
  };
  // In each case no own commits can be found: no branch is given, git has no such branch, or the
  // name must not reach git as an option. The branch filter still goes to GitHub as asked, with
  // the space sent as %20 and "=" as %3D.
  const std::vector<Case> cases = {
      {"no branch", json{{"status", "in_progress"}, {"actor", "octo cat"}},
       "per_page=30&status=in_progress&actor=octo%20cat"},
      {"a branch git does not know", json{{"branch", "gone"}}, "per_page=30&branch=gone"},
      {"a branch that looks like an option", json{{"branch", "--output=x"}}, "per_page=30&branch=--output%3Dx"},
  };
  for (const auto& c : cases) {
    // Forgets the previous case's requests so that the count below is for this case alone; the run
    // lists registered above stay in place.
    gh_.stub().clear();
    const CommandAnswer a = call("get_workflow_runs", c.args);
    ASSERT_TRUE(a.ok) << c.what << ": " << a;
    EXPECT_EQ(ids(a.value), (std::vector<std::uint64_t>{1, 2})) << c.what;
    const auto lists = requests_to(kRepo + "/actions/runs");
    // One request means the repository-wide list is not even read when there are no own commits to
    // look for in it.
    ASSERT_EQ(lists.size(), 1u) << c.what;
    EXPECT_EQ(lists[0].query, c.query) << c.what;
  }
  // Some git commands take --output=x as an order to write a file named x. Its absence shows that
  // the branch name was not taken for that option.
  EXPECT_FALSE(std::filesystem::exists(repo_.path() / "x"));
}

TEST_F(ActionsCommands, RunDetailsOfABranchCarryJobsAndPlannedJobs) {
  // One job has no name and the other has one, which covers both ways of naming a planned job: by
  // its key, or by its name field.
  repo_.write(".github/workflows/build.yml", "jobs:\n  build:\n    runs-on: x\n  deploy:\n    name: Deploy\n");
  std::vector<json> branch_runs;
  for (std::uint64_t id = 1; id <= 12; ++id) {
    // The day is padded to two digits so that the times are valid and sort the same as text and as
    // dates; a higher id is a later run.
    branch_runs.push_back(run(id, "sha" + std::to_string(id), "2026-01-" + std::string(id < 10 ? "0" : "") +
                                                              std::to_string(id) + "T00:00:00Z"));
  }
  branch_runs[11]["status"] = "in_progress";  // the newest: its file's jobs are planned
  // Served only in the repository-wide list, so it joins through its commit. Its February time
  // makes it the newest run of all.
  json own_run = run(40, own_, "2026-02-01T00:00:00Z");
  own_run["status"] = "queued";
  serve_runs(branch_runs, {own_run});
  // All twelve runs get a jobs answer, so the missing request for run 3 checked at the end is due
  // to the command's limit and not to a missing answer.
  for (std::uint64_t id = 1; id <= 12; ++id) {
    gh_.stub().on("GET", kRepo + "/actions/runs/" + std::to_string(id) + "/jobs",
                  json_response(github_example("job-paginated")));
  }
  gh_.stub().on("GET", kRepo + "/actions/runs/40/jobs", json_response(json{{"message", "boom"}}, 500));

  const CommandAnswer a = call("get_workflow_run_details", json{{"branch", "feature/x"}});
  ASSERT_TRUE(a.ok) << a;
  // Thirteen runs are merged, sorted and cut to ten: run 40, then 12 down to 4. Runs 3, 2 and 1
  // fall off, though GitHub listed them.
  EXPECT_EQ(ids(a.value), (std::vector<std::uint64_t>{40, 12, 11, 10, 9, 8, 7, 6, 5, 4}));
  // The run whose jobs failed shows only what its file declares.
  ASSERT_EQ(a.value[0]["jobs"].size(), 2u);
  // A failed jobs request does not fail the command. The run is queued, so both jobs declared in
  // its file are still planned.
  EXPECT_EQ(a.value[0]["jobs"][0]["status"], "planned");
  EXPECT_EQ(a.value[0]["jobs"][0]["name"], "build");
  // The in-progress run: the real "build" job in place, "Deploy" planned after it.
  const json& jobs = a.value[1]["jobs"];
  // GitHub's job is matched to the declared one by name, so "build" is not planned a second time.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]["id"], 399444496u);
  EXPECT_EQ(jobs[0]["steps"].size(), 10u);
  // A planned job has the same fields as a real one, with id 0 and null where nothing has happened
  // yet, so several planned jobs can share that id.
  EXPECT_EQ(jobs[1], json::parse(R"({"id":0,"name":"Deploy","status":"planned","conclusion":null,
      "htmlUrl":"","startedAt":null,"completedAt":null,"steps":[]})"));
  // A completed run gets nothing planned.
  EXPECT_EQ(a.value[2]["jobs"].size(), 1u);
  // Both lists are read at once: in either order.
  std::multiset<std::string> queries;
  // A multiset ignores arrival order but still counts repeats, so a list requested twice would
  // fail the comparison.
  for (const auto& r : requests_to(kRepo + "/actions/runs")) queries.insert(r.query);
  EXPECT_EQ(queries, (std::multiset<std::string>{"branch=feature%2Fx&per_page=15", "per_page=100"}));
  // Jobs are fetched after the cut to ten, which saves a request for each run that is not shown.
  EXPECT_TRUE(requests_to(kRepo + "/actions/runs/3/jobs").empty());
}

TEST_F(ActionsCommands, RunDetailReadsRunThenJobsAndRefusesWorkflowPathsOutsideTheTree) {
  repo_.write(".github/workflows/build.yml", "jobs:\n  build:\n  lint:\n");
  json detail = github_example("workflow-run");
  // Planned jobs are added only to an unfinished run, and they are how this test sees whether the
  // workflow file was read.
  detail["status"] = "in_progress";
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  // GitHub reports "build", so "lint" can only come from the file. The first path works once its
  // "@main" suffix is dropped. The other two lead to the same existing file, one by leaving the
  // tree and coming back, one as an absolute path, so they are refused for their form and not
  // because the file is missing.
  const std::vector<Case> cases = {
      {".github/workflows/build.yml@main", {"build", "lint"}},
      {"../" + repo_.path().filename().string() + "/.github/workflows/build.yml", {"build"}},
      {repo_.dir() + "/.github/workflows/build.yml", {"build"}},
  };
  gh_.stub().on("GET", kRepo + "/actions/runs/30433642/jobs", json_response(github_example("job-paginated")));
  for (const auto& c : cases) {
    detail["path"] = c.path;
    gh_.stub().on("GET", kRepo + "/actions/runs/30433642", json_response(detail));
    const CommandAnswer a = call("get_workflow_run_detail", json{{"runId", 30433642}});
    ASSERT_TRUE(a.ok) << a;
    std::vector<std::string> names;
    for (const auto& j : a.value["jobs"]) names.push_back(j["name"]);
    EXPECT_EQ(names, c.names) << c.path;
    // The path is answered just as GitHub sent it, with its "@" suffix and even when the file was
    // not read.
    EXPECT_EQ(a.value["path"], c.path);
    EXPECT_EQ(a.value["runNumber"], 562);
  }

  gh_.stub().clear();
  const CommandAnswer missing = call("get_workflow_run_detail", json{{"runId", 77}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message(), "Failed to fetch workflow run: HTTP 404: Not Found");
  // The jobs are requested only after the run itself was read, so a missing run costs one request.
  EXPECT_TRUE(requests_to(kRepo + "/actions/runs/77/jobs").empty());
}

TEST_F(ActionsCommands, PollingAnUnchangedRunIsAnsweredFromTheCache) {
  json detail = github_example("workflow-run");
  detail["status"] = "completed";
  // The run and its jobs get different tags, so sending one resource's tag for the other would
  // show.
  gh_.on_conditional_get(kRepo + "/actions/runs/30433642", detail, "\"run-etag\"");
  gh_.on_conditional_get(kRepo + "/actions/runs/30433642/jobs", github_example("job-paginated"), "\"jobs-etag\"");
  const CommandAnswer first = call("get_workflow_run_detail", json{{"runId", 30433642}});
  const CommandAnswer again = call("get_workflow_run_detail", json{{"runId", 30433642}});
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(again, first);
  const auto reads = gh_.requests();
  // Polling still asks GitHub each time: reads 0 and 1 are the first call's run and jobs, reads 2
  // and 3 the second call's.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_FALSE(reads[0].header("If-None-Match"));
  // The double quotes are part of an ETag in HTTP and have to be sent back with it.
  EXPECT_EQ(reads[2].header("If-None-Match"), "\"run-etag\"");
  EXPECT_EQ(reads[3].header("If-None-Match"), "\"jobs-etag\"");
}

TEST_F(ActionsCommands, JobStepsFallBackToTheAskedId) {
  gh_.stub().on("GET", kRepo + "/actions/jobs/399444496", json_response(github_example("job")));
  json bare = github_example("job");
  // Without these two fields the answer must take its id from the jobId that was asked for, and
  // give an empty list of steps instead of null.
  bare.erase("id");
  bare.erase("steps");
  gh_.stub().on("GET", kRepo + "/actions/jobs/5", json_response(bare));

  const CommandAnswer full = call("get_job_steps", json{{"jobId", 399444496}});
  ASSERT_TRUE(full.ok) << full;
  EXPECT_EQ(full.value["conclusion"], "success");
  EXPECT_EQ(full.value["steps"][0]["name"], "Set up job");
  const CommandAnswer partial = call("get_job_steps", json{{"jobId", 5}});
  ASSERT_TRUE(partial.ok) << partial;
  EXPECT_EQ(partial.value["id"], 5);
  EXPECT_EQ(partial.value["steps"], json::array());
  const CommandAnswer gone = call("get_job_steps", json{{"jobId", 6}});
  EXPECT_EQ(gone.message(), "Failed to fetch job: HTTP 404: Not Found");
}

TEST_F(ActionsCommands, JobLogFollowsTheRedirectWithoutTheToken) {
  // A second server on its own port is another origin, which is what decides whether the
  // Authorization header may follow the redirect.
  HttpStub storage;
  storage.on("GET", "/logs/1", Response{200, {{"Content-Type", "text/plain"}}, "2026-01-01 step one\n"});
  storage.on("GET", "/logs/2", Response{200, {{"Content-Type", "text/plain"}}, ""});
  for (int id : {1, 2}) {
    const std::string n = std::to_string(id);
    // The signature in the Location query is what the storage host would check, so it has to
    // arrive there unchanged.
    gh_.stub().on("GET", kRepo + "/actions/jobs/" + n + "/logs",
                  Response{302, {{"Location", storage.base_url() + "/logs/" + n + "?sig=abc"}}, ""});
  }
  const CommandAnswer log = call("get_workflow_job_logs", json{{"jobId", 1}});
  ASSERT_TRUE(log.ok) << log;
  EXPECT_EQ(log.value, "2026-01-01 step one\n");
  const CommandAnswer empty = call("get_workflow_job_logs", json{{"jobId", 2}});
  EXPECT_EQ(empty.value, "");

  // The first request does carry the token, so its absence at the storage host means it was
  // dropped on the redirect.
  EXPECT_EQ(requests_to(kRepo + "/actions/jobs/1/logs").at(0).header("Authorization"),
            std::string("Bearer ") + kToken);
  const auto fetched = storage.requests();
  ASSERT_EQ(fetched.size(), 2u);
  for (const auto& r : fetched) {
    EXPECT_FALSE(r.header("Authorization")) << r.target;
    EXPECT_EQ(r.query, "sig=abc");
  }

  const CommandAnswer missing = call("get_workflow_job_logs", json{{"jobId", 3}});
  EXPECT_EQ(missing.message(), "Failed to fetch job logs: HTTP 404: Not Found");
}

TEST_F(ActionsCommands, ListsWorkflows) {
  gh_.stub().on("GET", kRepo + "/actions/workflows", json_response(github_example("workflow-paginated")));
  const CommandAnswer a = call("list_workflows");
  ASSERT_TRUE(a.ok) << a;
  ASSERT_EQ(a.value.size(), 2u);
  // The whole object is compared, so this also shows that the other fields of GitHub's workflow
  // are left out.
  EXPECT_EQ(a.value[0], json::parse(R"({"id":161335,"name":"CI","path":".github/workflows/blank.yaml","state":"active"})"));

  // The nested braces build a list of one object with nothing but an id, so the other three fields
  // have to be filled in.
  gh_.stub().on("GET", kRepo + "/actions/workflows", json_response(json{{"workflows", {{{"id", 3}}}}}));
  EXPECT_EQ(call("list_workflows").value, json::parse(R"([{"id":3,"name":"","path":"","state":""}])"));
  gh_.stub().on("GET", kRepo + "/actions/workflows", json_response(json{{"message", "Not Found"}}, 404));
  EXPECT_EQ(call("list_workflows").message(), "Failed to list workflows: HTTP 404: Not Found");
}

TEST_F(ActionsCommands, RerunAndCancelSendTheirRequestsAndWordRefusals) {
  gh_.stub().on("POST", kRepo + "/actions/runs/8/rerun", Response{201, {}, "{}"});
  gh_.stub().on("POST", kRepo + "/actions/runs/8/cancel", Response{202, {}, "{}"});
  gh_.stub().on("POST", kRepo + "/actions/runs/9/rerun",
                Response{403, {}, R"({"message":"This workflow run cannot be rerun"})"});
  gh_.stub().on("POST", kRepo + "/actions/runs/9/cancel",
                json_response(json{{"message", "Cannot cancel a workflow run that is completed."}}, 409));

  // Success is a null value; nothing from GitHub's body is handed on.
  EXPECT_EQ(call("rerun_workflow", json{{"runId", 8}}), (CommandAnswer{true, nullptr}));
  EXPECT_EQ(call("cancel_workflow", json{{"runId", 8}}), (CommandAnswer{true, nullptr}));
  // The two requests differ on purpose: a re-run is posted with no body, a cancel with an empty
  // JSON object.
  EXPECT_EQ(requests_to(kRepo + "/actions/runs/8/rerun").at(0).body, "");
  EXPECT_EQ(requests_to(kRepo + "/actions/runs/8/cancel").at(0).body, "{}");

  // GitHub's own reason follows the status, so the user can see why a run was refused.
  EXPECT_EQ(call("rerun_workflow", json{{"runId", 9}}).message(),
            "Failed to rerun workflow: HTTP 403: This workflow run cannot be rerun");
  EXPECT_EQ(call("cancel_workflow", json{{"runId", 9}}).message(),
            "Failed to cancel workflow run: HTTP 409: Cannot cancel a workflow run that is completed.");
}

TEST_F(ActionsCommands, RerunAndCancelTakeAnyAcceptedAnswerAsDone) {
  // GitHub documents the cancel's answer as 202 with no body at all.
  for (const Response& answer : {Response{202, {}, ""}, Response{202, {}, "accepted"},
                                 Response{204, {}, ""}, Response{200, {}, "{}"}}) {
    // Two of the answers share status 202, so a failure names the body too. The body "accepted" is
    // not JSON, which means success has to rest on the status alone.
    SCOPED_TRACE(std::to_string(answer.status) + " \"" + answer.body + "\"");
    gh_.stub().on("POST", kRepo + "/actions/runs/8/rerun", answer);
    gh_.stub().on("POST", kRepo + "/actions/runs/8/cancel", answer);
    EXPECT_EQ(call("rerun_workflow", json{{"runId", 8}}), (CommandAnswer{true, nullptr}));
    EXPECT_EQ(call("cancel_workflow", json{{"runId", 8}}), (CommandAnswer{true, nullptr}));
  }
}

TEST_F(ActionsCommands, DispatchReadsInputsAndSendsThem) {
  repo_.write(".github/workflows/release.yml",
              "on:\n    workflow_dispatch:\n        inputs:\n            level:\n"
              "                type: choice\n                options:\n                    - patch\n"
              "                    - minor\n");
  const CommandAnswer inputs =
      call("get_workflow_dispatch_inputs", json{{"workflowPath", ".github/workflows/release.yml"}});
  ASSERT_TRUE(inputs.ok) << inputs;
  // The file gives only a type and options, so this also fixes the defaults: not required, and a
  // null default value.
  EXPECT_EQ(inputs.value, json::parse(R"([{"name":"level","description":"","required":false,
      "default":null,"inputType":"choice","options":["patch","minor"]}])"));
  const CommandAnswer outside =
      call("get_workflow_dispatch_inputs", json{{"workflowPath", "../../etc/passwd"}});
  EXPECT_FALSE(outside.ok);
  // Only the start is compared, because the rest depends on the path and the reason.
  EXPECT_TRUE(outside.message().starts_with("Failed to read workflow file ")) << outside;

  const std::string dispatches = kRepo + "/actions/workflows/161335/dispatches";
  gh_.stub().on("POST", dispatches, Response{204, {}, ""});
  EXPECT_EQ(call("trigger_workflow_dispatch",
                 json{{"workflowId", 161335}, {"gitRef", "main"}, {"inputs", json::object()}}),
            (CommandAnswer{true, nullptr}));
  EXPECT_EQ(call("trigger_workflow_dispatch",
                 json{{"workflowId", 161335}, {"gitRef", "v1"}, {"inputs", {{"level", "minor"}}}}),
            (CommandAnswer{true, nullptr}));
  const auto sent = requests_to(dispatches);
  ASSERT_EQ(sent.size(), 2u);
  // Empty inputs are still sent as an object. The JSON library keeps keys sorted, which puts
  // "inputs" before "ref" and makes comparing the text reliable.
  EXPECT_EQ(sent[0].body, R"({"inputs":{},"ref":"main"})");
  EXPECT_EQ(sent[1].body, R"({"inputs":{"level":"minor"},"ref":"v1"})");

  // Input values must be strings. The number 3 is refused as an argument and not turned into "3".
  const CommandAnswer typed =
      call("trigger_workflow_dispatch", json{{"workflowId", 1}, {"gitRef", "main"}, {"inputs", {{"n", 3}}}});
  EXPECT_FALSE(typed.ok);
  EXPECT_NE(typed.message().find("expected a string"), std::string::npos) << typed;

  gh_.stub().on("POST", dispatches, Response{422, {}, R"({"message":"Unexpected inputs provided"})"});
  EXPECT_EQ(call("trigger_workflow_dispatch",
                 json{{"workflowId", 161335}, {"gitRef", "main"}, {"inputs", {{"x", "y"}}}})
                .message(),
            "Failed to trigger workflow dispatch: HTTP 422: Unexpected inputs provided");
}

TEST_F(ActionsCommands, RepositoryAndTokenMessagesComeFirst) {
  // Takes the fixture's token away until this test ends.
  ScopedEnv no_token{"GITHUB_TOKEN", nullptr};
  for (const char* command : {"list_workflows", "get_workflow_runs"}) {
    EXPECT_EQ(call(command).message(), "GitHub token not configured") << command;
  }
  TempRepo elsewhere;
  elsewhere.git({"remote", "add", "origin", "https://example.com/a/b.git"});
  // There is no token here either, yet the remote is what the message names, so the remote is
  // checked before the token. The client is used directly because call() would put the fixture's
  // repository back.
  EXPECT_EQ(client_.call("rerun_workflow", json{{"repoPath", elsewhere.dir()}, {"runId", 1}}).message(),
            "Remote 'origin' is not a GitHub repository URL: https://example.com/a/b.git");
  EXPECT_TRUE(gh_.requests().empty());
}

}  // namespace actions_commands_test
}  // namespace
}  // namespace korvane::app
