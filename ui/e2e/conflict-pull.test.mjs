// A merge stopped on a conflict, as the changes panel shows it, and a pull over a branch
// that holds a merge of its own. Outcomes are checked in the repositories with the git CLI.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import {
  answerTo,
  commitList,
  commitRow,
  eventually,
  makeRepo,
  makeSharedRepos,
  openRepoPage,
  saveScreenshot,
  stagedList,
  unstagedList,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

const fileLists = (page) => page.getByRole("listbox", { name: /^(Staged|Unstaged) files$/ });

/** Runs git where it is expected to fail (a merge stopping on its conflict). */
function failingGit(repo, ...args) {
  assert.throws(() => repo.git(...args));
}

test("a merge stopped on a conflict lists the conflicted file once", async (t) => {
  const repo = makeRepo("conflict", { files: { "price.txt": "price 10\n", "notes.txt": "notes\n" } });
  repo.git("checkout", "-q", "-b", "discount");
  repo.commit("Lower the price", { "price.txt": "price 8\n" });
  repo.git("checkout", "-q", "main");
  repo.commit("Raise the price", { "price.txt": "price 12\n" });
  failingGit(repo, "merge", "discount");
  repo.write("notes.txt", "notes\nmore\n");
  assert.match(repo.git("status", "--porcelain"), /^UU price\.txt$/m);

  const { page, problems } = await openRepoPage(browser(), t, repo);
  const uncommitted = commitRow(page, /Uncommitted changes/);
  await uncommitted.waitFor();
  await uncommitted.click();
  await unstagedList(page).getByRole("option").filter({ hasText: "notes.txt" }).waitFor();

  // One row for the conflicted file, in the unstaged list, marked as a conflict.
  const rows = fileLists(page).getByRole("option").filter({ hasText: "price.txt" });
  assert.equal(await rows.count(), 1);
  const row = unstagedList(page).getByRole("option").filter({ hasText: "price.txt" });
  await row.getByLabel("Conflict", { exact: true }).waitFor();
  assert.equal(await unstagedList(page).getByRole("option").count(), 2);
  await page.getByText("No staged files", { exact: true }).waitFor();
  await saveScreenshot(page, "conflict-listed-once");

  // Staging it marks it resolved: git agrees, and it is one staged row.
  repo.write("price.txt", "price 9\n");
  await unstagedList(page).getByRole("checkbox", { name: "Stage price.txt" }).click();
  await eventually(() => /^M {2}price\.txt$/m.test(repo.git("status", "--porcelain")), "price.txt resolved");
  await stagedList(page).getByRole("option").filter({ hasText: "price.txt" }).waitFor();
  assert.equal(await fileLists(page).getByRole("option").filter({ hasText: "price.txt" }).count(), 1);
  assert.deepEqual(problems, []);
});

test("pulling over a local merge keeps the merge commit", async (t) => {
  const { mine, theirs } = makeSharedRepos("shop", { "price.txt": "price 10\n", "README.md": "# Shop\n" });
  // A topic branch merged locally, not yet pushed.
  mine.git("checkout", "-q", "-b", "banner");
  mine.commit("Add a banner", { "banner.txt": "sale\n" });
  mine.git("checkout", "-q", "main");
  mine.commit("Lower the price", { "price.txt": "price 8\n" });
  mine.git("merge", "-q", "--no-ff", "-m", "Merge branch 'banner'", "banner");
  // Meanwhile a colleague pushes to main.
  theirs.commit("Describe the shop", { "README.md": "# Shop\n\nOpen daily.\n" });
  theirs.git("push", "-q", "origin", "main");
  const theirsHead = theirs.git("rev-parse", "HEAD").trim();

  const { page, problems } = await openRepoPage(browser(), t, mine);
  await page.getByRole("button", { name: "Fetch", exact: true }).click();
  const pull = page.getByRole("button", { name: "Pull", exact: true });
  // The fetch shows the colleague's commit; then there is something to pull.
  await page.waitForFunction(
    () => {
      const b = [...document.querySelectorAll("button")].find((e) => e.getAttribute("aria-label") === "Pull");
      return b && !b.disabled;
    },
    null,
    { timeout: 15_000 },
  );
  // Only the page's answer says that git's pull has ended. Until then the rebase moves HEAD
  // through passing states (detached on the colleague's commit, then on each commit made
  // again), and a reading of the repository races it.
  const answered = answerTo(page, "pull_current_branch");
  await pull.click();
  const answer = await (await answered).json();
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(existsSync(join(mine.path, ".git", "rebase-merge")), false, "no rebase left under way");
  assert.equal(mine.git("merge-base", "--is-ancestor", theirsHead, "HEAD"), "", "colleague's commit pulled");

  // The merge is still a merge of the two lines of work, now on top of the colleague's commit.
  const parents = mine.git("log", "-1", "--format=%P").trim().split(" ");
  assert.equal(parents.length, 2, "HEAD is a merge commit");
  assert.equal(mine.git("log", "-1", "--format=%s").trim(), "Merge branch 'banner'");
  assert.equal(mine.git("log", "-1", "--format=%s", "HEAD^2").trim(), "Add a banner");
  assert.equal(mine.git("log", "-1", "--format=%s", "HEAD^1").trim(), "Lower the price");
  assert.equal(mine.git("status", "--porcelain"), "");
  assert.equal(mine.git("branch", "--show-current").trim(), "main");
  assert.equal(mine.read("banner.txt"), "sale\n");

  const top = commitList(page).getByRole("option").filter({ hasText: "Merge branch 'banner'" });
  await top.waitFor();
  await commitRow(page, /Describe the shop/).waitFor();
  await saveScreenshot(page, "pull-kept-merge");
  assert.deepEqual(problems, []);
});
