// The Actions part of the GitHub stand-in: workflow runs with jobs, steps and logs, the workflow
// list, and the writes (re-run, cancel, dispatch) that change the runs' state. The records are
// shaped as GitHub's REST answers are (the fields the core reads, in GitHub's own names).
//
// `actionsRoutes(state)` answers a request or returns null, so a larger stand-in can mount it
// under /repos/<owner>/<repo>; `startActionsStandIn` serves it alone, with /user, and records
// every request for the test to look at.

import { serveRoutes } from "./serve-routes.mjs";

const iso = (msAgo) => new Date(Date.now() - msAgo).toISOString().replace(/\.\d{3}Z$/, "Z");

/** A fresh state: three runs (passed, failed, running), their jobs, one job's log, two workflows. */
export function actionsState({ owner = "octo-org", repo = "demo" } = {}) {
  const web = `https://github.com/${owner}/${repo}`;
  const step = (number, name, conclusion, startAgo, endAgo) => ({
    name,
    number,
    status: conclusion ? "completed" : "in_progress",
    conclusion,
    started_at: iso(startAgo),
    completed_at: endAgo === null ? null : iso(endAgo),
  });
  const run = (id, number, name, branch, status, conclusion, actor, createdAgo, updatedAgo) => ({
    id,
    name,
    head_branch: branch,
    head_sha: `${String(id).repeat(8)}abcdef0123456789`.slice(0, 40),
    status,
    conclusion,
    html_url: `${web}/actions/runs/${id}`,
    run_number: number,
    event: "push",
    path: ".github/workflows/ci.yml",
    created_at: iso(createdAgo),
    updated_at: iso(updatedAgo),
    actor: { login: actor, id: 1 },
  });
  const job = (id, runId, name, status, conclusion, startAgo, endAgo, steps) => ({
    id,
    run_id: runId,
    name,
    status,
    conclusion,
    html_url: `${web}/actions/runs/${runId}/job/${id}`,
    started_at: startAgo === null ? null : iso(startAgo),
    completed_at: endAgo === null ? null : iso(endAgo),
    steps,
  });
  return {
    owner,
    repo,
    runs: [
      run(30433642, 3, "CI", "feature/login", "in_progress", null, "hubot", 120_000, 20_000),
      run(30433641, 2, "CI", "main", "completed", "failure", "octocat", 3_600_000, 3_300_000),
      run(30433640, 1, "CI", "main", "completed", "success", "octocat", 7_200_000, 7_000_000),
    ],
    jobs: {
      30433642: [job(399444498, 30433642, "build", "in_progress", null, 100_000, null, [step(1, "Set up job", "success", 100_000, 98_000), step(2, "Run tests", null, 98_000, null)])],
      30433641: [
        job(399444496, 30433641, "build", "completed", "success", 3_590_000, 3_500_000, [step(1, "Set up job", "success", 3_590_000, 3_588_000), step(2, "Compile", "success", 3_588_000, 3_500_000)]),
        job(399444497, 30433641, "test", "completed", "failure", 3_500_000, 3_300_000, [
          step(1, "Set up job", "success", 3_500_000, 3_498_000),
          step(2, "Run tests", "failure", 3_498_000, 3_300_000),
          { name: "Upload report", number: 3, status: "completed", conclusion: "skipped", started_at: null, completed_at: null },
        ]),
      ],
      30433640: [job(399444495, 30433640, "build", "completed", "success", 7_190_000, 7_000_000, [step(1, "Set up job", "success", 7_190_000, 7_188_000)])],
    },
    logs: {
      399444497: [
        "2024-01-02T03:04:05.1234567Z ##[group]Run npm test",
        "2024-01-02T03:04:05.2000000Z > demo@1.0.0 test",
        "2024-01-02T03:04:06.0000000Z \u001b[32m✓\u001b[0m parses the config \u001b[1;31m(1 failing)\u001b[0m",
        "2024-01-02T03:04:06.5000000Z warning: deprecated option --legacy",
        "2024-01-02T03:04:07.0000000Z ##[error]Process completed with exit code 1.",
        "",
      ].join("\n"),
    },
    workflows: [
      { id: 161335, node_id: "MDg6V29ya2Zsb3cxNjEzMzU=", name: "CI", path: ".github/workflows/ci.yml", state: "active" },
      { id: 161336, node_id: "MDg6V29ya2Zsb3cxNjEzMzY=", name: "Deploy", path: ".github/workflows/deploy.yml", state: "active" },
      { id: 161337, node_id: "MDg6V29ya2Zsb3cxNjEzMzc=", name: "Nightly", path: ".github/workflows/nightly.yml", state: "disabled_manually" },
    ],
    dispatches: [],
  };
}

/**
 * Answers {status, body} (a string body is sent as text) for the Actions endpoints of the state's
 * repository, changing the state on writes; null for any other request.
 */
export function actionsRoutes(state) {
  const repoPath = `/repos/${state.owner}/${state.repo}`;
  const prefix = `${repoPath}/actions`;
  return (method, url, body) => {
    // The repository itself: without it the page takes the repository for gone (a 404 on the
    // overview) and forgets every answer it holds about it, the run history with them.
    if (method === "GET" && url.pathname === repoPath) return { status: 200, body: repositoryRecord(state) };
    if (!url.pathname.startsWith(prefix)) return null;
    const path = url.pathname.slice(prefix.length);
    let m;
    if (method === "GET" && path === "/runs") {
      let runs = state.runs;
      const branch = url.searchParams.get("branch");
      const actor = url.searchParams.get("actor");
      const status = url.searchParams.get("status");
      if (branch) runs = runs.filter((r) => r.head_branch === branch);
      if (actor) runs = runs.filter((r) => r.actor.login === actor);
      if (status) runs = runs.filter((r) => r.status === status || r.conclusion === status);
      const perPage = Number(url.searchParams.get("per_page") ?? 30);
      return { status: 200, body: { total_count: runs.length, workflow_runs: runs.slice(0, perPage) } };
    }
    if (method === "GET" && (m = /^\/runs\/(\d+)$/.exec(path))) {
      const run = state.runs.find((r) => r.id === Number(m[1]));
      return run ? { status: 200, body: run } : notFound();
    }
    if (method === "GET" && (m = /^\/runs\/(\d+)\/jobs$/.exec(path))) {
      const jobs = state.jobs[m[1]] ?? [];
      return { status: 200, body: { total_count: jobs.length, jobs } };
    }
    if (method === "GET" && (m = /^\/jobs\/(\d+)\/logs$/.exec(path))) {
      const log = state.logs[m[1]];
      return log === undefined ? notFound() : { status: 200, body: log };
    }
    if (method === "POST" && (m = /^\/runs\/(\d+)\/rerun$/.exec(path))) {
      const run = state.runs.find((r) => r.id === Number(m[1]));
      if (!run) return notFound();
      Object.assign(run, { status: "queued", conclusion: null, updated_at: iso(0) });
      return { status: 201, body: {} };
    }
    if (method === "POST" && (m = /^\/runs\/(\d+)\/cancel$/.exec(path))) {
      const run = state.runs.find((r) => r.id === Number(m[1]));
      if (!run) return notFound();
      if (run.status === "completed") return { status: 409, body: { message: "Cannot cancel a workflow run that is completed." } };
      Object.assign(run, { status: "completed", conclusion: "cancelled", updated_at: iso(0) });
      for (const job of state.jobs[run.id] ?? []) if (job.status !== "completed") Object.assign(job, { status: "completed", conclusion: "cancelled" });
      return { status: 202, body: {} };
    }
    if (method === "GET" && path === "/workflows") {
      return { status: 200, body: { total_count: state.workflows.length, workflows: state.workflows } };
    }
    if (method === "POST" && (m = /^\/workflows\/(\d+)\/dispatches$/.exec(path))) {
      state.dispatches.push({ workflowId: Number(m[1]), ...JSON.parse(body || "{}") });
      return { status: 204, body: "" };
    }
    return null;
  };
}

const repositoryRecord = ({ owner, repo }) => ({
  id: 1296269,
  name: repo,
  full_name: `${owner}/${repo}`,
  owner: { login: owner, id: 1, type: "Organization" },
  private: false,
  html_url: `https://github.com/${owner}/${repo}`,
  default_branch: "main",
  archived: false,
  permissions: { admin: true, push: true, pull: true },
});

const notFound = () => ({ status: 404, body: { message: "Not Found", documentation_url: "https://docs.github.com/rest" } });

/**
 * Serves the Actions routes alone (and /user) on a free loopback port; `tokens` are accepted,
 * any other gets 401. Every request is recorded as {method, path, query, body, authorization}.
 */
export async function startActionsStandIn({ tokens = [], state = actionsState() } = {}) {
  const served = await serveRoutes({ tokens, answer: actionsRoutes(state) });
  return { ...served, state };
}
