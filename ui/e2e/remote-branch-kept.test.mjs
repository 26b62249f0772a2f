// A colleague's commit on the remote copy of a branch keeps that copy: renaming or deleting the
// branch with its remote side ticked is refused with the reason and nothing changes, the
// dialog offers to fetch the remote, and once fetched the colleague's commit shows in the
// history and the refusal names its author. Outcomes are checked with the git CLI.

import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import {
  artifactsDir,
  branchRow,
  commitRow,
  git,
  makeSharedRepos,
  openRepoPage,
  saveScreenshot,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

/** The dialog alone, large enough to read, beside the whole page's screenshot. */
async function screenshotDialog(page, dialog, name) {
  await saveScreenshot(page, name);
  await dialog.screenshot({ path: join(artifactsDir(), `${name}-dialog.png`) });
}

test("a remote branch holding a colleague's commit is kept: rename and delete are refused, Fetch shows the commit", async (t) => {
  // No background fetch: the colleague's commit reaches this clone only through the dialog.
  const settings = JSON.stringify({ autoFetchInterval: "0" }) + "\n";
  const { origin, mine, theirs } = makeSharedRepos("kept", { "cart.txt": "cart\n", ".korvanerc": settings });
  mine.git("checkout", "-q", "-b", "feat");
  mine.commit("Start the cart feature", { "cart.txt": "cart v2\n" });
  mine.git("push", "-q", "-u", "origin", "feat");
  mine.git("checkout", "-q", "main");

  // The colleague adds to feat on the remote; the user's clone has not fetched it.
  theirs.git("fetch", "-q", "origin");
  theirs.git("checkout", "-q", "-b", "feat", "origin/feat");
  theirs.write("cart.txt", "cart v2\nempty cart handled\n");
  theirs.git("commit", "-q", "-a", "--author=Bea <bea@example.test>", "-m", "Handle the empty cart");
  theirs.git("push", "-q", "origin", "feat");
  const beasCommit = theirs.git("rev-parse", "HEAD").trim();
  const myTip = mine.git("rev-parse", "feat").trim();
  const remoteFeat = () => git(origin, "rev-parse", "-q", "--verify", "refs/heads/feat").trim();
  const remoteBranches = () => git(origin, "for-each-ref", "--format=%(refname:short)", "refs/heads/").trim().split("\n").sort();
  const unchanged = () => {
    assert.equal(remoteFeat(), beasCommit, "origin/feat still holds Bea's commit");
    assert.deepEqual(remoteBranches(), ["feat", "main"]);
    assert.equal(mine.git("rev-parse", "feat").trim(), myTip, "the local feat is where it was");
    assert.equal(mine.git("branch", "--list", "feature").trim(), "");
    assert.equal(mine.git("branch", "--show-current").trim(), "main");
  };

  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "feat" });

  // Rename with the remote side: refused before anything changes.
  await branchRow(page, "feat").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Rename feat..." }).click();
  const rename = page.getByRole("dialog", { name: "Rename branch" });
  assert.equal(await rename.getByRole("checkbox", { name: "Also rename remote tracking branch" }).isChecked(), true);
  await rename.getByLabel("New name").fill("feature");
  await rename.getByRole("button", { name: "Rename", exact: true }).click();
  const renameRefusal = rename.getByRole("alert");
  await renameRefusal.waitFor();
  await screenshotDialog(page, rename, "remote-branch-kept-rename");
  assert.equal(
    await renameRefusal.textContent(),
    "Branch 'feat' was not renamed: origin/feat holds commits that were never fetched here, so feat does not contain them. Fetch origin to look at them first.",
  );
  const fetch = rename.getByRole("button", { name: "Fetch origin", exact: true });
  await fetch.waitFor();
  unchanged();

  // Fetching from the dialog brings Bea's commit into the history; the branch is behind it.
  await fetch.click();
  await rename.getByText("now show in the history").waitFor();
  await saveScreenshot(page, "remote-branch-kept-rename-fetched");
  assert.equal(mine.git("rev-parse", "origin/feat").trim(), beasCommit);
  // The page behind the dialog is hidden from the accessibility tree while the dialog is open.
  await rename.getByRole("button", { name: "Cancel" }).click();
  await rename.waitFor({ state: "hidden" });
  await commitRow(page, /Handle the empty cart/).waitFor();
  await branchRow(page, "feat").getByText("1", { exact: true }).waitFor();
  unchanged();

  // Delete with the remote side: refused likewise, now naming whose commit it is.
  await branchRow(page, "feat").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Delete feat..." }).click();
  const remove = page.getByRole("dialog", { name: "Delete branch" });
  await remove.getByRole("checkbox", { name: "Also delete the remote branch" }).click();
  const submit = remove.getByRole("button", { name: /^(Delete|Delete Anyway|Force Delete)$/ });
  await submit.click();
  const deleteRefusal = remove.getByRole("alert");
  await deleteRefusal.waitFor();
  await screenshotDialog(page, remove, "remote-branch-kept-delete");
  assert.equal(
    await deleteRefusal.textContent(),
    "Branch 'feat' was not deleted: origin/feat has 1 commit by Bea that feat does not contain. Look at it on origin/feat first.",
  );
  // Fetched already: nothing more to fetch.
  assert.equal(await remove.getByRole("button", { name: "Fetch origin", exact: true }).count(), 0);
  unchanged();
  await remove.getByRole("button", { name: "Cancel" }).click();
  await branchRow(page, "feat").waitFor();
  assert.deepEqual(problems, []);
});
