// The time machine over a real repository with a bare origin: after commits, a branch
// deletion and a hard reset, restoring the state before the reset brings the commits back
// while the uncommitted edit stays on disk.

import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually, makeRepo, makeSharedRepos, openRepoPage, saveScreenshot, toolbar, useBrowser } from "./harness.mjs";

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

test("the time machine after a restore: one row for it, short hashes and short branch names", async (t) => {
  const repo = makeRepo("tm-after", { files: { "app.txt": "v1\n" } });
  repo.git("checkout", "-q", "-b", "work");
  repo.git("branch", "-m", "work", "feature/work");
  repo.commit("Second version", { "app.txt": "v2\n" });
  const second = repo.git("rev-parse", "HEAD").trim();
  repo.commit("Third version", { "app.txt": "v3\n" });

  const { page, problems } = await openRepoPage(browser(), t, repo, { branch: "feature/work" });
  await toolbar(page).getByRole("button", { name: "Time Machine" }).click();
  await page.getByRole("button", { name: "Open Time Machine" }).click();
  const timeline = page.getByRole("list", { name: "Timeline" });
  await timeline.waitFor();
  const rows = timeline.locator("[data-event-id]");
  await rows.filter({ hasText: "Branch: renamed work to feature/work" }).waitFor();
  const before = await rows.count();

  // Going back to before the third commit, through the view.
  await rows.filter({ hasText: "Commit: Third version" }).click();
  await page.getByRole("button", { name: "Preview restore..." }).click();
  await page.getByText("What will happen (in order)").waitFor();
  await page.getByRole("button", { name: "Restore Now" }).click();
  await eventually(() => repo.git("rev-parse", "HEAD").trim() === second, "HEAD back at the second commit");
  await rows.filter({ hasText: `Restored feature/work to ${second.slice(0, 7)}` }).waitFor();
  // The restore adds one row: its own reset is not listed again.
  await eventually(async () => (await rows.count()) === before + 1, "one row more than before the restore");
  assert.equal(await rows.filter({ hasText: "Reset" }).count(), 0);
  assert.equal(await rows.filter({ hasText: "Restore" }).count(), 1);

  const texts = await rows.allInnerTexts();
  for (const text of texts) {
    assert.doesNotMatch(text, /[0-9a-f]{40}/, `a full hash in the row ${JSON.stringify(text)}`);
    assert.doesNotMatch(text, /refs\/heads\//, `a full ref in the row ${JSON.stringify(text)}`);
  }
  // The header's undo takes the restore back, and names it as the row does.
  await page.getByRole("button", { name: "Undo restore", exact: true }).waitFor();
  await saveScreenshot(page, "time-machine-after-restore");

  assert.equal(repo.git("symbolic-ref", "--short", "HEAD").trim(), "feature/work");
  assert.equal(repo.git("status", "--porcelain", "--untracked-files=all"), "");
  assert.equal(repo.read("app.txt"), "v2\n");
  assert.deepEqual(problems, []);
});
