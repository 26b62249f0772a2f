/*
 * Reads workflow runs, jobs, logs and definitions from GitHub's REST interface, and asks it to
 * rerun or cancel a run. Each request function first calls `resolve` for the repository path and
 * token, then sends its request and turns the JSON into plain structs through the *_from_rest
 * functions. For a branch, the runs GitHub lists are joined with recent runs on the branch's own
 * commits, which branch_own_shas takes from the local git history. The detail functions also pass
 * their jobs through workflow_files to add planned ones.
 */
#include "core/github/actions.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/github/github_client.hpp"
#include "core/github/github_repo.hpp"
#include "core/github/workflow_files.hpp"

namespace korvane::actions {

using Json = nlohmann::json;
using github::read::at;
using github::read::member;
using github::read::i64;
using github::read::opt_str;
using github::read::opt_u64;
using github::read::str;
using github::read::u64;

namespace {

// Lets callers loop without testing for a missing or mistyped list. The result refers either to
// the shared empty array or into `answer`, so `answer` must outlive it.
const Json& array_member(const Json& answer, std::string_view key) {
  static const Json empty = Json::array();
  const Json* list = member(answer, key);
  return list && list->is_array() ? *list : empty;
}

std::vector<WorkflowJob> jobs_from_answer(const Json& answer) {
  std::vector<WorkflowJob> jobs;
  for (const auto& job : array_member(answer, "jobs")) jobs.push_back(job_from_rest(job));
  return jobs;
}

// Owner, repository and token resolved; URLs built from checked names only.
struct Target {
  std::string repo;  // "/repos/{owner}/{repo}"
  // Requests that take a full URL use this one; rest_get and rest_send are given `repo` alone.
  std::string base;  // the API base and `repo`
  std::string token;
};

// The first step that fails decides the error: a repository that cannot be identified is reported
// before a missing token. No Target exists unless all four steps succeeded.
Expected<Target, ServiceError> resolve(std::string_view repo_path) {
  auto details = github::github_repo_details(repo_path);
  if (!details) return unexpected(std::move(details).error());
  auto token = github::require_token(repo_path);
  if (!token) return unexpected(std::move(token).error());
  auto repo = github::repo_path(details->owner, details->repo);
  if (!repo) return unexpected(std::move(repo).error());
  auto api = github::api_base();
  if (!api) return unexpected(std::move(api).error());
  return Target{*repo, *api + *repo, std::move(*token)};
}

// The repository-wide latest runs: also read by both run-list commands, so one cache entry.
std::string latest_runs_url(const Target& t) { return t.base + "/actions/runs?per_page=100"; }
// Asks for a single page, so at most 50 jobs of a run are read. Both detail functions build the
// URL here and so request the same address for the same run.
std::string jobs_url(const Target& t, std::uint64_t run_id) {
  return t.base + "/actions/runs/" + std::to_string(run_id) + "/jobs?per_page=50";
}

WorkflowRunDetail detail_with_jobs(const std::string& work_tree, const Json& run,
                                   std::vector<WorkflowJob> jobs) {
  WorkflowRunDetail detail = run_detail_from_rest(run);
  // This must come before the move below, while `jobs` still holds the fetched list. It also needs
  // `detail.path`, which the line above has filled in.
  workflow_files::augment_jobs_with_planned(work_tree, detail.path, str(member(run, "status")), jobs);
  detail.jobs = std::move(jobs);
  return detail;
}

git::RunOptions named(std::string name) {
  git::RunOptions options;
  options.name = std::move(name);
  return options;
}

// The order is the preference: branch_own_shas takes the first candidate that exists. A feature
// branch is thus measured against "develop" before "master" or "main".
std::vector<std::string> base_candidates(std::string_view branch) {
  if (branch == "develop") return {"master", "main"};
  if (branch == "main" || branch == "master") return {"develop"};
  return {"develop", "master", "main"};
}

ServiceError format_post_failure(std::string_view context, const http::Response& response) {
  return github::read_error(response).in_context(context);
}

}  // namespace

WorkflowRun run_from_rest(const Json& v) {
  WorkflowRun run;
  run.id = u64(member(v, "id"));
  run.name = str(member(v, "name"));
  run.status = str(member(v, "status"));
  // Optional because GitHub sends null here until the run has completed.
  run.conclusion = opt_str(member(v, "conclusion"));
  run.branch = str(member(v, "head_branch"));
  run.commit_sha = str(member(v, "head_sha"));
  run.html_url = str(member(v, "html_url"));
  run.created_at = str(member(v, "created_at"));
  run.updated_at = str(member(v, "updated_at"));
  run.run_number = i64(member(v, "run_number"));
  run.event = str(member(v, "event"));
  // The login lies one level down, inside the "actor" object, hence the path lookup and not
  // `member`.
  run.actor = opt_str(at(v, "actor/login"));
  return run;
}

// Takes the workflow file's path, which run_from_rest leaves out, and does not fill `jobs`;
// detail_with_jobs does that.
WorkflowRunDetail run_detail_from_rest(const Json& v) {
  WorkflowRunDetail run;
  run.id = u64(member(v, "id"));
  run.name = str(member(v, "name"));
  run.status = str(member(v, "status"));
  run.conclusion = opt_str(member(v, "conclusion"));
  run.html_url = str(member(v, "html_url"));
  run.created_at = str(member(v, "created_at"));
  run.updated_at = str(member(v, "updated_at"));
  run.run_number = i64(member(v, "run_number"));
  run.event = str(member(v, "event"));
  run.path = opt_str(member(v, "path"));
  return run;
}

WorkflowJob job_from_rest(const Json& v) {
  WorkflowJob job;
  job.id = u64(member(v, "id"));
  job.name = str(member(v, "name"));
  job.status = str(member(v, "status"));
  job.conclusion = opt_str(member(v, "conclusion"));
  job.html_url = str(member(v, "html_url"));
  job.started_at = opt_str(member(v, "started_at"));
  job.completed_at = opt_str(member(v, "completed_at"));
  for (const auto& step : array_member(v, "steps")) job.steps.push_back(github::parse_workflow_step(step));
  return job;
}

WorkflowDefinition workflow_from_rest(const Json& v) {
  // The values are matched to the fields by position, and the last three are all read as text, so
  // a changed order would still compile and mix them up.
  return WorkflowDefinition{u64(member(v, "id")), str(member(v, "name")), str(member(v, "path")),
                            str(member(v, "state"))};
}

// Collects the full hashes of the commits made on `branch` itself, to be compared with the
// "head_sha" of runs. An empty set means none are known: the name was refused, git failed, or the
// branch has nothing its base lacks. Callers then skip the join.
std::unordered_set<std::string> branch_own_shas(std::string_view repo_path, std::string_view branch) {
  // A name git would read as an option never reaches it, even behind --end-of-options.
  if (branch.empty() || branch.front() == '-') return {};
  std::optional<std::string> base;
  for (const auto& candidate : base_candidates(branch)) {
    if (candidate == branch) continue;
    git::Command verify{"rev-parse"};
    // --verify with --quiet makes git fail silently for a name that does not exist, so success
    // alone shows that the candidate can serve as a base.
    verify.flag("--verify").flag("--quiet").end_of_options().arg(candidate);
    if (git::output(repo_path, verify, named("own commits: base"))) {
      base = candidate;
      break;
    }
  }
  git::Command log{"log"};
  // --first-parent leaves out commits that came in through merges, since those belong to other
  // branches. For "feature/x" in a repository that only has "main", the range is "main..feature/x"
  // with up to 50 commits; with no base at all, the last 30 of the branch are taken.
  log.flags({"--first-parent", "--format=%H"})
      .flag(base ? "--max-count=50" : "--max-count=30")
      .end_of_options()
      .arg(base ? *base + ".." + std::string(branch) : std::string(branch));
  auto out = git::output(repo_path, log, named("own commits"));
  std::unordered_set<std::string> shas;
  if (!out) return shas;
  std::string_view text = *out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // Without a further line feed `lf` is npos and substr takes the rest, so a last line that has
    // no line end still counts.
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) shas.emplace(line);
    // This break is essential: npos + 1 wraps to 0, so the line below would remove nothing and the
    // loop would never end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return shas;
}

void sort_runs_newest_first(Json& runs) {
  // Sorting needs random access, which the JSON iterators provide for arrays but not for objects.
  if (!runs.is_array()) return;
  std::stable_sort(runs.begin(), runs.end(), [](const Json& a, const Json& b) {
    // GitHub writes these times in one fixed UTC format, such as "2024-05-01T09:00:00Z", so
    // comparing the text compares the times. The sort is stable, so runs with equal times keep
    // their order.
    return str(member(a, "created_at")) > str(member(b, "created_at"));
  });
}

// Adds to `runs` those entries of `latest` whose commit is in `own` and whose id is not yet
// listed. With runs 7 and 5, and a `latest` of 9 and 7 on own commits and 8 on another, only 9 is
// added. `latest` must not be the same object as `runs`, which grows during the loop.
void merge_own_commit_runs(Json& runs, const std::unordered_set<std::string>& own, const Json& latest) {
  if (!runs.is_array()) runs = Json::array();
  std::unordered_set<std::uint64_t> ids;
  for (const auto& run : runs) {
    if (auto id = opt_u64(member(run, "id"))) ids.insert(*id);
  }
  if (latest.is_array()) {
    for (const auto& run : latest) {
      if (own.contains(str(member(run, "head_sha"))) && !ids.contains(u64(member(run, "id")))) {
        runs.push_back(run);
      }
    }
  }
  sort_runs_newest_first(runs);
}

// A plain sequential choice for the `for_each` argument of get_workflow_run_details: each call
// ends before the next begins, and a count of 0 calls nothing.
void run_in_order(std::size_t count, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < count; ++i) body(i);
}

Expected<std::vector<WorkflowRun>, ServiceError> get_workflow_runs(
    std::string_view repo_path, const std::optional<std::string>& branch,
    const std::optional<std::string>& status, const std::optional<std::string>& actor) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // Each filter is appended only when given and is encoded first, so a branch name holding "&" or
  // "#" stays within its own value.
  std::string query = "per_page=30";
  if (branch) query += "&branch=" + github::query_component(*branch);
  if (status) query += "&status=" + github::query_component(*status);
  if (actor) query += "&actor=" + github::query_component(*actor);
  auto answer = github::cached_rest_get(target->token, target->base + "/actions/runs?" + query);
  if (!answer) {
    return unexpected(github::format_github_error("Failed to fetch workflow runs", std::move(answer).error()));
  }
  auto listed = github::list_in_answer(*answer, "workflow_runs");
  if (!listed) {
    return unexpected(github::format_github_error("Failed to fetch workflow runs", std::move(listed).error()));
  }
  // A copy, because the join below adds to the list and reorders it. Without a branch, or without
  // own commits, GitHub's order is kept. With a join the result can hold more than the 30 runs
  // asked for.
  Json runs = **listed;
  if (branch) {
    const auto own = branch_own_shas(repo_path, *branch);
    if (!own.empty()) {
      auto latest = github::cached_rest_get(target->token, latest_runs_url(*target));
      // The wider list only adds runs: without it the branch's own list still stands.
      merge_own_commit_runs(runs, own, latest ? array_member(*latest, "workflow_runs") : Json::array());
    }
  }
  std::vector<WorkflowRun> out;
  out.reserve(runs.size());
  for (const auto& run : runs) out.push_back(run_from_rest(run));
  return out;
}

// Works in two rounds of requests: first the run lists, then the jobs of the runs that are kept.
// `for_each` decides how the calls of a round are carried out, but it must have finished them all
// when it returns, because the results are read right after.
Expected<std::vector<WorkflowRunDetail>, ServiceError> get_workflow_run_details(
    std::string_view repo_path, std::string_view branch, const ForEach& for_each) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  const std::string branch_url =
      target->base + "/actions/runs?branch=" + github::query_component(branch) + "&per_page=15";
  const auto own = branch_own_shas(repo_path, branch);

  // One slot per request: each call writes only its own, so the calls need no particular order.
  github::JsonResult lists[2] = {Json(), Json()};
  const std::string urls[2] = {branch_url, latest_runs_url(*target)};
  // The second list is useful only for matching own commits, so it is not requested when there are
  // none.
  for_each(own.empty() ? 1 : 2, [&](std::size_t i) { lists[i] = github::cached_rest_get(target->token, urls[i]); });
  if (!lists[0]) {
    return unexpected(github::format_github_error("Failed to fetch workflow runs", std::move(lists[0]).error()));
  }
  auto listed = github::list_in_answer(*lists[0], "workflow_runs");
  if (!listed) {
    return unexpected(github::format_github_error("Failed to fetch workflow runs", std::move(listed).error()));
  }
  Json runs = **listed;
  // Testing `own` matters here: a second list never requested still holds a null JSON value and
  // would pass for a successful answer.
  if (!own.empty() && lists[1]) {
    merge_own_commit_runs(runs, own, array_member(*lists[1], "workflow_runs"));
  } else {
    sort_runs_newest_first(runs);
  }
  // Cutting after the join and the sort keeps the 10 newest runs from both lists. Doing it before
  // the next round also limits that round to 10 job requests.
  if (runs.size() > 10) runs.erase(runs.begin() + 10, runs.end());

  // Sized in advance so that each call can fill the entry matching its run; an entry stays empty
  // when its request fails.
  std::vector<std::vector<WorkflowJob>> jobs(runs.size());
  for_each(runs.size(), [&](std::size_t i) {
    // A run whose jobs cannot be read still shows, with its planned jobs alone.
    if (auto answer = github::cached_rest_get(target->token, jobs_url(*target, u64(member(runs[i], "id"))))) {
      jobs[i] = jobs_from_answer(*answer);
    }
  });
  std::vector<WorkflowRunDetail> out;
  out.reserve(runs.size());
  const std::string work_tree(repo_path);
  // The index pairs each run with its jobs, so `runs` must not be reordered once the jobs have
  // been requested.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    out.push_back(detail_with_jobs(work_tree, runs[i], std::move(jobs[i])));
  }
  return out;
}

// Stricter than the list version: here a failed jobs request fails the whole call, while there the
// run is still shown.
Expected<WorkflowRunDetail, ServiceError> get_workflow_run_detail(std::string_view repo_path,
                                                                 std::uint64_t run_id) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto run = github::cached_rest_get(target->token,
                                     target->base + "/actions/runs/" + std::to_string(run_id));
  if (!run) return unexpected(github::format_github_error("Failed to fetch workflow run", std::move(run).error()));
  auto jobs = github::cached_rest_get(target->token, jobs_url(*target, run_id));
  if (!jobs) return unexpected(github::format_github_error("Failed to fetch jobs", std::move(jobs).error()));
  return detail_with_jobs(std::string(repo_path), *run, jobs_from_answer(*jobs));
}

Expected<WorkflowJob, ServiceError> get_job_steps(std::string_view repo_path, std::uint64_t job_id) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto answer = github::cached_rest_get(target->token,
                                        target->base + "/actions/jobs/" + std::to_string(job_id));
  if (!answer) return unexpected(github::format_github_error("Failed to fetch job", std::move(answer).error()));
  WorkflowJob job = job_from_rest(*answer);
  // When the answer has no usable id, the requested one is put in, so the caller can still match
  // the job to its request.
  if (!opt_u64(member(*answer, "id"))) job.id = job_id;
  return job;
}

Expected<std::string, ServiceError> get_workflow_job_logs(std::string_view repo_path,
                                                         std::uint64_t job_id) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // send_request follows the redirect to the log's storage and keeps the token for the API.
  auto response = github::send_request(github::github_rest_request(
      "GET", target->base + "/actions/jobs/" + std::to_string(job_id) + "/logs", target->token));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to fetch job logs: "));
  // A missing response above means that the request itself failed; here GitHub did answer, and its
  // own explanation is read from the response. Any status from 200 to 299 counts as success.
  if (response->status < 200 || response->status >= 300) {
    return unexpected(github::read_error(*response).in_context("Failed to fetch job logs"));
  }
  // The log is handed over as it came, as plain text with no JSON parsing.
  return std::move(response->body);
}

Expected<std::vector<WorkflowDefinition>, ServiceError> list_workflows(std::string_view repo_path) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  constexpr std::string_view kContext = "Failed to list workflows";
  auto answer = github::rest_get(target->token, target->repo + "/actions/workflows");
  if (!answer) return unexpected(github::format_github_error(kContext, std::move(answer).error()));
  auto list = github::list_in_answer(*answer, "workflows");
  if (!list) return unexpected(github::format_github_error(kContext, std::move(list).error()));
  std::vector<WorkflowDefinition> out;
  for (const auto& w : **list) out.push_back(workflow_from_rest(w));
  return out;
}

Expected<void, ServiceError> rerun_workflow(std::string_view repo_path, std::uint64_t run_id) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  auto response = github::send_request(github::github_rest_request(
      "POST", target->base + "/actions/runs/" + std::to_string(run_id) + "/rerun", target->token));
  if (!response) return unexpected(std::move(response).error().prefixed("Failed to rerun workflow: "));
  // Only the status is looked at; the body of a successful answer is ignored.
  if (response->status >= 200 && response->status < 300) return {};
  return unexpected(format_post_failure("Failed to rerun workflow", *response));
}

Expected<void, ServiceError> cancel_workflow_run(std::string_view repo_path, std::uint64_t run_id) {
  auto target = resolve(repo_path);
  if (!target) return unexpected(std::move(target).error());
  // An empty object is sent as the body because this request has no parameters. It is passed by
  // pointer, so it has to live until the call returns.
  const Json body = Json::object();
  auto answer = github::rest_send("POST", target->token,
                                  target->repo + "/actions/runs/" + std::to_string(run_id) + "/cancel",
                                  &body);
  if (!answer) {
    return unexpected(github::format_github_error("Failed to cancel workflow run", std::move(answer).error()));
  }
  // GitHub accepts a cancellation before carrying it out, so the run may still show as in progress
  // for a while after this returns.
  return {};
}

}  // namespace korvane::actions
