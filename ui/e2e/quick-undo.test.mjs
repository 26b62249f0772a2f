// Undoing the last step from where users look for it: a commit not yet pushed is taken back
// from the Edit menu's item (the event the native menu sends) and from the command palette,
// each time through the time machine's restore preview, confirmed by the user; git then shows
// the branch back where it was and the work tree as it was before the commit.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import {
  branchRow,
  callCore,
  eventually,
  makeRepo,
  makeSharedRepos,
  menuItem,
  openFromWelcome,
  openPage,
  openRepoPage,
  saveScreenshot,
  toolbar,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

const palette = (page) => page.getByRole("dialog", { name: "Command Palette" });

test("quick undo takes back a commit from the Edit menu and from the palette after a preview", async (t) => {
  const { mine } = makeSharedRepos("undo", { "app.txt": "v1\n" });
  const pushed = mine.git("rev-parse", "HEAD").trim();
  mine.commit("Add the Parser", { "app.txt": "v2\n", "parser.txt": "parse\n" });

  const { page, problems } = await openPage(browser(), t, { width: 1400, height: 900 });
  // What the page asks of the native menu for the item, in order.
  const undoItem = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname !== "/ipc/set_menu_items_enabled") return;
    const args = r.postDataJSON();
    if (args.ids.includes("quick-undo")) undoItem.push({ alone: args.ids.length === 1, enabled: args.enabled });
  });
  await openFromWelcome(page, mine);
  await branchRow(page, "main").waitFor();
  // The item is switched on by itself once the core offers the undo.
  await eventually(() => undoItem.at(-1)?.alone && undoItem.at(-1).enabled, "the menu's undo item switched on");

  // Edit ▸ Undo Last Step…: the preview of the restore names the step and changes nothing yet.
  await menuItem(page, "quick-undo");
  await page.getByText("Preview Restore").waitFor();
  await page.getByText("Going back to the state before").waitFor();
  await page.getByText("Commit: Add the Parser", { exact: true }).waitFor();
  await saveScreenshot(page, "quick-undo-menu-preview");
  assert.equal(mine.read("parser.txt"), "parse\n");
  await page.getByRole("button", { name: "Restore Now" }).click();
  await page.getByRole("list", { name: "Timeline" }).waitFor();
  await eventually(() => mine.git("rev-parse", "HEAD").trim() === pushed, "main back at the pushed commit");
  assert.equal(mine.git("symbolic-ref", "--short", "HEAD").trim(), "main");
  assert.equal(mine.git("status", "--porcelain", "--untracked-files=all"), "");
  assert.equal(mine.read("app.txt"), "v1\n");
  assert.throws(() => mine.read("parser.txt"), /ENOENT/);

  // Work in progress: nothing is offered, so the header's button and the menu item are off.
  mine.write("draft.txt", "draft\n");
  const headerUndo = page.getByRole("button", { name: "Undo Last Step" });
  await headerUndo.waitFor();
  assert.equal(await headerUndo.isDisabled(), true);
  await eventually(() => undoItem.at(-1)?.enabled === false, "the menu's undo item switched off");
  await saveScreenshot(page, "quick-undo-nothing-offered");

  // The draft dropped and a second commit made outside the program: the palette offers it
  // once the page has seen it.
  rmSync(join(mine.path, "draft.txt"));
  mine.commit("Second Try", { "app.txt": "v3\n" });
  const committed = mine.git("rev-parse", "HEAD").trim();
  await page.getByRole("button", { name: "Undo commit: Second Try" }).waitFor();
  await menuItem(page, "command-palette");
  await palette(page).waitFor();
  await page.keyboard.type("undo commit");
  const row = palette(page).getByRole("option", { name: /Undo commit: Second Try/ });
  await row.waitFor();
  await saveScreenshot(page, "quick-undo-palette");
  await row.click();
  await palette(page).waitFor({ state: "hidden" });
  await page.getByText("Commit: Second Try", { exact: true }).waitFor();
  await page.getByText("Preview Restore").waitFor();
  assert.equal(mine.git("rev-parse", "HEAD").trim(), committed, "nothing changes before the confirmation");
  await saveScreenshot(page, "quick-undo-palette-preview");
  await page.getByRole("button", { name: "Restore Now" }).click();
  await page.getByRole("list", { name: "Timeline" }).waitFor();
  await eventually(() => mine.git("rev-parse", "HEAD").trim() === pushed, "main back where it was before the second commit");
  assert.equal(mine.git("status", "--porcelain", "--untracked-files=all"), "");
  assert.equal(mine.read("app.txt"), "v1\n");
  // The restore's own announcement brings the offer up to date: the commit is no longer it.
  await page.getByRole("button", { name: /^Undo (restore|Last Step)$/ }).waitFor();
  await saveScreenshot(page, "quick-undo-after-palette");

  assert.deepEqual(problems, []);
});

// Pushed with `git push origin main`, no upstream set: the remote holds the commit all the
// same, so nothing offers to undo it, and the restore to before it says where it is.
test("a commit pushed without an upstream is not offered for undo and its restore names the remote branch", async (t) => {
  const repo = makeRepo("pushed-undo", { files: { "app.txt": "v1\n" } });
  const origin = `${repo.path}-origin.git`;
  repo.git("init", "-q", "--bare", origin);
  repo.git("remote", "add", "origin", origin);
  repo.git("push", "-q", "origin", "main");
  repo.commit("Ship It", { "app.txt": "v2\n" });
  repo.git("push", "-q", "origin", "main");

  const { page, problems } = await openRepoPage(browser(), t, repo);
  assert.deepEqual(await callCore(page, "tm_get_quick_undo", { repoPath: repo.path }), { available: false });
  await toolbar(page).getByRole("button", { name: "Time Machine" }).click();
  await page.getByRole("button", { name: "Open Time Machine" }).click();
  const timeline = page.getByRole("list", { name: "Timeline" });
  await timeline.waitFor();
  const headerUndo = page.getByRole("button", { name: "Undo Last Step" });
  await headerUndo.waitFor();
  assert.equal(await headerUndo.isDisabled(), true);

  await timeline.locator("[data-event-id]").filter({ hasText: "Commit: Ship It" }).first().click();
  await page.getByText("Event Detail").waitFor();
  await page.getByText("Pushed to origin/main", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Preview restore..." }).click();
  await page.getByText("What will happen (in order)").waitFor();
  await page.getByText("Pushed to origin/main", { exact: true }).waitFor();
  await page.getByText("What about commits I've already pushed?").waitFor();
  await saveScreenshot(page, "quick-undo-pushed-without-upstream");
  assert.equal(await page.getByRole("button", { name: /^Undo commit/ }).count(), 0);

  assert.deepEqual(problems, []);
});
