// The time machine over a real repository with a bare origin: after commits, a branch
// deletion and a hard reset, restoring the state before the reset brings the commits back
// while the uncommitted edit stays on disk.

import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually, makeSharedRepos, openRepoPage, saveScreenshot, toolbar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

test("time machine restores the state before a reset and keeps uncommitted work", async (t) => {
  const { mine } = makeSharedRepos("tm", { "app.txt": "v1\n", "notes.txt": "notes\n" });
  mine.commit("Second version", { "app.txt": "v2\n" });
  mine.commit("Third version", { "app.txt": "v3\n" });
  mine.git("branch", "topic");
  mine.git("branch", "-D", "topic");
  const beforeReset = mine.git("rev-parse", "HEAD").trim();
  mine.git("reset", "-q", "--hard", "HEAD~2");
  mine.write("notes.txt", "notes\nunsaved edit\n");

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await toolbar(page).getByRole("button", { name: "Time Machine" }).click();
  await page.getByRole("button", { name: "Open Time Machine" }).waitFor();
  await saveScreenshot(page, "time-machine-intro");
  await page.getByRole("button", { name: "Open Time Machine" }).click();

  const timeline = page.getByRole("list", { name: "Timeline" });
  await timeline.waitFor();
  await page.getByText(/\d+ events/).waitFor();
  await saveScreenshot(page, "time-machine-timeline");
  const events = await timeline.locator("[data-event-id]").count();

  await timeline.locator("[data-event-id]").filter({ hasText: "Reset" }).first().click();
  await page.getByText("Event Detail").waitFor();
  await page.getByText(/^Can you undo this\?/).waitFor();
  await page.getByText(/^This operation changed:/).waitFor();
  await saveScreenshot(page, "time-machine-detail");

  await page.getByRole("button", { name: "Preview restore..." }).click();
  await page.getByText("What will happen (in order)").waitFor();
  await page.getByText("Your changes will be re-applied from stash").waitFor();
  assert.equal(await page.getByText("Nothing is ever permanently lost").count(), 0);
  await saveScreenshot(page, "time-machine-preview");

  await page.getByRole("button", { name: "Restore Now" }).click();
  await page.getByRole("list", { name: "Timeline" }).waitFor();
  await eventually(() => mine.git("rev-parse", "HEAD").trim() === beforeReset, "HEAD back at the commit before the reset");
  // The restore itself is the newest event of the reloaded timeline.
  await timeline.locator("[data-event-id]").nth(events).waitFor();
  await timeline.locator("[data-event-id]").filter({ hasText: "Restored main to" }).waitFor();
  await saveScreenshot(page, "time-machine-restored");

  assert.equal(mine.read("app.txt"), "v3\n");
  assert.equal(mine.read("notes.txt"), "notes\nunsaved edit\n");
  assert.deepEqual(problems, []);
});
