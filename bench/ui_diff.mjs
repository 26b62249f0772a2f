// A 20,000-row diff in the changes panel: every line of a 10,000-line file replaced. Measures
// the time from the press on the file until the large-diff guard shows, from "Load Full Diff"
// until the first rows are drawn, and the frames while the whole diff is scrolled with the
// mouse wheel. Target: no frame over 50 ms. Run by hand (see ui_common.mjs).

import {
  LONG_FRAME_MS,
  launchBrowser,
  makeRepo,
  ms,
  nextPaint,
  numberedLines,
  openRepoPage,
  printFrames,
  recordFrames,
  startServer,
  timeFromClick,
  wheelToBottom,
} from "./ui_common.mjs";

const LINES = 10_000;

const repo = makeRepo("bench-diff", { files: { "big.txt": numberedLines(LINES, "original") } });
repo.write("big.txt", numberedLines(LINES, "changed"));

const server = await startServer();
const browser = await launchBrowser();
let failed = false;
try {
  const { page } = await openRepoPage(browser, server, repo.path);
  const row = page.getByText("big.txt", { exact: true }).first();
  await row.waitFor({ timeout: 60_000 });
  await nextPaint(page);

  const guard = await recordFrames(page, () =>
    timeFromClick(page, row, () =>
      [...document.querySelectorAll("button")].some((b) => b.textContent === "Load Full Diff") &&
      performance.now(),
    ),
  );
  console.log(`${2 * LINES}-row diff: large-diff guard shown ${ms(guard.value)} after the press`);
  printFrames("  frames until the guard", guard.frames);

  const full = await recordFrames(page, () =>
    timeFromClick(page, page.getByRole("button", { name: "Load Full Diff" }), () => {
      const scroller = document.querySelector('[data-testid="diff-scroll"]');
      return !!scroller && scroller.textContent.includes("original 1") && performance.now();
    }),
  );
  console.log(`  "Load Full Diff": first rows drawn ${ms(full.value)} after the press`);
  printFrames("  frames until drawn", full.frames);

  const scroller = page.getByTestId("diff-scroll");
  await page.waitForTimeout(500); // let progressive colouring start, as it would for a user
  const scroll = await recordFrames(page, () => wheelToBottom(page, scroller, 800));
  console.log(`  scrolled to the bottom in ${scroll.value} wheel notches`);
  printFrames("  frames while scrolling", scroll.frames);
  const last = await scroller.evaluate((el, text) => el.textContent.includes(text), `changed ${LINES}`);
  if (!last) console.log("  (the last row was not drawn at the bottom)");

  failed = [guard, full, scroll].some((r) => r.frames.over > 0);
  console.log(failed ? `FAIL: frames over ${LONG_FRAME_MS} ms` : `ok: no frame over ${LONG_FRAME_MS} ms`);
} finally {
  await browser.close();
  await server.stop();
}
process.exitCode = failed ? 1 : 0;
