// The commit log over a history with hundreds of branches alive at once: every branch is a
// lane of the graph, and the hash, message, author and date of a row must still be on
// screen. Checks the first row's cells against the window, the one sideways scroll shared by
// the header and the rows, and that a graph column the user widened is the same after a
// reload. A screenshot of the wide history is kept among the artefacts.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import {
  commitList,
  IDENTITY,
  makeRepo,
  openFromWelcome,
  openPage,
  saveScreenshot,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

const BRANCHES = 340;
const TAGS = ["release-candidate-2024-05-long-name", "deployed-to-staging", "deployed-to-production", "v9.9.9"];
const NEWEST_MESSAGE = "Teach the importer to read the second header format and keep the first";

/**
 * `count` branches lane-000 … off main's only commit, one commit each, a minute apart, written
 * in one fast-import run (hundreds of `git commit` runs would take most of the test's time).
 * The newest branch carries TAGS. Answers the newest commit's hash.
 */
function spreadBranches(repo, count) {
  const base = repo.git("rev-parse", "HEAD").trim();
  const start = Date.parse("2024-05-02T08:00:00Z") / 1000;
  const who = `${IDENTITY.name} <${IDENTITY.email}>`;
  let stream = "";
  for (let i = 0; i < count; i++) {
    const name = `lane-${String(i).padStart(3, "0")}`;
    const message = i === count - 1 ? NEWEST_MESSAGE : `Work on ${name}`;
    const file = `${name}.txt\n`;
    stream +=
      `commit refs/heads/${name}\nmark :${i + 1}\n` +
      `author ${who} ${start + i * 60} +0000\ncommitter ${who} ${start + i * 60} +0000\n` +
      `data ${Buffer.byteLength(message)}\n${message}\nfrom ${base}\n` +
      `M 644 inline ${name}.txt\ndata ${Buffer.byteLength(file)}\n${file}\n`;
  }
  execFileSync("git", ["fast-import", "--quiet"], { cwd: repo.path, input: stream });
  const newest = `lane-${String(count - 1).padStart(3, "0")}`;
  for (const tag of TAGS) repo.git("tag", tag, newest);
  return repo.git("rev-parse", newest).trim();
}

const graphHeader = (page) => page.locator('[data-col="graph"][data-lanes]');
const resizeHandle = (page) => page.getByRole("separator", { name: "Resize graph column" });

/** The boxes of a row's text cells, by column. */
async function cellBoxes(row) {
  const boxes = {};
  for (const col of ["hash", "message", "author", "date"]) boxes[col] = await row.locator(`[data-col="${col}"]`).boundingBox();
  return boxes;
}

/** The elements of the log pane that scroll sideways, described for a failure message. */
function sidewaysScrollers(page) {
  return page.evaluate(() => {
    const list = document.querySelector('[role="listbox"][aria-label="Commits"]');
    const pane = list.parentElement.parentElement;
    return [pane, ...pane.querySelectorAll("*")]
      .filter((el) => {
        const overflow = getComputedStyle(el).overflowX;
        return (overflow === "auto" || overflow === "scroll") && el.scrollWidth > el.clientWidth;
      })
      .map((el) => el.getAttribute("aria-label") ?? el.className);
  });
}

test("a history of 300+ lanes keeps each row's hash, message, author and date on screen", async (t) => {
  const repo = makeRepo("wide", { files: { "README.md": "# Wide\n" } });
  const newest = spreadBranches(repo, BRANCHES);
  // On the newest branch, so the log's own selection (the checked-out branch's tip) is the
  // first row: main's only commit would come with the second page and move the list to it.
  repo.git("checkout", "-q", `lane-${String(BRANCHES - 1).padStart(3, "0")}`);
  const viewport = { width: 1280, height: 820 };

  const { page, problems } = await openPage(browser(), t, viewport);
  await openFromWelcome(page, repo);
  const first = commitList(page).locator(`[data-hash="${newest}"]`);
  await first.waitFor();

  // The first page of 300 commits holds 300 lanes, one per branch tip shown.
  const lanes = Number(await graphHeader(page).getAttribute("data-lanes"));
  assert.ok(lanes >= 300, `lanes: ${lanes}`);
  assert.equal(await graphHeader(page).getAttribute("data-cut"), "true");
  await page.locator("[data-cut-commit]").first().waitFor();

  const boxes = await cellBoxes(first);
  for (const [col, box] of Object.entries(boxes)) {
    assert.ok(box && box.width > 0 && box.height > 0, `${col}: ${JSON.stringify(box)}`);
    assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, `${col} off screen: ${JSON.stringify(box)}`);
    assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `${col} off screen: ${JSON.stringify(box)}`);
  }
  assert.equal(await first.locator('[data-col="hash"]').textContent(), newest.slice(0, 7));
  assert.equal(await first.locator('[data-col="author"]').textContent(), IDENTITY.name);
  assert.match(await first.locator('[data-col="date"]').textContent(), / at \d\d:\d\d$/);
  // The message itself has room next to the four tag badges and the branch badge.
  const message = await first.locator("[data-message]").boundingBox();
  assert.ok(message && message.width >= 90, `message: ${JSON.stringify(message)}`);
  assert.equal(await first.locator("[data-message]").textContent(), NEWEST_MESSAGE);
  const badges = await first.locator("[data-badge]").all();
  assert.equal(badges.length, TAGS.length + 1);
  for (const badge of badges) {
    const box = await badge.boundingBox();
    assert.ok(box.x + box.width <= boxes.author.x, `badge over the author: ${JSON.stringify(box)}`);
  }
  assert.deepEqual(await sidewaysScrollers(page), []);

  // Forty rows down every row crosses forty lanes and more: the cut shows on each of them.
  await commitList(page).evaluate((el) => {
    el.scrollTop = 24 * 40;
  });
  await commitList(page).locator("[data-cut-commit]").nth(6).waitFor();
  await saveScreenshot(page, "log-wide-history");
  await commitList(page).evaluate((el) => {
    el.scrollTop = 0;
  });
  await first.waitFor();

  // A pane too narrow for the text columns scrolls sideways once, the header with the rows.
  await page.setViewportSize({ width: 620, height: viewport.height });
  await page.waitForFunction(() => {
    const list = document.querySelector('[role="listbox"][aria-label="Commits"]');
    return list !== null && list.scrollWidth > list.clientWidth;
  });
  assert.deepEqual(await sidewaysScrollers(page), ["Commits"]);
  await commitList(page).evaluate((el) => {
    el.scrollLeft = 150;
  });
  const headerHash = page.locator('[data-col="graph"][data-lanes] + span');
  await page.waitForFunction(
    ([hash]) => {
      const head = document.querySelector('[data-col="graph"][data-lanes] + span');
      const cell = document.querySelector(`[data-hash="${hash}"] [data-col="hash"]`);
      // The rows are drawn again after the resize; until the row is back there is nothing to line up.
      if (head === null || cell === null) return false;
      return Math.abs(head.getBoundingClientRect().left - cell.getBoundingClientRect().left) < 1;
    },
    [newest],
  );
  assert.equal(await headerHash.textContent(), "Hash");
  await page.setViewportSize(viewport);

  // Widened by hand; the width is the user's from then on, also after a reload.
  const handle = await resizeHandle(page).boundingBox();
  const before = Number(await resizeHandle(page).getAttribute("aria-valuenow"));
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2 + 120, handle.y + handle.height / 2, { steps: 6 });
  await page.mouse.up();
  const widened = before + 120;
  assert.equal(Number(await resizeHandle(page).getAttribute("aria-valuenow")), widened);
  assert.equal(Math.round((await graphHeader(page).boundingBox()).width), widened);

  await page.reload();
  await commitList(page).locator(`[data-hash="${newest}"]`).waitFor();
  assert.equal(Number(await resizeHandle(page).getAttribute("aria-valuenow")), widened);
  assert.equal(Math.round((await graphHeader(page).boundingBox()).width), widened);
  const graphCell = await commitList(page).locator(`[data-hash="${newest}"] [data-col="graph"]`).boundingBox();
  assert.equal(Math.round(graphCell.width), widened);

  assert.deepEqual(problems, []);
});
