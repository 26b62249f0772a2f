// What the UI benchmarks share: a `korvane --serve` of the release build on a temporary HOME,
// Debian's Chromium through the end-to-end harness, a page opened straight onto a repository
// tab, and a frame recorder. Run by hand, never in CI:
//
//   cmake --preset release && (cd ui && npm run build) && cmake --build --preset release --target korvane
//   node bench/ui_changes.mjs      (or ui_diff.mjs, ui_typing.mjs)
//
// KORVANE_BIN picks another executable (default build/release/shell/korvane).

import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// The harness sits beside the UI's node_modules, where playwright-core is found.
export { git, launchBrowser, makeRepo, numberedLines } from "../ui/e2e/harness.mjs";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");

/** The frames the benchmarks judge against: none may take longer than this. */
export const LONG_FRAME_MS = 50;

/** Starts the server on a temporary HOME; resolves with its address and a stop function. */
export async function startServer() {
  const binary = process.env.KORVANE_BIN || join(ROOT, "build/release/shell/korvane");
  if (!existsSync(binary)) throw new Error(`no korvane at ${binary}; build the release preset first`);
  const home = mkdtempSync(join(tmpdir(), "korvane-bench-home-"));
  const child = spawn(binary, ["--serve", "--port", "0"], {
    env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: "1" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const line = await new Promise((resolveLine, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolveLine(text.slice(0, end));
    });
    child.on("exit", (code) => reject(new Error(`korvane --serve ended (status ${code})`)));
  });
  const match = /^Korvane is serving on (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)$/.exec(line);
  if (!match) throw new Error(`unexpected first line from the server: ${line}`);
  const url = new URL(match[1]);
  return {
    url: url.href,
    origin: url.origin,
    token: new URLSearchParams(url.hash.slice(1)).get("token"),
    async stop() {
      child.kill("SIGTERM");
      await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Runs in the page before its own code: every animation frame's distance from the previous
// one, and the browser's long-animation-frame entries where it has them.
export function frameRecorder() {
  const state = { recording: false, last: 0, deltas: [], loaf: [] };
  window.__bench = state;
  const tick = (now) => {
    if (state.recording && state.last) state.deltas.push(now - state.last);
    state.last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  try {
    new PerformanceObserver((list) => {
      if (!state.recording) return;
      for (const entry of list.getEntries()) state.loaf.push(entry.duration);
    }).observe({ type: "long-animation-frame", buffered: false });
  } catch {
    // This Chromium has no long-animation-frame entries; the frame distances still count.
  }
}

/**
 * A page whose only tab shows `repoPath`, put in place through the session the shell restores
 * at start, so the figures begin with the tab and not with clicks on the welcome screen.
 */
export async function openRepoPage(browser, server, repoPath, { width = 1400, height = 900 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(frameRecorder);
  await context.addInitScript((path) => {
    if (sessionStorage.getItem("bench-session-set")) return;
    sessionStorage.setItem("bench-session-set", "1");
    const tab = { id: "tab-1-1", repoPath: path };
    localStorage.setItem("korvane:session", JSON.stringify({ tabs: [tab], activeTabId: tab.id }));
  }, repoPath);
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
  // Every call to the core with its time from the page's start and its duration, so a slow
  // first paint can be laid at the door of the call that held it up.
  const calls = [];
  page.on("requestfinished", (r) => {
    const path = new URL(r.url()).pathname;
    if (!path.startsWith("/ipc/")) return;
    const t = r.timing();
    calls.push({ command: path.slice(5), start: t.startTime, ms: t.responseEnd });
  });
  const started = Date.now();
  await page.goto(server.url);
  return { context, page, calls, started };
}

/** The calls to the core that had started by `untilMs` after the page's start, slowest first. */
export function printCalls(label, { calls, started }, untilMs, count = 6) {
  const early = calls.filter((c) => c.start - started <= untilMs).sort((a, b) => b.ms - a.ms);
  const shown = early
    .slice(0, count)
    .map((c) => `${c.command} ${ms(c.ms)} (from ${ms(c.start - started)})`)
    .join(", ");
  console.log(`${label}: ${early.length} calls; slowest: ${shown}`);
}

/** Runs `work` while recording frames; answers the work's value and the frame figures. */
export async function recordFrames(page, work) {
  await page.evaluate(() => {
    Object.assign(window.__bench, { recording: true, last: 0, deltas: [], loaf: [] });
  });
  const value = await work();
  const frames = await page.evaluate(() => {
    window.__bench.recording = false;
    return { deltas: window.__bench.deltas, loaf: window.__bench.loaf };
  });
  return { value, frames: frameFigures(frames) };
}

function frameFigures({ deltas, loaf }) {
  const sorted = [...deltas].sort((a, b) => a - b);
  const pick = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0);
  return {
    frames: deltas.length,
    p50: pick(0.5),
    p95: pick(0.95),
    max: sorted.length ? sorted[sorted.length - 1] : 0,
    over: deltas.filter((d) => d > LONG_FRAME_MS).length,
    longAnimationFrames: loaf.length,
    longestAnimationFrame: loaf.length ? Math.max(...loaf) : 0,
  };
}

export function ms(value) {
  return `${value.toFixed(1)} ms`;
}

/** One line per figure, and a verdict against the long-frame target. */
export function printFrames(label, f) {
  console.log(
    `${label}: ${f.frames} frames, p50 ${ms(f.p50)}, p95 ${ms(f.p95)}, max ${ms(f.max)}, ` +
      `${f.over} over ${LONG_FRAME_MS} ms; long animation frames: ${f.longAnimationFrames}` +
      (f.longAnimationFrames ? ` (longest ${ms(f.longestAnimationFrame)})` : ""),
  );
}

/** Waits until the next two animation frames have run (a click's effect is on screen). */
export function nextPaint(page) {
  return page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
  );
}

/**
 * Scrolls `scroller` from top to bottom with the mouse wheel over its middle, `step` pixels a
 * notch, a notch every other frame, as a user going through a long list would.
 */
export async function wheelToBottom(page, scroller, step = 400) {
  const box = await scroller.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  let notches = 0;
  for (;;) {
    const done = await scroller.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1);
    if (done || notches > 5000) break;
    await page.mouse.wheel(0, step);
    await nextPaint(page);
    notches++;
  }
  return notches;
}

/** Sends an event through the core, as the native menu does for its items (`menu:{id}`). */
export async function emitEvent(page, server, event, payload = null) {
  const answer = await page.evaluate(
    async ({ token, event, payload }) => {
      const r = await fetch("/ipc/event:emit", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
        body: JSON.stringify({ event, payload }),
      });
      return r.json();
    },
    { token: server.token, event, payload },
  );
  if (!answer.ok) throw new Error(`event:emit ${event}: ${JSON.stringify(answer.error)}`);
}

/**
 * Milliseconds from the press on `target` until `readyAt` (run in the page on every animation
 * frame; it answers `performance.now()` once what it waits for is there, else false), both
 * read from the page's own clock.
 */
export async function timeFromClick(page, target, readyAt, arg) {
  await page.evaluate(() => {
    window.__benchPressAt = null;
    addEventListener("pointerdown", () => (window.__benchPressAt = performance.now()), {
      capture: true,
      once: true,
    });
  });
  await target.click();
  const handle = await page.waitForFunction(readyAt, arg, { polling: "raf", timeout: 120_000 });
  const at = await handle.jsonValue();
  const pressAt = await page.evaluate(() => window.__benchPressAt);
  return at - pressAt;
}
