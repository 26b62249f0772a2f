// A text change too large to answer at once, in the real page over the real core: the diff
// pane shows the large-diff guard with the change's counts (never a binary-file card), and
// "Load Full Diff" brings its lines page by page as the view scrolls to the end.

import assert from "node:assert/strict";
import { test } from "node:test";
import { makeRepo, openFromWelcome, openPage, saveScreenshot, unstagedList, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const LINES = 120_000;
const row = (i) => `row ${String(i).padStart(6, "0")} of the large file, with some padding text\n`;
const changed = (i) => `ROW ${String(i).padStart(6, "0")} of the large file, changed padding text\n`;

test("a large text change shows the guard with its counts, and Load Full Diff shows all its lines", async (t) => {
  let before = "";
  let after = "";
  for (let i = 1; i <= LINES; i++) {
    before += row(i);
    after += i % 2 === 0 ? changed(i) : row(i);
  }
  const repo = makeRepo("large", { files: { "big.txt": before } });
  repo.write("big.txt", after);
  // Its diff is about 1.5 times the file, well past what one answer holds (4 MiB).
  assert.ok(after.length > 4 << 20);

  const { page, problems } = await openPage(browser(), t);
  await openFromWelcome(page, repo);
  await unstagedList(page).locator('[data-path="big.txt"]').click();

  const diff = page.getByLabel("Diff", { exact: true });
  const half = (LINES / 2).toLocaleString("en-US");
  await diff.getByText(/^Large diff — [\d,]+ lines$/).waitFor({ timeout: 60_000 });
  await diff.getByText(`+${half} additions`).waitFor();
  await diff.getByText(`−${half} deletions`).waitFor();
  await diff.getByText("Extremely large diff — consider viewing in an external tool").waitFor();
  assert.equal(await diff.getByText("Binary file").count(), 0);
  await saveScreenshot(page, "large-diff-guard");

  await diff.getByRole("button", { name: "Load Full Diff" }).click();
  const first = changed(2).trimEnd();
  await diff.getByText(first, { exact: true }).waitFor({ timeout: 60_000 });
  await saveScreenshot(page, "large-diff-loaded");

  // Scrolled to the end, again and again as pages arrive, the last changed line shows.
  const last = changed(LINES).trimEnd();
  const scroller = diff.getByTestId("diff-scroll");
  const until = Date.now() + 120_000;
  while ((await diff.getByText(last, { exact: true }).count()) === 0) {
    assert.ok(Date.now() < until, "the last line never arrived");
    await scroller.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.waitForTimeout(200);
  }
  await diff.getByText(row(LINES - 1).trimEnd(), { exact: true }).waitFor();
  await saveScreenshot(page, "large-diff-end");
  assert.deepEqual(problems, []);
});
