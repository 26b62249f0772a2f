// The GitHub area's issues tab with 1,000 issues in the loopback GitHub stand-in (ten pages of
// 100, as GitHub pages them): how soon the list is drawn, and how the search answers as the user
// types. Each run is on a fresh server (nothing cached), over browser mode with the release
// build. Run by hand, never in CI (see ui_common.mjs):
//
//   node bench/issues_view_bench.mjs
//
// KORVANE_ISSUES_RUNS sets the runs (default 3). Per run:
//   cold      the area opened straight onto the issues tab (navigate-github) on a fresh server:
//             from the event's send to the first issue row drawn, to all 1,000 loaded (the
//             scroll height holds them), and to the open count drawn as "1000 Open";
//   tab       the area open on another tab, a press on "Issues": to the first row drawn;
//   search    "1" "2" "3" typed 120 ms apart: per key, from the key to the rows narrowed, and
//             the issue-list requests GitHub received while typing (expected 0);
//   rows      the issue rows in the document (the list is virtualised: a screenful, not 1,000).
//   list      the first `list_issues` call's duration and when it answered, from the page.
// Times are page times (the page's own clock). The load average is printed with the figures.

import { loadavg } from "node:os";
import { startGithubStandIn } from "../ui/e2e/standins/github.mjs";
import { addIssueRoutes, standInIssue } from "../ui/e2e/standins/github-issues.mjs";
import { launchBrowser, makeRepo, ms, openRepoPage, startServer } from "./ui_common.mjs";

const runs = Number(process.env.KORVANE_ISSUES_RUNS) || 3;
const COUNT = 1000;
const TOKEN = "ghp_benchIssuesToken0123456789abcdef";
const OWNER = "octo-org";
const REPO = "hello-world";

const labels = [
  { id: 1, name: "bug", color: "d73a4a", description: null },
  { id: 2, name: "enhancement", color: "a2eeef", description: null },
  { id: 3, name: "documentation", color: "0075ca", description: null },
];
const authors = ["octocat", "hubot", "erin-example", "bo-reviewer"];

function issues() {
  const list = [];
  for (let n = 1; n <= COUNT; n++) {
    list.push(
      standInIssue(OWNER, REPO, n, {
        title: `Issue number ${n}: ${["crash in the parser", "slow log", "theme colours", "token storage"][n % 4]}`,
        author: authors[n % authors.length],
        labels: [labels[n % 3]],
        comments: n % 7,
        created_at: new Date(Date.UTC(2025, 0, 1) + n * 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z"),
      }),
    );
  }
  return list;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

async function emitFromPage(page, token, event, payload) {
  return page.evaluate(
    async ({ token, event, payload }) => {
      const at = performance.now();
      const r = await fetch("/ipc/event:emit", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
        body: JSON.stringify({ event, payload }),
      });
      if (!(await r.json()).ok) throw new Error(`event:emit ${event}`);
      return at;
    },
    { token, event, payload },
  );
}

/** The first animation frame at which `probe` (a name below) holds, from now on. */
function watch(page, names) {
  return page.evaluate((names) => {
    const probes = {
      firstRow: () => !!document.querySelector('[data-testid^="issue-row-"]'),
      allLoaded: () => {
        const list = document.querySelector('[data-testid="issue-list"] > div');
        return !!list && parseFloat(list.style.height) >= 1000 * 50;
      },
      openCount: () => [...document.querySelectorAll("button")].some((b) => b.textContent === "1000 Open"),
    };
    window.__watch = {};
    const tick = (now) => {
      for (const n of names) if (!(n in window.__watch) && probes[n]()) window.__watch[n] = now;
      if (names.some((n) => !(n in window.__watch))) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, names);
}

async function waitWatched(page, names) {
  await page.waitForFunction((names) => names.every((n) => n in (window.__watch ?? {})), names, { polling: 50, timeout: 120_000 });
  return page.evaluate(() => window.__watch);
}

async function run(browser, i) {
  const github = await startGithubStandIn({ tokens: [TOKEN], owner: OWNER, repo: REPO });
  addIssueRoutes(github, { issues: issues(), labels });
  process.env.KORVANE_GITHUB_API_URL = github.base;
  process.env.GITHUB_TOKEN = TOKEN;
  const server = await startServer();
  const repo = makeRepo(`issues-bench-${i}`, { files: { "README.md": "# bench\n" } });
  repo.git("remote", "add", "origin", `https://github.com/${OWNER}/${REPO}.git`);
  const { context, page } = await openRepoPage(browser, server, repo.path);
  try {
    await page.getByRole("treeitem", { name: "main", exact: true }).waitFor({ timeout: 60_000 });
    const names = ["firstRow", "allLoaded", "openCount"];
    await watch(page, names);
    const sentAt = await emitFromPage(page, server.token, "navigate-github", { tab: "issues" });
    const cold = await waitWatched(page, names);
    // The first list read through the core (GitHub's ten pages), from the page's side.
    const firstList = await page.evaluate(() => {
      const e = performance.getEntriesByType("resource").find((r) => r.name.includes("/ipc/list_issues"));
      return e ? { start: e.startTime, end: e.responseEnd } : null;
    });
    if (process.env.KORVANE_ISSUES_CALLS) {
      const calls = await page.evaluate(() => performance.getEntriesByType("resource").map((r) => [r.name.replace(location.origin, ""), r.startTime, r.responseEnd]));
      for (const [name, start, end] of calls) if (start >= sentAt - 5 && start <= (firstList?.end ?? 0)) console.log(`  ${ms(start - sentAt)} .. ${ms(end - sentAt)}  ${name}`);
    }

    // Another tab, then the issues tab again with a press.
    await page.getByRole("tab", { name: "Overview", exact: true }).click();
    await page.getByRole("heading", { name: "Issues", exact: true }).waitFor({ state: "detached" });
    await watch(page, ["firstRow"]);
    await page.evaluate(() => addEventListener("pointerdown", () => (window.__pressAt = performance.now()), { capture: true, once: true }));
    await page.getByRole("tab", { name: "Issues", exact: true }).click();
    const tab = await waitWatched(page, ["firstRow"]);
    const pressAt = await page.evaluate(() => window.__pressAt);

    // Search as the user types, once the tab's own reads (list and counts) are over.
    const reads = () => github.requests.filter((r) => r.method === "GET" && r.path.endsWith("/issues")).length;
    for (let last = -1; last !== reads(); ) {
      last = reads();
      await page.waitForTimeout(1_000);
    }
    const rowsInDom = await page.locator('[data-testid^="issue-row-"]').count();
    const before = reads();
    const box = page.getByPlaceholder("Search issues...");
    const perKey = [];
    for (const k of ["1", "2", "3"]) {
      await page.evaluate(() => {
        window.__keyAt = null;
        window.__narrowedAt = null;
        // The list's height is its row count: it changes once the rows are narrowed.
        const height = () => document.querySelector('[data-testid="issue-list"] > div')?.style.height;
        const start = height();
        addEventListener("keydown", () => (window.__keyAt = performance.now()), { capture: true, once: true });
        const tick = (now) => {
          if (window.__keyAt !== null && height() !== start) window.__narrowedAt = now;
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      await box.press(k);
      await page.waitForFunction(() => window.__narrowedAt !== null, null, { polling: "raf", timeout: 30_000 }).catch(() => {});
      const t = await page.evaluate(() => (window.__narrowedAt === null ? NaN : window.__narrowedAt - window.__keyAt));
      perKey.push(t);
      await page.waitForTimeout(120);
    }
    const typedRequests = reads() - before;
    return {
      coldFirstRow: cold.firstRow - sentAt,
      coldAll: cold.allLoaded - sentAt,
      coldCount: cold.openCount - sentAt,
      tab: tab.firstRow - pressAt,
      perKey,
      searchRequests: typedRequests,
      rowsInDom,
      listCall: firstList ? firstList.end - firstList.start : NaN,
      listCallEnd: firstList ? firstList.end - sentAt : NaN,
      pages: github.requests.filter((r) => r.method === "GET" && r.path.endsWith("/issues")).length,
    };
  } finally {
    await context.close();
    await server.stop();
    await github.close();
    repo.cleanup?.();
  }
}

const browser = await launchBrowser();
const results = [];
try {
  for (let i = 0; i < runs; i++) {
    const r = await run(browser, i);
    results.push(r);
    console.log(
      `run ${i + 1}: cold first row ${ms(r.coldFirstRow)}, all ${COUNT} ${ms(r.coldAll)}, "1000 Open" ${ms(r.coldCount)}; ` +
        `tab press to first row ${ms(r.tab)}; search per key ${r.perKey.map(ms).join(" / ")}, ` +
        `list requests while typing ${r.searchRequests}; rows in the document ${r.rowsInDom} (of ${COUNT}); ` +
        `first list_issues call ${ms(r.listCall)}, answered at ${ms(r.listCallEnd)}; list page requests ${r.pages}`,
    );
  }
} finally {
  await browser.close();
}
const pick = (k) => median(results.map((r) => r[k]));
console.log(
  `median: cold first row ${ms(pick("coldFirstRow"))}, all loaded ${ms(pick("coldAll"))}, count ${ms(pick("coldCount"))}; ` +
    `tab ${ms(pick("tab"))}; search key ${ms(median(results.flatMap((r) => r.perKey)))}; load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}`,
);
