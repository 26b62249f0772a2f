// A working tree with 10,000 changed files. Measures the time from the start of the page until
// the first row of the changes list is drawn, the frames while the unstaged list is scrolled
// from top to bottom with the mouse wheel, and, for rows selected one after another, the time
// from the press until the row's diff is drawn, with the frames meanwhile.
// Target: no frame over 50 ms. Run by hand (see ui_common.mjs).

import { writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  LONG_FRAME_MS,
  launchBrowser,
  makeRepo,
  ms,
  nextPaint,
  openRepoPage,
  printCalls,
  printFrames,
  recordFrames,
  startServer,
  timeFromClick,
  wheelToBottom,
} from "./ui_common.mjs";

const FILES = 10_000;
const SELECTED = 40;

const name = (i) => `file_${String(i).padStart(5, "0")}.txt`;
const dir = (i) => `src/part${String(Math.floor(i / 100)).padStart(3, "0")}`;

const repo = makeRepo("bench-10k");
const writeAll = (suffix) => {
  for (let i = 0; i < FILES; i++) {
    mkdirSync(join(repo.path, dir(i)), { recursive: true });
    writeFileSync(join(repo.path, dir(i), name(i)), `value ${i}${suffix}\n`);
  }
};
let t = Date.now();
writeAll("");
repo.commit("10,000 files");
writeAll(" changed");
console.log(`fixture: ${FILES} files committed and changed in ${Date.now() - t} ms`);

const server = await startServer();
const browser = await launchBrowser();
let failed = false;
try {
  const opened = await openRepoPage(browser, server, repo.path);
  const { page } = opened;
  const firstRow = await (
    await page.waitForFunction(() => document.body.textContent.includes("file_") && performance.now(), null, {
      polling: "raf",
      timeout: 120_000,
    })
  ).jsonValue();
  console.log(`${FILES} changed files: first row of the changes list drawn ${ms(firstRow)} after the page started`);
  const loaded = await page.evaluate(() => performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd);
  console.log(`  (the page's own code had loaded at ${ms(loaded)})`);
  printCalls("  calls to the core before it", opened, firstRow);

  // The list's scroll box: the nearest scrolling ancestor of its first row.
  const found = await page.evaluate(() => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.startsWith("file_")) continue;
      for (let el = n.parentElement; el; el = el.parentElement) {
        const style = getComputedStyle(el);
        if (/(auto|scroll)/.test(style.overflowY) && el.scrollHeight > el.clientHeight) {
          el.setAttribute("data-bench-scroller", "");
          return true;
        }
      }
    }
    return false;
  });
  if (!found) throw new Error("no scrolling list holds the changed files");
  const scroller = page.locator("[data-bench-scroller]");
  await nextPaint(page);

  const scroll = await recordFrames(page, () => wheelToBottom(page, scroller, 300));
  console.log(`  scrolled the unstaged list to the bottom in ${scroll.value} wheel notches`);
  printFrames("  frames while scrolling", scroll.frames);
  const bottom = await scroller.evaluate((el, last) => el.textContent.includes(last), name(FILES - 1));
  if (!bottom) console.log(`  (${name(FILES - 1)} is not drawn at the bottom)`);

  // Select rows one after another, walking back up the list a few rows at a time.
  const pressToDiff = [];
  const select = await recordFrames(page, async () => {
    for (let k = 0; k < SELECTED; k++) {
      const rows = scroller.getByText(/^file_\d{5}\.txt$/);
      const count = await rows.count();
      const row = rows.nth(Math.max(0, count - 1 - (k % count)));
      const file = await row.textContent();
      const index = Number(file.slice(5, 10));
      pressToDiff.push(
        await timeFromClick(
          page,
          row,
          (text) => {
            const diff = document.querySelector('[data-testid="diff-scroll"]');
            return !!diff && diff.textContent.includes(text) && performance.now();
          },
          `value ${index} changed`,
        ),
      );
      await page.mouse.wheel(0, -120);
      await nextPaint(page);
    }
  });
  const sorted = [...pressToDiff].sort((a, b) => a - b);
  console.log(
    `  ${SELECTED} rows selected: press to diff drawn p50 ${ms(sorted[Math.floor(sorted.length / 2)])}, ` +
      `max ${ms(sorted[sorted.length - 1])}`,
  );
  printFrames("  frames while selecting", select.frames);

  failed = [scroll, select].some((r) => r.frames.over > 0);
  console.log(failed ? `FAIL: frames over ${LONG_FRAME_MS} ms` : `ok: no frame over ${LONG_FRAME_MS} ms`);
} finally {
  await browser.close();
  await server.stop();
}
process.exitCode = failed ? 1 : 0;
console.log(`(whole run ${Date.now() - t} ms)`);
