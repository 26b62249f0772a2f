// The GitHub area's long lists: a repository with 1,000 open pull requests (and 100 closed) and
// 5,000 workflow runs in the loopback GitHub stand-in. Measured end to end through the page:
// the time from opening the Pull Requests tab (and then the Actions tab) to the first rows
// drawn, the rows in the document, the answer sizes (GitHub's and the core's), and on a second
// visit the requests GitHub received per list and how many were conditional and answered 304.
// Target: first rows within 500 ms; a second visit asks once per list, conditionally where
// GitHub allows it. Run by hand, never in CI (see ui_common.mjs):
//
//   (cd ui && npm run build) && cmake --preset release && cmake --build build/release --target korvane
//   node bench/github_lists_bench.mjs
//
// KORVANE_LISTS_RUNS sets the visits measured (default 5, each on a fresh server and page).

import { git, launchBrowser, makeRepo, ms, openRepoPage, startServer } from "./ui_common.mjs";
import { startGithubStandIn } from "../ui/e2e/standins/github.mjs";
import { actionsRoutes, actionsState } from "../ui/e2e/standins/github-actions.mjs";
import { prState, standInPr } from "../ui/e2e/standins/github-prs.mjs";

const RUNS = Number(process.env.KORVANE_LISTS_RUNS) || 5;
const TARGET_MS = 500;
const TOKEN = "ghp_benchListsToken";
const OWNER = "octo";
const REPO = "demo";
const SETTLE_MS = 2_500;

// ---- the stand-in --------------------------------------------------------------------------

function seededPrs() {
  const prs = [];
  const labels = [
    { name: "bug", color: "d73a4a" },
    { name: "enhancement", color: "a2eeef" },
    { name: "documentation", color: "0075ca" },
  ];
  const ci = ["SUCCESS", "FAILURE", "PENDING", null];
  for (let n = 1; n <= 1100; n++) {
    const closed = n <= 100;
    prs.push(
      standInPr(n, {
        title: `Change ${n}: tidy the ${["parser", "log view", "settings", "remote code"][n % 4]}`,
        state: closed ? (n % 2 ? "merged" : "closed") : "open",
        mergedAt: closed && n % 2 ? "2026-02-01T10:00:00Z" : null,
        closedAt: closed ? "2026-02-01T10:00:00Z" : null,
        author: ["octocat", "hubot", "erin-example", "monalisa"][n % 4],
        labels: n % 3 === 0 ? [labels[n % labels.length]] : [],
        comments: n % 7,
        assignees: n % 5 === 0 ? ["octocat"] : [],
        reviewDecision: [null, "APPROVED", "CHANGES_REQUESTED", "REVIEW_REQUIRED"][n % 4],
        draft: n % 11 === 0,
        ci: ci[n % ci.length],
      }),
    );
  }
  return prs.reverse();
}

function seededRuns(state) {
  const template = state.runs[1];
  const runs = [];
  const now = Date.now();
  for (let i = 0; i < 5000; i++) {
    const id = 40_000_000 + 5000 - i;
    const at = new Date(now - (i + 1) * 600_000).toISOString().replace(/\.\d{3}Z$/, "Z");
    runs.push({
      ...template,
      id,
      run_number: 5000 - i,
      name: ["CI", "Deploy", "Nightly"][i % 3],
      head_branch: i % 4 === 0 ? "main" : `feature/${i % 50}`,
      head_sha: String(id).padStart(40, "b"),
      status: "completed",
      conclusion: i % 9 === 0 ? "failure" : "success",
      html_url: `https://github.com/${OWNER}/${REPO}/actions/runs/${id}`,
      created_at: at,
      updated_at: at,
      actor: { login: ["octocat", "hubot"][i % 2], id: 1 },
    });
  }
  return runs;
}

async function startStandIn() {
  const github = await startGithubStandIn({ tokens: [TOKEN], owner: OWNER, repo: REPO });
  const prs = prState({ owner: OWNER, name: REPO, prs: seededPrs() });
  const asked = (ctx) => {
    let out = null;
    const handled = prs.handle(ctx.req, ctx.url, ctx.body, (status, value) => (out = [status, value]));
    return handled && out ? out : [404, { message: "Not Found" }];
  };
  github.route("POST", "/graphql", asked);
  github.route("GET", "/repos/:owner/:repo/pulls", asked);

  const actions = actionsState({ owner: OWNER, repo: REPO });
  actions.runs = seededRuns(actions);
  const answer = actionsRoutes(actions);
  const viaActions = (ctx) => {
    const out = answer(ctx.req.method, ctx.url, ctx.body);
    return out ? [out.status, out.body] : [404, { message: "Not Found" }];
  };
  for (const path of ["/actions/runs", "/actions/runs/:id", "/actions/runs/:id/jobs", "/actions/workflows"]) {
    github.route("GET", `/repos/:owner/:repo${path}`, viaActions);
  }
  return github;
}

/** GitHub's own answer sizes for the two lists, as the core asks for them. */
async function githubAnswerSizes(github) {
  const graphql = github.requests.find((r) => r.path === "/graphql" && String(r.body?.query).includes("states: [OPEN]"));
  const runs = github.requests.find((r) => r.path.endsWith("/actions/runs") && r.method === "GET");
  const headers = { Authorization: `Bearer ${TOKEN}`, "Content-Type": "application/json" };
  const sizes = {};
  if (graphql) {
    const r = await fetch(`${github.base}/graphql`, { method: "POST", headers, body: JSON.stringify(graphql.body) });
    sizes.prsOpen = (await r.arrayBuffer()).byteLength;
  }
  if (runs) {
    const r = await fetch(`${github.base}${runs.path}${runs.query}`, { headers });
    sizes.runs = (await r.arrayBuffer()).byteLength;
  }
  return sizes;
}

// ---- the page ------------------------------------------------------------------------------

/**
 * Opens a tab of the area through the native menu's event and answers the time from the
 * moment the event left the page to the first frame with a row of `rowSelector` in it.
 */
async function openTab(page, token, menuId, rowSelector) {
  return page.evaluate(
    async ({ token, menuId, rowSelector }) => {
      const drawn = new Promise((resolve) => {
        const check = () => {
          if (!document.querySelector(rowSelector)) return false;
          requestAnimationFrame(() => resolve(performance.now()));
          return true;
        };
        if (check()) return;
        const seen = new MutationObserver(() => {
          if (check()) seen.disconnect();
        });
        seen.observe(document.body, { subtree: true, childList: true });
      });
      const at = performance.now();
      const r = await fetch("/ipc/event:emit", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
        body: JSON.stringify({ event: `menu:${menuId}`, payload: null }),
      });
      if (!(await r.json()).ok) throw new Error(`menu:${menuId} not sent`);
      const end = await drawn;
      // What the page fetched meanwhile (the core's calls and the area's own code), for the trace.
      window.__trace = performance
        .getEntriesByType("resource")
        .filter((e) => e.startTime >= at && e.startTime <= end)
        .map((e) => `${new URL(e.name).pathname.split("/").pop()} ${Math.round(e.startTime - at)}→${Math.round(e.responseEnd - at)} ms`);
      return end - at;
    },
    { token, menuId, rowSelector },
  );
}

const PR_ROW = '[data-testid^="pr-row-"]';
const RUN_ROW = '[aria-label="Workflow runs"] [role="listitem"], [aria-label="Workflow runs"] > *';

async function emit(page, token, event) {
  await page.evaluate(
    async ({ token, event }) => {
      await fetch("/ipc/event:emit", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
        body: JSON.stringify({ event, payload: null }),
      });
    },
    { token, event },
  );
}

/** The requests of one list since `from`: [count, conditional, answered 304]. */
function listRequests(github, from) {
  const seen = github.requests.slice(from);
  const tally = (rows) => [rows.length, rows.filter((r) => r.conditional).length, rows.filter((r) => r.status === 304).length];
  return {
    prsOpen: tally(seen.filter((r) => r.path === "/graphql" && String(r.body?.query).includes("states: [OPEN]"))),
    prsClosed: tally(seen.filter((r) => r.path === "/graphql" && String(r.body?.query).includes("states: [CLOSED, MERGED]"))),
    prsRest: tally(seen.filter((r) => r.path.endsWith("/pulls"))),
    runs: tally(seen.filter((r) => r.path.endsWith("/actions/runs"))),
    all: seen.length,
    byPath: seen.reduce((m, r) => m.set(`${r.method} ${r.path}`, (m.get(`${r.method} ${r.path}`) ?? 0) + 1), new Map()),
  };
}

async function visitOnce(browser, repoPath) {
  const github = await startStandIn();
  process.env.KORVANE_GITHUB_API_URL = github.base;
  process.env.GITHUB_TOKEN = TOKEN;
  const server = await startServer();
  const opened = await openRepoPage(browser, server, repoPath);
  const { page, context } = opened;
  try {
    await page.getByRole("navigation", { name: "Repository sidebar" }).waitFor({ timeout: 60_000 });
    // The tab's own opening (status, branches, the pull-request map of the branches) is over
    // before the area opens, so the figure is the area's alone.
    await page.waitForTimeout(SETTLE_MS);
    const profiler = process.env.KORVANE_LISTS_PROFILE ? await startProfile(page) : null;
    const firstPrs = await openTab(page, server.token, "github-prs", PR_ROW);
    if (profiler) await printProfile(profiler);
    const prRowsDrawn = await page.locator(PR_ROW).count();
    const trace = await page.evaluate(() => window.__trace);
    const firstRuns = await openTab(page, server.token, "github-actions", RUN_ROW);
    const runRowsDrawn = await page.locator(RUN_ROW).count();
    await page.waitForTimeout(SETTLE_MS);
    const sizes = await githubAnswerSizes(github);
    const ipc = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .filter((e) => /\/ipc\/(list_prs_with_ci|get_workflow_runs)$/.test(new URL(e.name).pathname))
        .map((e) => ({ command: new URL(e.name).pathname.slice(5), bytes: e.encodedBodySize, ms: Math.round(e.responseEnd - e.startTime) })),
    );

    // Leave the area, then come back: the lists paint from the cache and are asked again.
    await emit(page, server.token, "menu:github-area");
    await page.getByRole("tablist", { name: "GitHub" }).waitFor({ state: "detached" });
    const mark = github.requests.length;
    const secondPrs = await openTab(page, server.token, "github-prs", PR_ROW);
    const secondRuns = await openTab(page, server.token, "github-actions", RUN_ROW);
    await page.waitForTimeout(SETTLE_MS);
    return { trace, firstPrs, firstRuns, secondPrs, secondRuns, prRowsDrawn, runRowsDrawn, sizes, ipc, second: listRequests(github, mark) };
  } finally {
    await context.close();
    await server.stop();
    await github.close();
  }
}

/** A CPU profile of the page (KORVANE_LISTS_PROFILE=1): where the first opening spends its time. */
async function startProfile(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  return cdp;
}

async function printProfile(cdp) {
  const { profile } = await cdp.send("Profiler.stop");
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  // Who called the storage writes (a synchronous write holds the frame).
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n);
  const writers = new Map();
  profile.samples.forEach((id, i) => {
    if (byId.get(id).callFrame.functionName !== "setItem") return;
    const chain = [];
    for (let n = parent.get(id); n && chain.length < 4; n = parent.get(n.id)) chain.push(n.callFrame.functionName || "(anonymous)");
    writers.set(chain.join(" < "), (writers.get(chain.join(" < ")) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  for (const [k, v] of writers) console.log(`  setItem ${ms(v)} from ${k}`);
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 20);
  console.log("self time while the first pull-request list opened:");
  for (const [k, v] of top) console.log(`  ${ms(v).padStart(9)}  ${k}`);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

const repo = makeRepo("github-lists", { files: { "README.md": "demo\n" } });
git(repo.path, "remote", "add", "origin", `https://github.com/${OWNER}/${REPO}.git`);

const browser = await launchBrowser();
const results = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const r = await visitOnce(browser, repo.path);
    results.push(r);
    console.log(
      `visit ${i + 1}: prs ${ms(r.firstPrs)} (again ${ms(r.secondPrs)}), runs ${ms(r.firstRuns)} (again ${ms(r.secondRuns)}); ` +
        `rows drawn ${r.prRowsDrawn} prs, ${r.runRowsDrawn} runs`,
    );
  }
} finally {
  await browser.close();
}

const last = results[results.length - 1];
if (process.env.KORVANE_LISTS_TRACE) console.log(`fetched while the first pull-request list opened:\n  ${results[0].trace.join("\n  ")}`);
const fig = (key) => median(results.map((r) => r[key]));
console.log(`\nmedian of ${RUNS}: first pull-request rows ${ms(fig("firstPrs"))}, first run rows ${ms(fig("firstRuns"))}`);
console.log(`second visit: pull-request rows ${ms(fig("secondPrs"))}, run rows ${ms(fig("secondRuns"))}`);
console.log(`rows in the document: ${last.prRowsDrawn} pull requests, ${last.runRowsDrawn} runs`);
console.log(`GitHub answer sizes: ${JSON.stringify(last.sizes)}`);
console.log(`core answer sizes: ${JSON.stringify(last.ipc)}`);
const s = last.second;
const line = (name, [count, conditional, notModified]) => `${name} ${count} (conditional ${conditional}, 304 ${notModified})`;
console.log(`second visit requests: ${[line("prs open", s.prsOpen), line("prs closed", s.prsClosed), line("prs REST", s.prsRest), line("runs", s.runs)].join("; ")}`);
console.log(`  all requests of the second visit (${s.all}): ${[...s.byPath].map(([k, v]) => `${k} ×${v}`).join(", ")}`);
const ok = fig("firstPrs") <= TARGET_MS && fig("firstRuns") <= TARGET_MS;
console.log(ok ? `within ${TARGET_MS} ms` : `over ${TARGET_MS} ms`);
repo.cleanup?.();
