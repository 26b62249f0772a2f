// What a new user's walk met in the window: a stash's row in the commit graph offering the
// commit operations, and the dashboard tab scrolling out of a full tab row. Outcomes are
// read back with git and from where things are drawn.

import assert from "node:assert/strict";
import { test } from "node:test";
import { choosePaths, commitList, eventually, makeRepo, openRepoPage, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

test("a stash's row in the graph offers the stash's actions, and applying it from there keeps the stash", async (t) => {
  const repo = makeRepo("graphstash", { files: { "a.txt": "a\n" } });
  repo.write("a.txt", "work in progress\n");
  repo.git("stash", "push", "-q", "-m", "half done");
  const stashes = () => repo.git("stash", "list", "--format=%gs").split("\n").filter(Boolean);

  const { page, problems } = await openRepoPage(browser(), t, repo);
  const row = commitList(page).getByRole("option", { name: /On main: half done/ });
  await row.click({ button: "right" });
  const items = page.getByRole("menuitem");
  await items.first().waitFor();
  await saveScreenshot(page, "walk-stash-row-menu");
  assert.deepEqual(await items.allTextContents(), [
    "Apply stash",
    "Apply and keep stash",
    "Rename stash…",
    "Delete stash",
    "Copy full hash",
    "Copy short hash",
    "Copy message",
  ]);

  await page.getByRole("menuitem", { name: "Apply and keep stash", exact: true }).click();
  await eventually(() => repo.read("a.txt") === "work in progress\n", "the stash applied");
  assert.deepEqual(stashes(), ["On main: half done"]);
  assert.deepEqual(problems, []);
});

test("with nine tabs the dashboard tab stays at the row's start, whole, while the others scroll", async (t) => {
  const repos = Array.from({ length: 8 }, (_, i) => makeRepo(`tabs${i + 1}`, { files: { "a.txt": `${i}\n` } }));
  const { page, problems } = await openRepoPage(browser(), t, repos[0], { width: 1280, height: 720 });
  await page.keyboard.press("Control+O");
  const tabs = page.getByRole("tablist", { name: "Open repositories" }).getByRole("tab");
  // The switcher offers "Open folder...", which asks for the paths.
  await page.getByRole("dialog", { name: "Quick Switcher" }).getByText("Open folder...").click();
  await choosePaths(page, repos.slice(1).map((r) => r.path));
  await tabs.nth(8).waitFor();
  assert.equal(await tabs.count(), 9);
  // The last tab is the active one, scrolled into view at the row's end.
  await page.getByRole("tab", { name: repos[7].name }).waitFor();

  const dashboard = page.getByRole("tab", { name: "Dashboard" });
  const box = await dashboard.boundingBox();
  const row = await page.getByRole("tablist", { name: "Open repositories" }).boundingBox();
  assert.ok(box && row && box.x >= row.x && box.width >= 150, `dashboard tab at ${JSON.stringify(box)} in ${JSON.stringify(row)}`);
  // What is drawn at the middle of its place is the dashboard tab itself, its label whole.
  const onTop = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('[role="tab"]')?.textContent ?? null, {
    x: box.x + box.width / 2,
    y: box.y + box.height / 2,
  });
  assert.equal(onTop, "Dashboard");
  await saveScreenshot(page, "walk-nine-tabs");
  assert.deepEqual(problems, []);
});
