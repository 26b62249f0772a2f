// The commit log over a long history: how soon rows are drawn once an answer is in, whether
// scrolling page by page ever waits for the next page (wheel notches that leave the list where
// it was), how the page keeps its frames while the whole history arrives, and the frames while
// the whole list is scrolled from top to bottom with the mouse wheel. Targets: rows within
// 300 ms of their answer, no notch without movement while paging, no frame over 50 ms. Run by
// hand (see ui_common.mjs):
//
//   bench/make_fixtures.py --only history          (200k commits; --scale 0.5 for 100k)
//   node bench/log_scroll_bench.mjs [REPO]
//
// REPO defaults to KORVANE_BENCH_REPO, else /tmp/korvane-bench/history. KORVANE_SCROLL_STEP
// sets the pixels per wheel notch (default 2400, a hundred rows); KORVANE_PAGED_ROWS the rows
// scrolled page by page before the whole history is loaded (default 30,000). KORVANE_SCROLL_ALLOC=1 samples
// what the page allocates while scrolling and prints the largest allocators: unlike frame times,
// that figure holds on a busy machine.

import { existsSync } from "node:fs";
import {
  LONG_FRAME_MS,
  launchBrowser,
  ms,
  openRepoPage,
  printCalls,
  nextPaint,
  printFrames,
  recordFrames,
  startServer,
  wheelToBottom,
} from "./ui_common.mjs";

const repoPath = process.argv[2] || process.env.KORVANE_BENCH_REPO || "/tmp/korvane-bench/history";
const step = Number(process.env.KORVANE_SCROLL_STEP) || 2400;
const sampleAlloc = process.env.KORVANE_SCROLL_ALLOC === "1";
const pagedRows = Number(process.env.KORVANE_PAGED_ROWS) || 30_000;
if (!existsSync(repoPath)) {
  console.error(`no repository at ${repoPath}; make one with bench/make_fixtures.py --only history`);
  process.exit(2);
}

// Runs in the page before its own code: keeps every call's timing (the default buffer holds
// 250, fewer than a long session's status polls) and notes, on every frame, when the list's
// height changes, so each answer can be matched with the frame that drew its rows.
function listWatcher() {
  performance.setResourceTimingBufferSize(100_000);
  const state = { heights: [] };
  window.__logBench = state;
  let last = -1;
  const tick = (now) => {
    const inner = document.querySelector('[role="listbox"][aria-label="Commits"] > div');
    const height = inner ? parseFloat(inner.style.height) || 0 : 0;
    if (height !== last) {
      state.heights.push({ at: now, rows: height / 24 });
      last = height;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

/** The log answers so far, in the page's clock: when each finished arriving. */
function logAnswers(page) {
  return page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .filter((e) => new URL(e.name).pathname === "/ipc/get_commit_log")
      .map((e) => ({ start: e.startTime, end: e.responseEnd, bytes: e.encodedBodySize })),
  );
}

/**
 * For each frame that showed a new row count, the time since the latest answer before it: how
 * long the rows of an answer took to be drawn. (An answer that adds nothing to what is shown,
 * such as a first chunk shorter than the page already there, draws nothing and is not counted.)
 */
function drawDelays(answers, heights) {
  const out = [];
  for (const h of heights) {
    const answer = answers.filter((a) => a.end <= h.at).at(-1);
    if (answer) out.push({ rows: h.rows, delay: h.at - answer.end });
  }
  return out;
}

/** The page's JavaScript heap in use, in MiB, after a collection (DevTools protocol). */
async function heapMiB(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    return usedSize / 2 ** 20;
  } finally {
    await cdp.detach();
  }
}

/** Sampled allocation while `work` runs: the total, and the functions that allocated most. */
async function sampledAllocation(page, work) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("HeapProfiler.enable");
    await cdp.send("HeapProfiler.startSampling", {
      samplingInterval: 16384,
      includeObjectsCollectedByMajorGC: true,
      includeObjectsCollectedByMinorGC: true,
    });
    const value = await work();
    const { profile } = await cdp.send("HeapProfiler.stopSampling");
    const bySite = new Map();
    let total = 0;
    const walk = (node) => {
      const { functionName, url, lineNumber, columnNumber } = node.callFrame;
      const site = `${functionName || "(anonymous)"} ${url.split("/").pop()}:${lineNumber + 1}:${columnNumber + 1}`;
      bySite.set(site, (bySite.get(site) ?? 0) + node.selfSize);
      total += node.selfSize;
      node.children.forEach(walk);
    };
    walk(profile.head);
    const top = [...bySite].sort((a, b) => b[1] - a[1]).slice(0, 12);
    console.log(`allocated while scrolling: ${(total / 2 ** 20).toFixed(1)} MiB`);
    for (const [site, bytes] of top) console.log(`  ${(bytes / 2 ** 20).toFixed(1).padStart(6)} MiB  ${site}`);
    return value;
  } finally {
    await cdp.detach();
  }
}

/**
 * Wheels down one notch per painted frame until `rows` rows lie above the view (or the history
 * ends), counting the notches after which the list had not moved: each is a wait for the next
 * page, the footer's "Loading more commits...".
 */
async function pagedScroll(page, scroller, step, rows) {
  const box = await scroller.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const at = () =>
    scroller.evaluate((el) => ({
      top: el.scrollTop,
      end: el.scrollTop + el.clientHeight >= el.scrollHeight - 1,
      loading: document.body.textContent.includes("Loading more commits..."),
    }));
  let notches = 0;
  let still = 0;
  let stillLoading = 0;
  let before = await at();
  while (before.top < rows * 24 && notches < 20_000) {
    await page.mouse.wheel(0, step);
    await nextPaint(page);
    const after = await at();
    notches++;
    if (after.top <= before.top) {
      // The end of the history is no wait.
      if (after.end && !after.loading && !(await page.getByRole("button", { name: "Load all history" }).count())) break;
      still++;
      if (after.loading) stillLoading++;
    }
    before = after;
  }
  return { notches, still, stillLoading, top: before.top };
}

const server = await startServer();
const browser = await launchBrowser();
let failed = false;
try {
  const opened = await openRepoPage(browser, server, repoPath);
  const { page } = opened;
  await page.addInitScript(listWatcher);
  await page.reload();

  // First page.
  const firstRowAt = await (
    await page.waitForFunction(() => document.querySelector("[data-hash]") && performance.now(), null, {
      polling: "raf",
      timeout: 120_000,
    })
  ).jsonValue();
  const [firstAnswer] = await logAnswers(page);
  const firstDelay = firstRowAt - firstAnswer.end;
  console.log(
    `first page: answer ${ms(firstAnswer.end - firstAnswer.start)} (${firstAnswer.bytes} bytes), ` +
      `first row drawn ${ms(firstDelay)} after it`,
  );
  printCalls("first page calls", opened, firstRowAt + 1000);

  // Page by page, as a user scrolls a long history.
  const list = page.locator('[role="listbox"][aria-label="Commits"]');
  const pagedBefore = (await logAnswers(page)).length;
  const paged = await pagedScroll(page, list, step, pagedRows);
  const pageAnswers = (await logAnswers(page)).slice(pagedBefore);
  const pageTimes = pageAnswers.map((a) => a.end - a.start).sort((a, b) => a - b);
  console.log(
    `paging: ${paged.notches} notches of ${step} px down to row ${Math.round(paged.top / 24)}, ` +
      `${paged.still} without movement (${paged.stillLoading} showing "Loading more commits..."); ` +
      `${pageAnswers.length} pages, answer median ${ms(pageTimes[pageTimes.length >> 1] ?? 0)}, ` +
      `slowest ${ms(pageTimes.at(-1) ?? 0)}`,
  );
  await list.evaluate((el) => (el.scrollTop = 0));

  // The whole history, arriving while the page keeps drawing frames.
  const button = page.getByRole("button", { name: "Load all history" });
  await button.waitFor({ timeout: 60_000 });
  const before = (await logAnswers(page)).length;
  const loading = await recordFrames(page, async () => {
    await button.click();
    await page.waitForFunction(
      () =>
        !document.body.textContent.includes("Loading more commits...") &&
        !document.body.textContent.includes("Load all history"),
      null,
      { polling: 100, timeout: 600_000 },
    );
  });
  const chunks = (await logAnswers(page)).slice(before);
  const startedAt = chunks[0]?.start ?? 0;
  const heights = (await page.evaluate(() => window.__logBench.heights)).filter((h) => h.at >= startedAt);
  const drawn = drawDelays(chunks, heights);
  const rows = Math.round(heights.at(-1)?.rows ?? 0);
  const worstDelay = drawn.length ? Math.max(...drawn.map((d) => d.delay)) : 0;
  console.log(
    `whole history: ${rows} rows in ${chunks.length} answers, ${chunks.reduce((n, c) => n + c.bytes, 0)} bytes; ` +
      `${drawn.length} growths drawn, worst ${ms(worstDelay)} after their answer, last ${ms(drawn.at(-1)?.delay ?? 0)}`,
  );
  printFrames("frames while it arrives", loading.frames);
  console.log(`page heap with the whole history loaded: ${(await heapMiB(page)).toFixed(1)} MiB`);

  // Scrolling all of it.
  const scroller = page.locator('[role="listbox"][aria-label="Commits"]');
  const scroll = () => recordFrames(page, () => wheelToBottom(page, scroller, step));
  const scrolled = sampleAlloc ? await sampledAllocation(page, scroll) : await scroll();
  printFrames(`frames while scrolling ${rows} rows (${scrolled.value} notches of ${step} px)`, scrolled.frames);
  console.log(`page heap after scrolling to the end: ${(await heapMiB(page)).toFixed(1)} MiB`);
  const lastRow = await scroller.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1);
  if (!lastRow) throw new Error("the list did not reach its end");

  const verdicts = [
    [`first row within 300 ms of its answer`, firstDelay <= 300],
    [`no wheel notch without movement while paging`, paged.still === 0],
    [`whole-history rows within 300 ms of their answers`, worstDelay <= 300],
    [`no frame over ${LONG_FRAME_MS} ms while scrolling`, scrolled.frames.over === 0],
  ];
  for (const [what, ok] of verdicts) console.log(`${ok ? "ok  " : "MISS"} ${what}`);
  failed = verdicts.some(([, ok]) => !ok);
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await browser.close();
  await server.stop();
}
process.exit(failed ? 1 : 0);
