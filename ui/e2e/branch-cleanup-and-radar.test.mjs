// The branch clean-up and conflict radar views over real repositories with a bare origin: a
// clean-up deletes the merged branches the user chose and keeps the protected one, and the
// radar finds the branch that edits the same lines as the current one. Outcomes are read
// back with the git CLI.

import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually, git, makeSharedRepos, numberedLines, openRepoPage, saveScreenshot, toolbar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const localBranches = (repo) => repo.git("for-each-ref", "--format=%(refname:short)", "refs/heads/").split("\n").filter(Boolean);
const originBranches = (origin) => git(origin, "for-each-ref", "--format=%(refname:short)", "refs/heads/").split("\n").filter(Boolean);

test("a clean-up deletes the chosen merged branches and keeps the protected one", async (t) => {
  const { origin, mine } = makeSharedRepos("cleanup", { "app.txt": "v1\n" });
  // Three feature branches merged into main, one pushed; develop is merged too but protected.
  for (const name of ["feature-a", "feature-b", "feature-c"]) {
    mine.git("checkout", "-q", "-b", name, "main");
    mine.commit(`Work on ${name}`, { [`${name}.txt`]: `${name}\n` });
    mine.git("checkout", "-q", "main");
    mine.git("merge", "-q", "--no-ff", "-m", `Merge ${name}`, name);
  }
  mine.git("push", "-q", "origin", "feature-a");
  mine.git("branch", "develop", "main");
  // Work that exists nowhere else: never offered.
  mine.git("checkout", "-q", "-b", "wip", "main");
  mine.commit("Unfinished", { "wip.txt": "wip\n" });
  mine.git("checkout", "-q", "main");
  // Copies on the origin: one holding a commit more than the local branch, one a commit less.
  for (const name of ["behind-copy", "ahead-copy"]) {
    mine.git("checkout", "-q", "-b", name, "main");
    mine.commit(`Start ${name}`, { [`${name}.txt`]: "1\n" });
    mine.commit(`Continue ${name}`, { [`${name}.txt`]: "2\n" });
    mine.git("push", "-q", "origin", name === "behind-copy" ? name : `${name}~1:refs/heads/${name}`);
    mine.git("checkout", "-q", "main");
  }
  mine.git("branch", "-f", "behind-copy", "behind-copy~1");
  mine.git("push", "-q", "origin", "main", "develop");

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await toolbar(page).getByRole("button", { name: "Prune Branches" }).click();
  const sheet = page.getByRole("complementary", { name: "Branch Management" });
  await sheet.getByText("Branch Pruning").waitFor();
  await saveScreenshot(page, "cleanup-intro");
  await sheet.getByRole("button", { name: "Scan Branches" }).click();

  const safe = sheet.getByRole("region", { name: "Safe to Delete" });
  await sheet.getByText("3 safe to delete").waitFor();
  assert.equal(await safe.getByText(/^merged → /).count(), 3);
  await sheet.getByText("1 unsafe").waitFor();
  await sheet.getByText("2 protected").waitFor();
  for (const name of ["feature-a", "feature-b", "feature-c"]) await safe.getByRole("checkbox", { name }).check();
  await sheet.getByText("3 of 3 selected").waitFor();
  await sheet.getByRole("button", { name: "Kept Branches" }).click();
  // Only the branch whose copy holds every local commit may join the safe list.
  await sheet.getByText("on remote (behind)").waitFor();
  await sheet.getByText("on remote (ahead)").waitFor();
  const include = sheet.getByRole("button", { name: "Include in safe-to-delete list" });
  assert.equal(await include.count(), 1);
  await include.click();
  await sheet.getByText("4 safe to delete").waitFor();
  await safe.getByRole("checkbox", { name: "behind-copy" }).waitFor();
  await saveScreenshot(page, "cleanup-promoted");
  await safe.getByRole("button", { name: "Move back to kept", exact: true }).click();
  await sheet.getByText("3 safe to delete").waitFor();
  await sheet.getByRole("button", { name: "Unsafe — Keeping" }).click();
  await sheet.getByText("1 local-only").waitFor();
  await saveScreenshot(page, "cleanup-view");

  await sheet.getByRole("button", { name: "Prune Selected (3)" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete branches?" });
  await confirm.getByText("This will permanently delete 3 local branches. This action cannot be undone.").waitFor();
  await saveScreenshot(page, "cleanup-confirm");
  await confirm.getByRole("button", { name: "Delete 3 Branches" }).click();
  await sheet.getByText("Deleted 3 branches.").waitFor();
  await sheet.getByText("No branches are safe to delete.").waitFor();
  await saveScreenshot(page, "cleanup-done");

  assert.deepEqual(localBranches(mine).sort(), ["ahead-copy", "behind-copy", "develop", "main", "wip"]);
  // The clean-up deletes local branches only: the pushed copy stays on the origin.
  assert.deepEqual(originBranches(origin).sort(), ["ahead-copy", "behind-copy", "develop", "feature-a", "main"]);
  assert.deepEqual(problems, []);
});

test("the radar finds the branch that edits the same lines and compares the two", async (t) => {
  const { mine } = makeSharedRepos("radar", { "src/app.txt": numberedLines(40), "README.md": "readme\n" });
  const edit = (lines, from, to, word) => {
    const out = lines.split("\n");
    for (let i = from; i <= to; i++) out[i - 1] = `${word} ${i}`;
    return out.join("\n");
  };
  const base = numberedLines(40);
  mine.git("checkout", "-q", "-b", "colliding", "main");
  mine.commit("Rewrite the top", { "src/app.txt": edit(base, 3, 8, "theirs") });
  mine.git("checkout", "-q", "-b", "elsewhere", "main");
  mine.commit("Docs only", { "README.md": "better readme\n" });
  mine.git("checkout", "-q", "main");
  mine.git("checkout", "-q", "-b", "mine-work");
  mine.commit("Rewrite the top too", { "src/app.txt": edit(base, 4, 9, "ours") });

  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "mine-work" });
  await toolbar(page).getByRole("button", { name: "Conflict Radar" }).click();
  const sheet = page.getByRole("complementary", { name: "Conflict Radar" });
  await sheet.getByRole("button", { name: "Scan for Conflicts" }).click();

  const row = sheet.locator('[data-branch="colliding"]');
  await row.waitFor();
  await sheet.getByText(/^Scanned 3 branches for conflicts$/).waitFor();
  await row.getByText("src/app.txt").waitFor();
  // Only the colliding branch is at risk; the others fall into the collapsed clean group.
  assert.equal(await sheet.locator("[data-branch]").count(), 1);
  const clean = sheet.getByRole("button", { name: /^Clean \(2\)/ });
  await clean.click();
  await sheet.getByText("elsewhere", { exact: true }).waitFor();
  await saveScreenshot(page, "radar-scan");

  await row.click();
  await sheet.getByText("Overlapping Files (1)").waitFor();
  await sheet.getByText(/^L\d+–\d+$/).first().waitFor();
  await saveScreenshot(page, "radar-detail");
  await sheet.getByRole("button", { name: "Compare Branches" }).click();
  await sheet.getByText("Modified on both sides").waitFor();
  await sheet.getByText("Commits on colliding").waitFor();
  const base8 = mine.git("merge-base", "mine-work", "colliding").trim().slice(0, 8);
  await sheet.getByText(`Diverged from common ancestor ${base8}`).waitFor();
  await saveScreenshot(page, "radar-compare");
  await sheet.getByRole("button", { name: "Back" }).click();
  await sheet.getByText("Overlapping Files (1)").waitFor();
  await eventually(async () => true, "back in the detail");
  assert.deepEqual(problems, []);
});
