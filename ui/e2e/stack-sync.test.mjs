// The stack view over a real repository with a bare origin: a chain of three branches falls
// behind when its base moves, and syncing it from the view rebases the whole chain. Outcomes
// are read back with the git CLI.

import assert from "node:assert/strict";
import { test } from "node:test";
import { answerTo, callCore, eventually, makeSharedRepos, menuItem, openRepoPage, saveScreenshot, sidebar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

test("stack sync: a stack of three branches is synced onto its moved base from the view", async (t) => {
  const { mine } = makeSharedRepos("stack", { "app.txt": "v1\n" });
  let parent = "main";
  for (const name of ["feat/a", "feat/b", "feat/c"]) {
    mine.git("checkout", "-q", "-b", name, parent);
    mine.commit(`Work on ${name}`, { [`${name.replace("/", "-")}.txt`]: `${name}\n` });
    parent = name;
  }
  // Only feat/a was pushed: its remote copy is what the sync leaves behind.
  mine.git("push", "-q", "-u", "origin", "feat/a");
  mine.git("checkout", "-q", "main");
  mine.commit("Base moves on", { "base.txt": "newer\n" });

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await callCore(page, "stack_create", { repoPath: mine.path, name: "auth", base: "main", branches: ["feat/a", "feat/b", "feat/c"] });

  await menuItem(page, "view-stack");
  await page.getByRole("heading", { name: "Stacks" }).waitFor();
  await page.getByText("Base: main").waitFor();
  // Made outside the page: what the stack view read, the sidebar shows too.
  await sidebar(page).getByRole("treeitem", { name: "auth", exact: true }).waitFor();
  await saveScreenshot(page, "stack-list");

  await page.getByRole("button", { name: /^auth/ }).click();
  await page.getByText("Needs sync").waitFor();
  assert.equal(await page.getByRole("list", { name: "Stack branches" }).getByRole("listitem").count(), 3);
  await saveScreenshot(page, "stack-detail");

  // Dragging a row onto another reorders the stored stack; dragging it back restores it.
  const rows = page.getByRole("list", { name: "Stack branches" }).getByRole("listitem");
  const order = async () => (await callCore(page, "stack_list", { repoPath: mine.path })).stacks[0].branches;
  let saved = answerTo(page, "stack_update");
  await rows.nth(2).dragTo(rows.nth(0));
  await saved;
  assert.deepEqual(await order(), ["feat/c", "feat/a", "feat/b"]);
  saved = answerTo(page, "stack_update");
  await rows.nth(0).dragTo(rows.nth(2));
  await saved;
  assert.deepEqual(await order(), ["feat/a", "feat/b", "feat/c"]);

  await page.getByRole("button", { name: "Preview sync..." }).click();
  await page.getByRole("heading", { name: "Sync Preview" }).waitFor();
  await page.getByText("Nothing has changed yet.").waitFor();
  await saveScreenshot(page, "stack-preview");
  await page.getByRole("button", { name: /^Sync \d+ branch/ }).click();

  await page.getByText("All synced").waitFor();
  await page.getByText("Force-push required").waitFor();
  // Named as this platform's shortcut list writes the key (Chromium here runs on Linux).
  await page.getByText("Ctrl+Shift+P → Push").waitFor();
  await saveScreenshot(page, "stack-synced");
  await eventually(() => {
    mine.git("merge-base", "--is-ancestor", "main", "feat/a");
    mine.git("merge-base", "--is-ancestor", "feat/a", "feat/b");
    mine.git("merge-base", "--is-ancestor", "feat/b", "feat/c");
    return true;
  }, "the chain rebased onto main");
  assert.deepEqual(problems, []);
});
