// The dashboard tab over a repository of 80k commits made within the last year, in Chromium
// over browser mode (release build). Run by hand, never in CI:
//
//   python3 bench/make_fixtures.py --only dashboard        (about 3 minutes; dated from today)
//   node bench/dashboard_bench.mjs [--repo DIR] [--runs N]
//
// Each run opens the repository's tab on a fresh server, then the dashboard (Ctrl+Shift+D), and
// measures from the key press:
//   - the repository's card drawn with its branch and status (`get_repo_summary`);
//   - the insights' first figures drawn (`get_commit_stats` over 90 days, about 21k commits);
//   - every frame until the charts are drawn and a second after, then while the range is
//     changed to a year (all 80k commits) and the insights are expanded.
// Against `git log` reading the same commits with their file counts (what the statistics
// need), so a slow first figure can be laid at the right door. Targets: the first figures
// within 1 s; no frame over 50 ms while the charts draw.

import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { LONG_FRAME_MS, launchBrowser, ms, openRepoPage, printFrames, recordFrames, startServer } from "./ui_common.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const REPO = option("--repo", "/tmp/korvane-bench/dashboard/repo-0");
const RUNS = Number(option("--runs", "5"));
const FIRST_FIGURES_MS = 1000;

if (!existsSync(REPO)) {
  console.error(`no repository at ${REPO}; make one with python3 bench/make_fixtures.py --only dashboard`);
  process.exit(1);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function gitLogMs(days) {
  const started = performance.now();
  execFileSync("git", ["log", "--all", `--since=${days} days ago`, "--format=%H%x00%an%x00%at", "--shortstat"], {
    cwd: REPO,
    maxBuffer: 1 << 30,
    env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1" },
  });
  return performance.now() - started;
}

// In the page, on every frame: when the card, the first figures and the charts are first there.
// The card is the button that shows the repository's path, once it no longer says "Loading...".
function watchDashboard(repo) {
  window.__dash = { card: null, figures: null, charts: null };
  const tick = () => {
    const d = window.__dash;
    const now = performance.now();
    if (d.card === null) {
      const card = [...document.querySelectorAll("button")].find((b) => b.textContent.includes(repo));
      if (card && !card.textContent.includes("Loading...")) d.card = now;
    }
    const insights = document.querySelector('aside[aria-label="Insights"]');
    if (d.figures === null && insights?.querySelector(".tabular-nums")) d.figures = now;
    if (d.charts === null && insights?.querySelector("svg.chart-surface")) d.charts = now;
    if (d.card === null || d.figures === null || d.charts === null) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

async function oneRun(browser) {
  const server = await startServer();
  const opened = await openRepoPage(browser, server, REPO);
  const { page, context, calls } = opened;
  try {
    // The tab's own first screen, then quiet, so the dashboard is measured alone.
    await page.locator("[data-hash]").first().waitFor({ timeout: 60_000 });
    await page.waitForTimeout(1500);
    const { value, frames } = await recordFrames(page, async () => {
      await page.evaluate(watchDashboard, REPO);
      const at = await page.evaluate(() => performance.now());
      await page.keyboard.press("Control+Shift+D");
      await page.waitForFunction(() => window.__dash.card !== null && window.__dash.figures !== null && window.__dash.charts !== null, null, {
        polling: 50,
        timeout: 120_000,
      });
      await page.waitForTimeout(1000);
      const dash = await page.evaluate(() => window.__dash);
      return { card: dash.card - at, figures: dash.figures - at, charts: dash.charts - at };
    });
    const stats = calls.filter((c) => c.command === "get_commit_stats");
    const statsMs = stats.length ? stats[stats.length - 1].ms : NaN;
    const sizes = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .filter((e) => new URL(e.name).pathname === "/ipc/get_commit_stats")
        .map((e) => e.encodedBodySize),
    );

    // A year: every commit; then the expanded insights.
    const insights = page.getByRole("complementary", { name: "Insights" });
    const { frames: yearFrames } = await recordFrames(page, async () => {
      await insights.getByRole("button", { name: "90 days" }).click();
      await page.getByRole("menuitem", { name: "1 year" }).click();
      await insights.getByRole("button", { name: "1 year" }).waitFor();
      await page.waitForFunction(() => !document.querySelector('aside[aria-label="Insights"] [aria-label="Loading insights"]'));
      await page.waitForTimeout(500);
      await insights.getByRole("button", { name: "Expand insights" }).click();
      await page.waitForTimeout(1000);
    });
    return { ...value, frames, yearFrames, statsMs, statsBytes: sizes[sizes.length - 1] ?? NaN };
  } finally {
    await context.close();
    await server.stop();
  }
}

const browser = await launchBrowser();
try {
  const commits = execFileSync("git", ["rev-list", "--count", "--all"], { cwd: REPO, encoding: "utf8" }).trim();
  const recent = execFileSync("git", ["rev-list", "--count", "--all", "--since=90 days ago"], { cwd: REPO, encoding: "utf8" }).trim();
  console.log(`${REPO}: ${commits} commits, ${recent} in the last 90 days; ${RUNS} runs`);
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await oneRun(browser));
  for (const [i, r] of results.entries()) {
    console.log(
      `run ${i + 1}: card ${ms(r.card)}, first figures ${ms(r.figures)}, charts ${ms(r.charts)}; ` +
        `get_commit_stats ${ms(r.statsMs)}, ${(r.statsBytes / 1024).toFixed(1)} KiB`,
    );
    printFrames("  opening", r.frames);
    printFrames("  a year, expanded", r.yearFrames);
  }
  const git90 = median([0, 1, 2].map(() => gitLogMs(90)));
  console.log(`git log of the same 90 days with file counts: ${ms(git90)} (median of 3)`);
  const firstFigures = median(results.map((r) => r.figures));
  console.log(`median: card ${ms(median(results.map((r) => r.card)))}, first figures ${ms(firstFigures)}, charts ${ms(median(results.map((r) => r.charts)))}`);
  const worstOver = Math.max(...results.map((r) => r.frames.over + r.yearFrames.over));
  console.log(`${firstFigures <= FIRST_FIGURES_MS ? "ok  " : "MISS"} first figures within ${FIRST_FIGURES_MS} ms (median)`);
  console.log(`${worstOver === 0 ? "ok  " : "MISS"} no frame over ${LONG_FRAME_MS} ms while the charts draw (worst run: ${worstOver})`);
} finally {
  await browser.close();
}
