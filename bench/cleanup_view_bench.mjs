// The branch clean-up view and the conflict radar on the safety fixture (300 local branches
// on a long history, a bare origin): how soon each view is usable and how its progress comes
// in while the core works. Each run is on a fresh server (nothing cached), over browser mode
// with the release build. Run by hand, never in CI (see ui_common.mjs):
//
//   bench/make_fixtures.py --only history,safety
//   node bench/cleanup_view_bench.mjs [SAFETY_REPO]
//
// SAFETY_REPO defaults to KORVANE_BENCH_REPO, else /tmp/korvane-bench/safety (the bench works
// on a local clone of it, so the fixture is never changed). KORVANE_CLEANUP_RUNS sets the runs
// per view (default 3); KORVANE_CLEANUP_ONLY=cleanup or =radar measures one of the two.
//
// Clean-up, two ways in (each run on a fresh server):
//   - opened from the toolbar's "Prune Branches" as soon as the log is drawn, its introduction
//     dismissed before: the tab's own classification (begun when the repository opened) is
//     under way, and the view shows that one; timed from the press on "Prune Branches";
//   - the tab's classification over, the view opened and "Scan Branches" pressed in its
//     introduction (a fetch of the origin, then a new classification, with the held result
//     on screen meanwhile); timed from the press on "Scan Branches".
// Each prints when the view was drawn, when branches were on screen (the list under analysis,
// or the held result), the first and last verdict received and drawn, the counter past 0 and
// at n/n, the classification's answer, and the result drawn (analysis ended).
// Radar, timed from the press on "Scan for Conflicts" in its introduction:
//   first progress    the first progress event reached the page, the bar drawn, and the
//                     first branch scanned drawn ("1 / n" or more)
//   end               the counter drawn at n/n, the last event, and the grouped result drawn
// Times are page times (the page's own clock); events are stamped as the page receives them.
// The load average is printed with the figures: on a busy machine every time stretches.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, ms, startServer } from "./ui_common.mjs";

const fixture = process.argv[2] || process.env.KORVANE_BENCH_REPO || "/tmp/korvane-bench/safety";
const runs = Number(process.env.KORVANE_CLEANUP_RUNS) || 3;
const only = process.env.KORVANE_CLEANUP_ONLY || "";
const TIMEOUT_MS = 600_000;

if (!existsSync(join(fixture, ".korvane-fixture"))) {
  console.error(`no safety fixture at ${fixture}; make one with bench/make_fixtures.py --only history,safety`);
  process.exit(2);
}

/** A local clone with the fixture's branches, upstreams and origin, which the runs may change freely. */
function cloneFixture() {
  const dir = mkdtempSync(join(realpathSync(tmpdir()), "korvane-cleanup-bench-"));
  const path = join(dir, "safety");
  execFileSync("git", ["clone", "-q", "--local", "--no-checkout", fixture, path]);
  const branches = execFileSync("git", ["for-each-ref", "--format=%(refname:lstrip=2)", "refs/heads/"], {
    cwd: fixture,
    encoding: "utf8",
  })
    .trim()
    .split("\n");
  const origin = execFileSync("git", ["remote", "get-url", "origin"], { cwd: fixture, encoding: "utf8" }).trim();
  const upstreams = execFileSync(
    "git",
    ["for-each-ref", "--format=%(refname:lstrip=2) %(upstream:lstrip=3)", "refs/heads/"],
    { cwd: fixture, encoding: "utf8" },
  )
    .trim()
    .split("\n")
    .map((l) => l.split(" "))
    .filter(([, up]) => up);
  // The clone's own branches are the fixture's: every local branch, its upstream, the same origin.
  const heads = execFileSync("git", ["for-each-ref", "--format=%(objectname) %(refname:lstrip=2)", "refs/heads/"], {
    cwd: fixture,
    encoding: "utf8",
  });
  const input = heads
    .trim()
    .split("\n")
    .map((l) => l.split(" "))
    .map(([oid, name]) => `update refs/heads/${name} ${oid}\n`)
    .join("");
  execFileSync("git", ["update-ref", "--stdin"], { cwd: path, input });
  execFileSync("git", ["remote", "set-url", "origin", origin], { cwd: path });
  execFileSync("git", ["fetch", "-q", "--prune", "origin"], { cwd: path });
  for (const [name, up] of upstreams) {
    execFileSync("git", ["config", `branch.${name}.remote`, "origin"], { cwd: path });
    execFileSync("git", ["config", `branch.${name}.merge`, `refs/heads/${up}`], { cwd: path });
  }
  execFileSync("git", ["checkout", "-q", "main"], { cwd: path });
  for (const key of ["gc.auto=0", "user.name=Bench", "user.email=bench@example.com"]) {
    const [k, v] = key.split("=");
    execFileSync("git", ["config", k, v], { cwd: path });
  }
  return { path, branches: branches.length, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// ---- in the page -------------------------------------------------------------------------------

// Runs before the page's own code: every event from the core is stamped as it arrives.
function stampEvents() {
  window.__events = [];
  const Native = window.EventSource;
  if (!Native) return;
  window.EventSource = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("open", () => window.__events.push({ at: performance.now(), event: "open" }));
      this.addEventListener("error", () => window.__events.push({ at: performance.now(), event: "error" }));
      this.addEventListener("message", (e) => {
        try {
          const m = JSON.parse(e.data);
          if (m.event === "branch-classification-progress" || m.event === "radar-scan-progress") {
            const p = m.payload ?? {};
            window.__events.push({ at: performance.now(), event: m.event, done: p.done, total: p.total, verdict: !!p.branch, start: !!p.pending });
          }
        } catch {
          // Not an event message.
        }
      });
    }
  };
}

/**
 * Starts recording, on every animation frame, the first frame at which each of `checks`
 * (names of the probes below) holds, and the time of the next press.
 */
function startRecording(checks) {
  const probes = {
    cleanupOpen() {
      return !!document.querySelector('[aria-label="Branch Management"] [aria-label="Scan progress"], [aria-label="Branch Management"] [data-testid="branches-view"]');
    },
    cleanupUsable() {
      // The branches on screen: the list under analysis, or a classification held from before.
      const root = '[aria-label="Branch Management"]';
      return !!document.querySelector(`${root} [aria-label="Scan progress"] li, ${root} [data-testid="branches-view"] [aria-label="Safe to Delete"]`);
    },
    cleanupList() {
      const rows = document.querySelectorAll('[aria-label="Branch Management"] [aria-label="Scan progress"] li');
      return rows.length > 0 ? rows.length : false;
    },
    cleanupFirstVerdict() {
      const rows = document.querySelectorAll('[aria-label="Branch Management"] [aria-label="Scan progress"] li');
      for (const r of rows) if (!r.textContent.endsWith("checking…")) return true;
      return false;
    },
    cleanupLastVerdict() {
      const rows = document.querySelectorAll('[aria-label="Branch Management"] [aria-label="Scan progress"] li');
      if (rows.length === 0) return false;
      for (const r of rows) if (r.textContent.endsWith("checking…")) return false;
      return true;
    },
    cleanupCounter() {
      const p = document.querySelector('[aria-label="Branch Management"] [aria-label="Scan progress"]');
      const m = p && /(\d+) \/ (\d+)/.exec(p.textContent);
      return !!m && m[1] === m[2] && Number(m[2]) > 0;
    },
    cleanupCounterMoved() {
      const p = document.querySelector('[aria-label="Branch Management"] [aria-label="Scan progress"]');
      const m = p && /(\d+) \/ (\d+)/.exec(p.textContent);
      return !!m && Number(m[1]) > 0;
    },
    cleanupResult() {
      // A classification held from before stays on screen while a new one runs: the result
      // counts once a classification answered after the press and the progress is gone.
      const answered = performance
        .getEntriesByType("resource")
        .some((e) => e.name.includes("/ipc/get_branch_classification") && e.responseEnd >= rec.pressAt);
      const view = document.querySelector('[aria-label="Branch Management"] [data-testid="branches-view"]');
      return answered && !!view && !view.querySelector('[aria-label="Scan progress"]');
    },
    radarBar() {
      const s = document.querySelector('[aria-label="Conflict Radar"] [role="status"]');
      return !!s && /\d+ \/ \d+/.test(s.textContent);
    },
    radarAdvance() {
      const s = document.querySelector('[aria-label="Conflict Radar"] [role="status"]');
      const m = s && /(\d+) \/ (\d+)/.exec(s.textContent);
      return !!m && Number(m[1]) > 0;
    },
    radarCounter() {
      const s = document.querySelector('[aria-label="Conflict Radar"] [role="status"]');
      const m = s && /(\d+) \/ (\d+)/.exec(s.textContent);
      return !!m && m[1] === m[2];
    },
    radarResult() {
      const v = document.querySelector('[aria-label="Conflict Radar"] [data-testid="radar-view"]');
      return !!v && /Scanned \d+ branch/.test(v.textContent) && !v.querySelector('[role="status"]');
    },
  };
  const rec = { pressAt: null, at: {}, value: {} };
  window.__rec = rec;
  window.__events = [];
  addEventListener("pointerdown", () => (rec.pressAt = performance.now()), { capture: true, once: true });
  const tick = (now) => {
    if (rec.pressAt !== null) {
      for (const name of checks) {
        if (name in rec.at) continue;
        const v = probes[name]();
        if (v !== false) {
          rec.at[name] = now;
          rec.value[name] = v;
        }
      }
    }
    if (checks.some((c) => !(c in rec.at))) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// ---- runs ------------------------------------------------------------------------------------

async function withPage(browser, repo, setup, work) {
  const server = await startServer();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    await context.addInitScript(stampEvents);
    // The page opens straight onto the repository's tab, restored from the session.
    await context.addInitScript((path) => {
      const tab = { id: "tab-1-1", repoPath: path };
      localStorage.setItem("korvane:session", JSON.stringify({ tabs: [tab], activeTabId: tab.id }));
    }, repo.path);
    await context.addInitScript(setup, repo.path);
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
    await page.goto(server.url);
    await page.locator('[role="listbox"][aria-label="Commits"] [data-hash]').first().waitFor({ timeout: 120_000 });
    return await work(page);
  } finally {
    await context.close();
    await server.stop();
  }
}

async function results(page, checks) {
  const last = checks[checks.length - 1];
  await page.waitForFunction((name) => window.__rec && name in window.__rec.at, last, { polling: 200, timeout: TIMEOUT_MS });
  // The other marks may still be missing: a frame can go from one state past the next.
  return page.evaluate(() => {
    const rec = window.__rec;
    const rel = (t) => (t === undefined || t === null ? null : t - rec.pressAt);
    return {
      at: Object.fromEntries(Object.entries(rec.at).map(([k, v]) => [k, rel(v)])),
      value: rec.value,
      events: window.__events.map((e) => ({ ...e, at: rel(e.at) })),
      calls: performance
        .getEntriesByType("resource")
        .filter((e) => e.name.includes("/ipc/get_branch_classification"))
        .map((e) => ({ start: rel(e.startTime), end: e.responseEnd > 0 ? rel(e.responseEnd) : null })),
    };
  });
}

const CLEANUP_CHECKS = [
  "cleanupOpen",
  "cleanupUsable",
  "cleanupList",
  "cleanupFirstVerdict",
  "cleanupLastVerdict",
  "cleanupCounterMoved",
  "cleanupCounter",
  "cleanupResult",
];
const RADAR_CHECKS = ["radarBar", "radarAdvance", "radarCounter", "radarResult"];
const cleanupButton = (page) =>
  page.getByRole("toolbar", { name: "Repository toolbar" }).getByRole("button", { name: "Prune Branches" });

function cleanupFigures(r) {
  const ev = r.events.filter((e) => e.event === "branch-classification-progress");
  const verdicts = ev.filter((e) => e.verdict);
  const call = r.calls.at(-1);
  return {
    ...r.at,
    rows: r.value.cleanupList ?? 0,
    callStart: call?.start ?? null,
    callEnd: call?.end ?? null,
    startEvent: ev.find((e) => e.start)?.at ?? null,
    firstVerdictEvent: verdicts[0]?.at ?? null,
    lastVerdictEvent: verdicts.at(-1)?.at ?? null,
    verdictEvents: verdicts.length,
    total: ev[0]?.total ?? 0,
  };
}

/**
 * The view opened as soon as the repository's log is drawn, its introduction dismissed
 * before: the tab has begun its own classification on opening, and the view shows that one.
 */
async function cleanupOnOpen(browser, repo) {
  return withPage(
    browser,
    repo,
    (path) => localStorage.setItem(`korvane:skipBranchIntro:${path}`, "1"),
    async (page) => {
      await page.evaluate(startRecording, CLEANUP_CHECKS);
      await cleanupButton(page).click();
      return cleanupFigures(await results(page, CLEANUP_CHECKS));
    },
  );
}

/** The tab's own classification over, the view opened and "Scan Branches" pressed in its introduction. */
async function cleanupScan(browser, repo) {
  return withPage(
    browser,
    repo,
    () => {},
    async (page) => {
      await page.waitForFunction(
        () =>
          performance
            .getEntriesByType("resource")
            .some((e) => e.name.includes("/ipc/get_branch_classification") && e.responseEnd > 0),
        null,
        { polling: 200, timeout: TIMEOUT_MS },
      );
      await cleanupButton(page).click();
      const scan = page.getByRole("complementary", { name: "Branch Management" }).getByRole("button", { name: "Scan Branches" });
      await scan.waitFor();
      await page.evaluate(startRecording, CLEANUP_CHECKS);
      await scan.click();
      return cleanupFigures(await results(page, CLEANUP_CHECKS));
    },
  );
}

async function radarOnce(browser, repo) {
  return withPage(
    browser,
    repo,
    () => {},
    async (page) => {
      await page.getByRole("toolbar", { name: "Repository toolbar" }).getByRole("button", { name: "Conflict Radar" }).click();
      const sheet = page.getByRole("complementary", { name: "Conflict Radar" });
      const start = sheet.getByRole("button", { name: "Scan for Conflicts" });
      await start.waitFor();
      await page.evaluate(startRecording, RADAR_CHECKS);
      await start.click();
      const r = await results(page, RADAR_CHECKS);
      const ev = r.events.filter((e) => e.event === "radar-scan-progress");
      return {
        ...r.at,
        firstEvent: ev[0]?.at ?? null,
        firstAdvanceEvent: ev.find((e) => e.done > 0)?.at ?? null,
        lastEvent: ev.at(-1)?.at ?? null,
        events: ev.length,
        total: ev[0]?.total ?? 0,
      };
    },
  );
}

// ---- report ----------------------------------------------------------------------------------

function median(values) {
  const v = values.filter((x) => x !== null && x !== undefined).sort((a, b) => a - b);
  return v.length ? v[Math.floor((v.length - 1) / 2)] : null;
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function printRows(rows, results) {
  for (const [label, key] of rows) {
    const values = results.map((r) => r[key]);
    const shown = values.map((v) => (v === null || v === undefined ? "–" : v.toFixed(0))).join(", ");
    const m = median(values);
    console.log(`  ${label.padEnd(42)} ${m === null ? "not seen".padStart(12) : ms(m).padStart(12)}   (${shown} ms)`);
  }
}

const browser = await launchBrowser();
const repo = cloneFixture();
let failed = false;
try {
  console.log(`${fixture}: ${repo.branches} local branches; ${runs} runs per view, each on a fresh server`);
  console.log(`load average before: ${load()} (${cpus().length} cores)`);
  if (only !== "radar") {
    const scenarios = [
      ["opened while the tab classifies (just after the repository opened)", "Prune Branches", cleanupOnOpen],
      ["a new scan from the introduction (the tab's own classification over)", "Scan Branches", cleanupScan],
    ];
    for (const [what, button, once] of scenarios) {
      const all = [];
      for (let i = 0; i < runs; i++) {
        const r = await once(browser, repo);
        all.push(r);
        console.log(
          `  run ${i + 1}: list ${r.cleanupList?.toFixed(0) ?? "–"} ms (${r.rows} rows), last verdict received ` +
            `${r.lastVerdictEvent?.toFixed(0) ?? "–"} ms, result ${r.cleanupResult?.toFixed(0)} ms (load ${load()})`,
        );
      }
      const r0 = all[0];
      console.log(
        `\n== clean-up view, ${what}: ${r0.total} branches analysed, ${r0.verdictEvents} verdict events seen; ` +
          `median, from the press on "${button}"`,
      );
      printRows(
        [
          ["get_branch_classification sent", "callStart"],
          ["view drawn (progress or held result)", "cleanupOpen"],
          ["start event (branch list) received", "startEvent"],
          ["branches on screen (list or held result)", "cleanupUsable"],
          ["list under analysis drawn", "cleanupList"],
          ["first verdict received", "firstVerdictEvent"],
          ["first verdict drawn", "cleanupFirstVerdict"],
          ["last verdict received", "lastVerdictEvent"],
          ["last verdict drawn", "cleanupLastVerdict"],
          ["counter drawn past 0", "cleanupCounterMoved"],
          ["counter drawn at n/n", "cleanupCounter"],
          ["get_branch_classification answered", "callEnd"],
          ["result drawn (analysis ended)", "cleanupResult"],
        ],
        all,
      );
      const usable = all.every((r) => r.cleanupUsable !== undefined && r.cleanupUsable < r.cleanupResult);
      const before = (r, key) => r[key] !== undefined && r[key] < r.cleanupResult;
      const streamed = all.every((r) => before(r, "cleanupFirstVerdict") || before(r, "cleanupCounterMoved"));
      console.log(`  ${usable ? "ok  " : "MISS"} branches are on screen before the analysis ends`);
      console.log(`  ${streamed ? "ok  " : "MISS"} progress is drawn as the verdicts come (list or counter), before the analysis ends`);
      failed ||= !usable || !streamed;
    }
  }
  if (only !== "cleanup") {
    const all = [];
    for (let i = 0; i < runs; i++) {
      const r = await radarOnce(browser, repo);
      all.push(r);
      console.log(`  radar run ${i + 1}: first advance ${r.radarAdvance?.toFixed(0)} ms, result ${r.radarResult?.toFixed(0)} ms (load ${load()})`);
    }
    console.log(`\n== conflict radar: ${all[0].total} branches scanned, ${all[0].events} progress events; median, from the press on "Scan for Conflicts"`);
    printRows(
      [
        ["first progress event received", "firstEvent"],
        ["progress bar drawn", "radarBar"],
        ["first branch done received", "firstAdvanceEvent"],
        ["first branch done drawn", "radarAdvance"],
        ["last progress event received", "lastEvent"],
        ["counter drawn at n/n", "radarCounter"],
        ["result drawn (scan ended)", "radarResult"],
      ],
      all,
    );
    const shows = all.every((r) => r.radarAdvance !== undefined && r.radarAdvance < r.radarResult);
    console.log(`  ${shows ? "ok  " : "MISS"} the radar shows progress while it scans`);
    failed ||= !shows;
  }
  console.log(`\nload average after: ${load()}`);
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await browser.close();
  repo.cleanup();
}
process.exit(failed ? 1 : 0);
