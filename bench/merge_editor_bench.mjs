// The merge editor window on a 20,000-line file with 500 conflicts (the fixture of
// bench/prepare_conflict_bench.py), in Chromium over browser mode: the time from the answer of
// prepare_conflict_file to the first frame that shows the panes' rows, the frames while the
// result pane is scrolled from top to bottom, and the time from typing a search to its count.
// Targets: first screen within 300 ms of the answer, no frame over 50 ms while scrolling, the
// search's count within 50 ms. Run by hand, never in CI (see ui_common.mjs):
//
//   node bench/merge_editor_bench.mjs [runs]      (default 3 windows, each on a fresh server)

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { LONG_FRAME_MS, ROOT, frameRecorder, launchBrowser, ms, recordFrames, startServer } from "./ui_common.mjs";

const runs = Number(process.argv[2]) || 3;
// Pixels per wheel step while skimming: 2400 is a fling (a new screen of rows every frame),
// KORVANE_WHEEL_PX=120 a mouse wheel's notch.
const wheelPx = Number(process.env.KORVANE_WHEEL_PX) || 2400;
const FILE = "src/big.ts";
const FIRST_SCREEN_MS = 300;
const SEARCH_MS = 50;
const SEARCH_DELAY_MS = 150; // the search bar's wait after a key (QUERY_DELAY_MS)

function makeFixture(work) {
  const script = [
    "import sys, os",
    `sys.path.insert(0, ${JSON.stringify(join(ROOT, "bench"))})`,
    "from pathlib import Path",
    "from prepare_conflict_bench import make_fixture",
    "env = dict(os.environ, GIT_CONFIG_NOSYSTEM='1', GIT_AUTHOR_NAME='Bench', GIT_AUTHOR_EMAIL='b@example.com',",
    "           GIT_COMMITTER_NAME='Bench', GIT_COMMITTER_EMAIL='b@example.com')",
    `print(make_fixture(Path(${JSON.stringify(work)}), env, 20000, 500))`,
  ].join("\n");
  return execFileSync("python3", ["-c", script], { encoding: "utf8" }).trim();
}

// Before the page's own code: marks the first frame in which the result pane holds rows.
function markFirstRows() {
  window.__rowsAt = null;
  const seen = new MutationObserver(() => {
    if (!document.querySelector('[data-testid="merge-pane-result"] [data-index]')) return;
    seen.disconnect();
    requestAnimationFrame(() => (window.__rowsAt = performance.now()));
  });
  addEventListener("DOMContentLoaded", () => seen.observe(document.body, { subtree: true, childList: true }));
}

async function oneWindow(browser, repo) {
  const server = await startServer();
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  try {
    await context.addInitScript(frameRecorder);
    await context.addInitScript(markFirstRows);
    // The first-use guide is a dialog over the window; the bench measures the editor, not it.
    await context.addInitScript(() => localStorage.setItem("korvane-merge-onboarding-seen", "true"));
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
    await page.goto(`${server.origin}/index.html?window=merge#token=${server.token}`);
    await page.getByText("Waiting for merge data…").waitFor();
    await page.evaluate(
      async ({ token, payload }) => {
        const r = await fetch("/ipc/event:emit", {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
          body: JSON.stringify({ event: "merge-editor:init", payload }),
        });
        if (!(await r.json()).ok) throw new Error("event:emit failed");
      },
      {
        token: server.token,
        payload: {
          repoPath: repo,
          operation: "merge",
          sourceBranch: "topic",
          targetBranch: "main",
          conflictFiles: [{ file: FILE, status: "UU", resolved: false }],
        },
      },
    );
    const guide = page.getByRole("dialog", { name: "Welcome to the Merge Editor" });
    const rowsAt = await (await page.waitForFunction(() => window.__rowsAt, null, { polling: 50, timeout: 60_000 })).jsonValue();
    if (await guide.isVisible()) throw new Error("the first-use guide is shown: its storage key changed");
    const answered = await page.evaluate(() => {
      const entry = performance
        .getEntriesByType("resource")
        .find((e) => new URL(e.name).pathname === "/ipc/prepare_conflict_file");
      return entry ? entry.responseEnd : null;
    });
    if (answered === null) throw new Error("no prepare_conflict_file call seen");

    // Scroll the result pane in wheel steps, as a user skims the file.
    const pane = page.getByTestId("merge-pane-result");
    const box = await pane.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const { frames } = await recordFrames(page, async () => {
      for (let i = 0; i < 120; i++) {
        await page.mouse.wheel(0, wheelPx);
        await page.waitForTimeout(16);
      }
    });

    // The search bar over the result: from the last key to the count shown. The bar waits
    // SEARCH_DELAY_MS after a key before it searches, so the search's own time is the rest.
    await page.keyboard.press("Control+f");
    const input = page.getByRole("textbox", { name: "Search" });
    await input.waitFor();
    await input.fill("comput");
    await page.waitForFunction(() => /\d+ of \d+|No results/.test(document.body.innerText));
    const searched = await page.evaluate(async () => {
      const field = document.querySelector('input[aria-label="Search"]');
      const counter = () => (document.body.innerText.match(/(\d+) of (\d+)/) ?? [])[2];
      const old = counter();
      const started = performance.now();
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      setter.call(field, "compute_ours");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      while (counter() === old) {
        await new Promise((r) => requestAnimationFrame(r));
        if (performance.now() - started > 5000) return null;
      }
      return performance.now() - started;
    });
    return { firstScreen: rowsAt - answered, frames, search: searched === null ? null : searched - SEARCH_DELAY_MS };
  } finally {
    await context.close();
    await server.stop();
  }
}

const work = mkdtempSync(join(tmpdir(), "korvane-merge-bench-"));
const browser = await launchBrowser();
try {
  const repo = makeFixture(work);
  console.log(`${repo}/${FILE}: 20000 lines, 500 conflicts; ${runs} windows; ${wheelPx} px a wheel step`);
  const results = [];
  for (let i = 0; i < runs; i++) results.push(await oneWindow(browser, repo));
  for (const [i, r] of results.entries()) {
    const f = r.frames;
    console.log(
      `window ${i + 1}: first screen ${ms(r.firstScreen)} after the answer; scrolling ${f.frames} frames, ` +
        `median ${ms(f.p50)}, p95 ${ms(f.p95)}, max ${ms(f.max)}, ${f.over} over ${LONG_FRAME_MS} ms; ` +
        `search ${r.search === null ? "no count within 5 s" : ms(r.search)}`,
    );
  }
  const worst = (pick) => Math.max(...results.map(pick));
  const verdicts = [
    [`first screen within ${FIRST_SCREEN_MS} ms of the answer`, worst((r) => r.firstScreen) <= FIRST_SCREEN_MS],
    [`no frame over ${LONG_FRAME_MS} ms while scrolling`, worst((r) => r.frames.over) === 0],
    [`search count within ${SEARCH_MS} ms`, results.every((r) => r.search !== null && r.search <= SEARCH_MS)],
  ];
  for (const [label, ok] of verdicts) console.log(`${ok ? "ok  " : "MISS"} ${label}`);
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
