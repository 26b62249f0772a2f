// Opening a repository: the time from the click on "Open" in the welcome screen's open dialog
// until the first rows of the commit log are drawn, on a small repository (44 commits with
// merges, tags, a stash and a bare origin) and on a long generated history; the calls the page
// makes to the core in the first 5 s after the click, per command; and each read's own time
// in the core, asked alone. Targets: first rows within 500 ms on the small repository and
// within 1.2 × `git log --topo-order -n 300` + 300 ms on the long history; every read once.
// Run by hand, never in CI (see ui_common.mjs):
//
//   bench/make_fixtures.py --only history --scale 0.4     (80k commits; the default is 200k)
//   node bench/open_repo_bench.mjs [HISTORY]
//
// HISTORY defaults to KORVANE_BENCH_REPO, else /tmp/korvane-bench/history; the bench opens a
// local clone of it with a thousand tags, so the history also has a remote (not on GitHub)
// and a long tag list. KORVANE_OPEN_RUNS sets the opens per repository (default 5; each on a
// fresh server, so no repository is already open in the core); KORVANE_OPEN_ONLY=small or
// =large measures one of the two.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { git, launchBrowser, makeRepo, ms, startServer } from "./ui_common.mjs";

const historyPath = process.argv[2] || process.env.KORVANE_BENCH_REPO || "/tmp/korvane-bench/history";
const runs = Number(process.env.KORVANE_OPEN_RUNS) || 5;
const WINDOW_MS = 5000;
const SMALL_TARGET_MS = 500;
const only = process.env.KORVANE_OPEN_ONLY || "";

if (only !== "small" && !existsSync(historyPath)) {
  console.error(`no repository at ${historyPath}; make one with bench/make_fixtures.py --only history`);
  process.exit(2);
}

// ---- fixtures ------------------------------------------------------------------------------

/**
 * 44 commits on main and three topic branches merged back with merge commits, five tags (two
 * annotated), a bare origin that has all but the last commit, and a stash.
 */
function smallRepo() {
  const repo = makeRepo("open-small", { files: { "README.md": "# Small\n" } });
  let n = 1;
  const commit = (what) => {
    n += 1;
    repo.commit(`${what} ${n}`, { [`notes/${what}.txt`]: `${what} ${n}\n` });
  };
  for (let round = 0; round < 3; round++) {
    for (let i = 0; i < 5; i++) commit("main");
    repo.git("checkout", "-q", "-b", `topic-${round}`);
    for (let i = 0; i < 4; i++) commit(`topic-${round}`);
    repo.git("checkout", "-q", "main");
    commit("main");
    repo.git("merge", "-q", "--no-ff", "-m", `Merge branch 'topic-${round}'`, `topic-${round}`);
    n += 1;
    repo.git("tag", ...(round % 2 ? ["-a", "-m", `Release ${round}`] : []), `v0.${round + 1}.0`);
  }
  while (n < 43) commit("main");
  repo.git("tag", "v1.0.0");
  repo.git("tag", "-a", "-m", "Release 1.1", "v1.1.0", "HEAD~2");
  const origin = join(mkdtempSync(join(realpathSync(tmpdir()), "korvane-open-origin-")), "origin.git");
  git(repo.path, "clone", "-q", "--bare", repo.path, origin);
  repo.git("remote", "add", "origin", origin);
  repo.git("fetch", "-q", "origin");
  repo.git("branch", "-q", "--set-upstream-to=origin/main", "main");
  commit("main");
  repo.write("notes/main.txt", "work in progress\n");
  repo.git("stash", "push", "-q", "-m", "work in progress");
  return { path: repo.path, cleanup: () => rmSync(join(origin, ".."), { recursive: true, force: true }) };
}

/** A local clone of the long history (its origin is a path), with a thousand lightweight tags. */
function largeRepo(source) {
  const dir = mkdtempSync(join(realpathSync(tmpdir()), "korvane-open-large-"));
  const path = join(dir, "history");
  execFileSync("git", ["clone", "-q", "--local", source, path]);
  const commits = execFileSync("git", ["rev-list", "--first-parent", "HEAD"], {
    cwd: path,
    encoding: "utf8",
    maxBuffer: 1 << 30,
  })
    .trim()
    .split("\n");
  const step = Math.max(1, Math.floor(commits.length / 1000));
  let updates = "";
  for (let i = 0, t = 0; i < commits.length && t < 1000; i += step, t++) {
    updates += `create refs/tags/release-${String(1000 - t).padStart(4, "0")} ${commits[i]}\n`;
  }
  execFileSync("git", ["update-ref", "--stdin"], { cwd: path, input: updates });
  const count = Number(execFileSync("git", ["rev-list", "--count", "--all"], { cwd: path, encoding: "utf8" }));
  return { path, commits: count, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// ---- measuring -----------------------------------------------------------------------------

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

/** The median of five `git log --topo-order -n 300` runs (after one to warm the caches). */
function gitLogMs(path) {
  const once = () => {
    const t = process.hrtime.bigint();
    execFileSync("git", ["log", "--topo-order", "-n", "300"], { cwd: path, stdio: ["ignore", "ignore", "inherit"] });
    return Number(process.hrtime.bigint() - t) / 1e6;
  };
  once();
  return median(Array.from({ length: 5 }, once));
}

// Runs in the page before its own code: every call's timing is kept.
function keepTimings() {
  performance.setResourceTimingBufferSize(100_000);
}

/**
 * One open on a fresh server: the welcome screen's open dialog, the path typed, then the time
 * from the press on "Open" until a commit row is drawn, and every call to the core that
 * started in the WINDOW_MS after the press (page clock: start, the moment the request left
 * after waiting for a connection, end).
 */
async function openOnce(browser, path) {
  const server = await startServer();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    await context.addInitScript(keepTimings);
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
    const bodies = new Map();
    page.on("request", (r) => {
      const p = new URL(r.url()).pathname;
      if (p.startsWith("/ipc/") && !bodies.has(p.slice(5))) bodies.set(p.slice(5), r.postData());
    });
    await page.goto(server.url);
    await page.getByRole("button", { name: /^Open existing repo/ }).click();
    const dialog = page.getByRole("dialog", { name: "Open Repository" });
    await dialog.getByLabel("Repository path").fill(path);
    await page.evaluate(() => {
      window.__pressAt = null;
      window.__rowsAt = null;
      addEventListener("pointerdown", () => (window.__pressAt = performance.now()), { capture: true, once: true });
      // The rows count as drawn in the first frame after they are in the document: the time of
      // that frame's animation callbacks, just before it paints. (Polling from the test driver
      // instead lags by up to 200 ms while the page is busy right after the rows.)
      const seen = new MutationObserver(() => {
        if (!document.querySelector('[role="listbox"][aria-label="Commits"] [data-hash]')) return;
        seen.disconnect();
        requestAnimationFrame(() => (window.__rowsAt = performance.now()));
      });
      seen.observe(document.body, { subtree: true, childList: true });
    });
    await dialog.getByRole("button", { name: "Open", exact: true }).click();
    const rowsAt = await (
      await page.waitForFunction(() => window.__rowsAt, null, { polling: 50, timeout: 120_000 })
    ).jsonValue();
    const pressAt = await page.evaluate(() => window.__pressAt);
    await page.waitForFunction((until) => performance.now() >= until, pressAt + WINDOW_MS, { polling: 100 });
    const calls = await page.evaluate(
      ({ from, to }) =>
        performance
          .getEntriesByType("resource")
          .filter((e) => new URL(e.name).pathname.startsWith("/ipc/") && e.startTime >= from && e.startTime <= to)
          .map((e) => ({
            command: new URL(e.name).pathname.slice(5),
            start: e.startTime - from,
            sent: (e.requestStart || e.startTime) - from,
            end: e.responseEnd - from,
            bytes: e.encodedBodySize,
          })),
      { from: pressAt, to: pressAt + WINDOW_MS },
    );
    return { firstRows: rowsAt - pressAt, calls, bodies };
  } finally {
    await context.close();
    await server.stop();
  }
}

function countsOf(calls) {
  const counts = new Map();
  for (const c of calls) counts.set(c.command, (counts.get(c.command) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
}

function printTimeline(calls, firstRows) {
  console.log(`  calls of the first open, until the first rows (${ms(firstRows)}), in page time after the press:`);
  for (const c of [...calls].sort((a, b) => a.start - b.start)) {
    if (c.start > firstRows) break;
    const queued = c.sent - c.start > 1 ? `, queued ${ms(c.sent - c.start)}` : "";
    console.log(
      `    ${c.command.padEnd(28)} ${ms(c.start).padStart(10)} → ${ms(c.end).padStart(10)}  ` +
        `(${ms(c.end - c.start)}${queued}, ${c.bytes} B)`,
    );
  }
}

// Read commands may be asked again freely; nothing else is replayed.
const READ = /^(get_|list_|has_|load_)|^stack_list$/;

/** Each read the page made, asked alone on a fresh server: the first time and the median of five more. */
async function readTimes(bodies) {
  const server = await startServer();
  try {
    const ask = async (command, body) => {
      const t = process.hrtime.bigint();
      const r = await fetch(`${server.origin}/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": server.token, "X-Korvane-Window": "main" },
        body: body ?? "{}",
      });
      const text = await r.text();
      return { ms: Number(process.hrtime.bigint() - t) / 1e6, bytes: text.length, ok: JSON.parse(text).ok };
    };
    const rows = [];
    for (const [command, body] of bodies) {
      if (!READ.test(command)) continue;
      const first = await ask(command, body);
      const again = [];
      for (let i = 0; i < 5; i++) again.push((await ask(command, body)).ms);
      rows.push({ command, first: first.ms, warm: median(again), bytes: first.bytes, ok: first.ok });
    }
    return rows.sort((a, b) => b.warm - a.warm);
  } finally {
    await server.stop();
  }
}

async function measure(browser, label, path, targetMs) {
  console.log(`\n== ${label}: ${path}`);
  const logMs = gitLogMs(path);
  console.log(`git log --topo-order -n 300: ${ms(logMs)} (median of 5)`);
  const results = [];
  for (let i = 0; i < runs; i++) results.push(await openOnce(browser, path));
  const firsts = results.map((r) => r.firstRows);
  const first = median(firsts);
  console.log(`click to first log rows: median ${ms(first)} over ${runs} opens (${firsts.map((v) => v.toFixed(0)).join(", ")} ms)`);
  printTimeline(results[0].calls, results[0].firstRows);
  console.log(`  calls per command in the first ${WINDOW_MS / 1000} s (first open):`);
  const counts = countsOf(results[0].calls);
  console.log("    " + counts.map(([c, n]) => `${c} ${n}`).join(", "));
  const repeated = counts.filter(([c, n]) => n > 1 && READ.test(c));
  console.log("  each read in the core alone (first / warm median of 5):");
  for (const r of await readTimes(results[0].bodies)) {
    console.log(
      `    ${r.command.padEnd(28)} ${ms(r.first).padStart(10)} / ${ms(r.warm).padStart(10)}  ${r.bytes} B${r.ok ? "" : " (failed)"}`,
    );
  }
  const target = targetMs ?? 1.2 * logMs + 300;
  return [
    [`${label}: first rows ${ms(first)} within ${ms(target)}`, first <= target],
    [
      `${label}: every read once in the first ${WINDOW_MS / 1000} s${repeated.length ? ` (not: ${repeated.map(([c, n]) => `${c} ×${n}`).join(", ")})` : ""}`,
      repeated.length === 0,
    ],
    [`${label}: no list_prs without a GitHub remote`, !counts.some(([c]) => c === "list_prs")],
  ];
}

let failed = false;
const browser = await launchBrowser();
let small = null;
let large = null;
try {
  const verdicts = [];
  if (only !== "large") {
    small = smallRepo();
    verdicts.push(...(await measure(browser, "small repository (44 commits)", small.path, SMALL_TARGET_MS)));
  }
  if (only !== "small") {
    const t = Date.now();
    large = largeRepo(historyPath);
    console.log(`\n(clone of the history with 1000 tags made in ${Date.now() - t} ms)`);
    verdicts.push(...(await measure(browser, `long history (${large.commits} commits)`, large.path)));
  }
  console.log("");
  for (const [what, ok] of verdicts) console.log(`${ok ? "ok  " : "MISS"} ${what}`);
  failed = verdicts.some(([, ok]) => !ok);
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await browser.close();
  small?.cleanup();
  large?.cleanup();
}
process.exit(failed ? 1 : 0);
