// The push view and the clean-up's deletion on the origin, over real repositories with a bare
// origin: two branches leave in one request from the push view, and merged branches the
// clean-up deletes go from the origin too when the user asks. Outcomes are read back with git.

import assert from "node:assert/strict";
import { test } from "node:test";
import { git, makeSharedRepos, menuItem, openRepoPage, saveScreenshot, toolbar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const heads = (cwd) =>
  Object.fromEntries(
    git(cwd, "for-each-ref", "--format=%(refname:short) %(objectname)", "refs/heads/")
      .split("\n")
      .filter(Boolean)
      .map((line) => line.split(" ")),
  );

test("push view pushes two branches at once to the bare origin", async (t) => {
  const { origin, mine } = makeSharedRepos("push-two", { "app.txt": "v1\n" });
  for (const name of ["feature-one", "feature-two"]) {
    mine.git("checkout", "-q", "-b", name, "main");
    mine.commit(`Work on ${name}`, { [`${name}.txt`]: `${name}\n` });
  }
  // A third branch with work that must stay local: it is listed but not chosen.
  mine.git("checkout", "-q", "-b", "not-yet", "main");
  mine.commit("Not ready", { "later.txt": "later\n" });
  mine.git("checkout", "-q", "main");
  mine.commit("Ahead on main", { "app.txt": "v2\n" });

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await toolbar(page).getByRole("button", { name: "Push to Remote..." }).click();
  const sheet = page.getByRole("complementary", { name: "Push to Remote" });
  const list = sheet.getByRole("list", { name: "Branches to push" });
  await list.getByRole("checkbox", { name: "feature-one" }).waitFor();
  // The current branch comes first and is chosen; the rest are offered.
  assert.equal(await list.getByRole("checkbox", { name: "main" }).getAttribute("aria-checked"), "true");
  await sheet.getByText("1 of 4 selected").waitFor();
  await sheet.getByRole("button", { name: "Push 1 branch to origin" }).waitFor();
  assert.equal(await list.getByTitle("Local only — will create remote branch").count(), 3);

  await list.getByRole("checkbox", { name: "main" }).click();
  await list.getByRole("checkbox", { name: "feature-one" }).click();
  await list.getByText("feature-two", { exact: true }).click(); // the row toggles too
  await sheet.getByText("2 of 4 selected").waitFor();
  const push = sheet.getByRole("button", { name: "Push 2 branches to origin" });
  await saveScreenshot(page, "push-view");
  // The lease option says what it does; left off, the push below is a plain one.
  const force = sheet.getByRole("checkbox", { name: "Force push (with lease)" });
  await force.click();
  await sheet.getByText("Overwrites remote history safely. Use after rebasing or syncing stacked branches.").waitFor();
  await sheet.getByRole("button", { name: "Force push 2 branches to origin" }).waitFor();
  await saveScreenshot(page, "push-force");
  await force.click();
  await push.click();

  await page.locator("[data-sonner-toast]").filter({ hasText: "Push complete" }).getByText("Pushed 2 items to origin").waitFor();
  const result = sheet.getByRole("list", { name: "Push result" });
  await result.getByText("feature-one").waitFor();
  await result.getByText("feature-two").waitFor();
  await saveScreenshot(page, "push-done");

  const local = heads(mine.path);
  const remote = heads(origin);
  assert.equal(remote["feature-one"], local["feature-one"]);
  assert.equal(remote["feature-two"], local["feature-two"]);
  assert.equal(remote["not-yet"], undefined, "a branch not chosen stays local");
  assert.notEqual(remote.main, local.main, "main was not chosen");
  // Each pushed branch now tracks its copy on the origin.
  assert.equal(mine.git("rev-parse", "--abbrev-ref", "feature-two@{upstream}").trim(), "origin/feature-two");
  // The list reads again: the pushed rows show no local-only mark any more.
  await sheet.getByRole("button", { name: "Push 2 branches to origin" }).waitFor();
  assert.equal(await list.getByTitle("Local only — will create remote branch").count(), 1);

  // The menu's item closes the sheet and opens it again, with what was chosen forgotten.
  await menuItem(page, "push-dialog");
  await sheet.waitFor({ state: "detached" });
  await menuItem(page, "push-dialog");
  await sheet.getByText("1 of 4 selected").waitFor();
  assert.deepEqual(problems, []);
});

test("push view suite: a clean-up deletes merged branches on the origin when asked, never a protected one", async (t) => {
  const { origin, mine, theirs } = makeSharedRepos("cleanup-origin", { "app.txt": "v1\n" });
  for (const name of ["done-a", "done-b", "done-c"]) {
    mine.git("checkout", "-q", "-b", name, "main");
    mine.commit(`Work on ${name}`, { [`${name}.txt`]: `${name}\n` });
    mine.git("checkout", "-q", "main");
    mine.git("merge", "-q", "--no-ff", "-m", `Merge ${name}`, name);
  }
  mine.git("branch", "develop", "main");
  mine.git("push", "-q", "-u", "origin", "main", "develop", "done-a", "done-b");
  mine.git("push", "-q", "origin", "done-c"); // pushed without tracking
  // done-b moved on at the origin after it was merged: its copy holds a commit we never had.
  theirs.git("fetch", "-q", "origin");
  theirs.git("checkout", "-q", "done-b");
  theirs.commit("Late fix", { "late.txt": "late\n" });
  theirs.git("push", "-q", "origin", "done-b");
  const lateFix = heads(origin)["done-b"];

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await toolbar(page).getByRole("button", { name: "Prune Branches" }).click();
  const sheet = page.getByRole("complementary", { name: "Branch Management" });
  await sheet.getByRole("button", { name: "Scan Branches" }).click();
  // done-b's copy on the origin holds a commit it lacks: never safe, so it is kept here too.
  await sheet.getByText("2 safe to delete").waitFor();
  await sheet.getByText("2 protected").waitFor();
  await sheet.getByRole("button", { name: "Prune All Safe" }).click();

  const confirm = page.getByRole("dialog", { name: "Delete branches?" });
  await confirm.getByText("This will permanently delete 2 local branches. This action cannot be undone.").waitFor();
  const option = confirm.getByRole("checkbox", { name: "Also delete their 2 copies on origin" });
  await option.click();
  await saveScreenshot(page, "cleanup-origin-confirm");
  await confirm.getByRole("button", { name: "Delete 2 Branches" }).click();
  await sheet.getByText("Deleted 2 branches. Also deleted 2 on origin.").waitFor();
  await saveScreenshot(page, "cleanup-origin-done");

  assert.deepEqual(Object.keys(heads(mine.path)).sort(), ["develop", "done-b", "main"]);
  const left = heads(origin);
  assert.deepEqual(Object.keys(left).sort(), ["develop", "done-b", "main"]);
  assert.equal(left["done-b"], lateFix, "the copy with a commit of its own stays as it was");
  assert.deepEqual(problems, []);
});
