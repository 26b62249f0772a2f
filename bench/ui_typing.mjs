// Typing 200 characters into the commit summary, at a fast typist's pace: for each key, the
// time from the key press until the next frame after the field took the character, and how
// many calls reached the core while typing (the message is the page's own state: none should).
// Run by hand (see ui_common.mjs).

import {
  emitEvent,
  launchBrowser,
  makeRepo,
  ms,
  nextPaint,
  openRepoPage,
  printFrames,
  recordFrames,
  startServer,
} from "./ui_common.mjs";

const KEYS = 200;
const KEY_DELAY_MS = 30;

const repo = makeRepo("bench-typing", { files: { "a.txt": "one\n" } });
repo.write("a.txt", "one\ntwo\n");
repo.git("add", "a.txt");

const server = await startServer();
const browser = await launchBrowser();
try {
  const { page } = await openRepoPage(browser, server, repo.path);
  await page.getByText("a.txt", { exact: true }).first().waitFor({ timeout: 60_000 });
  await emitEvent(page, server, "menu:toggle-commit-bar");
  const summary = page.getByPlaceholder("Summary (50 chars or less)");
  await summary.waitFor();
  await summary.click();
  await nextPaint(page);

  await summary.evaluate((field) => {
    const latencies = [];
    window.__benchKeys = latencies;
    let pressedAt = null;
    field.addEventListener("keydown", (e) => (pressedAt = e.timeStamp), { capture: true });
    field.addEventListener("input", () => {
      const start = pressedAt;
      requestAnimationFrame((now) => latencies.push(now - start));
    });
  });

  // The liveness ping and the 15 s status poll run on their own clocks; any other call would
  // come from typing.
  const calls = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) calls.push(path.slice(5));
  });
  const text = "Refine the changes list so ten thousand rows scroll well ".repeat(4).slice(0, KEYS);
  const typed = await recordFrames(page, async () => {
    const start = Date.now();
    await summary.pressSequentially(text, { delay: KEY_DELAY_MS });
    await nextPaint(page);
    return Date.now() - start;
  });
  const latencies = await page.evaluate(() => window.__benchKeys);
  const value = await summary.inputValue();

  const sorted = [...latencies].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`typing ${KEYS} characters (${KEY_DELAY_MS} ms apart) took ${typed.value} ms`);
  console.log(
    `  key to next frame: p50 ${ms(pick(0.5))}, p95 ${ms(pick(0.95))}, max ${ms(sorted[sorted.length - 1])} ` +
      `over ${latencies.length} keys`,
  );
  printFrames("  frames while typing", typed.frames);
  console.log(`  calls to the core while typing: ${calls.length}${calls.length ? ` (${calls.join(", ")})` : ""}`);
  if (value !== text) console.log(`  FAIL: the field holds ${value.length} characters, not the ${KEYS} typed`);
} finally {
  await browser.close();
  await server.stop();
}
