// The commit log's operations as a user works with them: cherry-picking a commit of another
// branch, reverting it, tagging and branching from a commit, checking out from the log,
// resetting soft, mixed and hard (hard asks first), and a cherry-pick that stops on a
// conflict. Every outcome is checked in the repository with the git CLI.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { choosePaths, commitList, emitEvent, eventually, makeRepo, makeSharedRepos, openPage, pageUrl, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const rowOf = (page, hash) => commitList(page).locator(`[data-hash="${hash}"]`);
const innerBanner = (page) => page.getByRole("status", { name: "Cherry-pick result" });
const outerBanner = (page) => page.getByRole("status", { name: "Operation result" });

async function openRepo(t, repo) {
  const opened = await openPage(browser(), t, { width: 1400, height: 900 });
  const { page } = opened;
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  await commitList(page).waitFor();
  return opened;
}

const rev = (repo, what) => repo.git("rev-parse", what).trim();
const subject = (repo, what = "HEAD") => repo.git("log", "-1", "--format=%s", what).trim();
const porcelain = (repo) => repo.git("status", "--porcelain").trimEnd();

// The log reloads after each operation; a menu opened over a row being redrawn can close
// under the pointer, so the next step waits until HEAD's badge stands on its new commit.
const headAt = (page, hash) => rowOf(page, hash).locator('[data-badge="branch-head"]').waitFor();

// A log reload redraws the rows: a context menu opened over a row being redrawn closes, and a
// row that moved under the pointer (a line for the uncommitted changes appearing above it) gets
// the menu instead. The menu is then opened again, as a user would, until it is open over the
// row asked for (the log outlines that row).
async function menuOn(page, hash, item) {
  const row = rowOf(page, hash);
  await row.waitFor();
  for (let attempt = 1; ; attempt++) {
    await row.click({ button: "right" });
    try {
      await page.locator(`[data-hash="${hash}"][data-menu-target]`).waitFor({ timeout: 5_000 });
      await page.getByRole("menuitem", { name: item, exact: true }).click({ timeout: 5_000 });
      return;
    } catch (e) {
      if (attempt === 4) throw e;
      await page.keyboard.press("Escape");
    }
  }
}

// A click lands where the row was when it was aimed: a status answer that adds or drops the
// line for uncommitted changes above it moves the rows, and the click then selects the
// neighbour. The row is clicked again, as a user would, until it is the selected one.
async function selectRow(page, hash) {
  for (let attempt = 1; ; attempt++) {
    await rowOf(page, hash).click();
    try {
      await page.locator(`[data-hash="${hash}"][aria-selected="true"]`).waitFor({ timeout: 5_000 });
      return;
    } catch (e) {
      if (attempt === 4) throw e;
    }
  }
}

test("a commit of another branch is cherry-picked, reverted, tagged and branched from", async (t) => {
  const repo = makeRepo("ops", { files: { "a.txt": "one\n" } });
  const initial = rev(repo, "HEAD");
  repo.git("checkout", "-q", "-b", "feature");
  repo.commit("Add feature", { "feature.txt": "feature\n" });
  const feature = rev(repo, "HEAD");
  repo.git("checkout", "-q", "main");
  repo.commit("Main work", { "m.txt": "m\n" });
  const mainWork = rev(repo, "HEAD");
  const { page, problems } = await openRepo(t, repo);

  // Cherry-pick: no confirmation; the inner banner names the commit.
  await menuOn(page, feature, `Cherry-pick ${feature.slice(0, 7)}`);
  await innerBanner(page).getByText(`Cherry-picked ${feature.slice(0, 7)}: Add feature`).waitFor();
  assert.equal(await innerBanner(page).getAttribute("data-success"), "true");
  assert.equal(subject(repo), "Add feature");
  assert.equal(rev(repo, "HEAD^"), mainWork);
  assert.ok(existsSync(join(repo.path, "feature.txt")));
  await saveScreenshot(page, "ops-cherry-pick-banner");
  await innerBanner(page).getByRole("button", { name: "Dismiss" }).click();
  await innerBanner(page).waitFor({ state: "hidden" });

  // Revert the picked commit: asked first, then a new commit undoes it.
  const picked = rev(repo, "HEAD");
  await menuOn(page, picked, "Revert this commit");
  const revert = page.getByRole("dialog", { name: "Revert Commit?" });
  await revert
    .getByText(`This creates a new commit that undoes the changes from ${picked.slice(0, 7)}. It does not rewrite history.`)
    .waitFor();
  await saveScreenshot(page, "ops-revert-dialog");
  await revert.getByRole("button", { name: "Revert", exact: true }).click();
  await outerBanner(page).getByText(`Reverted ${picked.slice(0, 7)}: Add feature`).waitFor();
  await revert.waitFor({ state: "hidden" });
  assert.equal(subject(repo), 'Revert "Add feature"');
  assert.equal(rev(repo, "HEAD^"), picked);
  assert.ok(!existsSync(join(repo.path, "feature.txt")));
  assert.equal(porcelain(repo), "");

  // Tag the first commit from the menu bar's relay, with the commit selected.
  await selectRow(page, initial);
  await emitEvent(page, "menu-create-tag");
  const tag = page.getByRole("dialog", { name: "Create Tag" });
  await tag.getByText(`Create a tag at commit ${initial.slice(0, 7)}`).waitFor();
  const create = tag.getByRole("button", { name: "Create Tag" });
  assert.equal(await create.isDisabled(), true, "no tag without a name");
  await tag.getByLabel("Tag Name").fill("  v0.1  ");
  await tag.getByText("Annotated tag").click();
  await tag.getByLabel("Message").fill("First cut");
  await saveScreenshot(page, "ops-tag-dialog");
  await create.click();
  await outerBanner(page).getByText(`Created tag v0.1 at ${initial.slice(0, 7)}`).waitFor();
  assert.equal(repo.git("cat-file", "-t", "v0.1").trim(), "tag");
  assert.equal(rev(repo, "v0.1^{commit}"), initial);
  assert.equal(repo.git("tag", "-l", "--format=%(contents:subject)", "v0.1").trim(), "First cut");
  // Not pushed: the row shows the tag as local-only.
  await rowOf(page, initial).locator('[data-icon="local-only"]').waitFor();

  // A branch from "Main work", switched to.
  await menuOn(page, mainWork, "Create branch from here");
  const branch = page.getByRole("dialog", { name: "Create Branch" });
  await branch.getByText(`Create a new branch from commit ${mainWork.slice(0, 7)}`).waitFor();
  await branch.getByLabel("Branch Name").fill("hotfix/price");
  await saveScreenshot(page, "ops-branch-dialog");
  await branch.getByLabel("Branch Name").press("Enter");
  await outerBanner(page).getByText(`Created branch hotfix/price at ${mainWork.slice(0, 7)} (checked out)`).waitFor();
  assert.equal(repo.git("branch", "--show-current").trim(), "hotfix/price");
  assert.equal(rev(repo, "hotfix/price"), mainWork);
  await saveScreenshot(page, "ops-result-banner");

  assert.deepEqual(problems, []);
});

test("double-click checks out a local branch at once and asks before detaching HEAD", async (t) => {
  const repo = makeRepo("checkout", { files: { "a.txt": "one\n" } });
  const initial = rev(repo, "HEAD");
  repo.git("checkout", "-q", "-b", "side");
  repo.commit("Side work", { "s.txt": "s\n" });
  const side = rev(repo, "HEAD");
  repo.git("checkout", "-q", "main");
  repo.commit("Main work", { "m.txt": "m\n" });
  const { page, problems } = await openRepo(t, repo);

  await rowOf(page, side).dblclick();
  await eventually(() => repo.git("branch", "--show-current").trim() === "side", "side checked out");
  assert.equal(await page.getByRole("dialog", { name: "Detach HEAD?" }).count(), 0);

  // The first commit carries no branch: detaching is asked first, and Cancel changes nothing.
  await rowOf(page, initial).waitFor();
  await rowOf(page, initial).dblclick();
  const detach = page.getByRole("dialog", { name: "Detach HEAD?" });
  await detach.getByText(`Checking out commit ${initial.slice(0, 7)} will put you in a detached HEAD state.`, { exact: false }).waitFor();
  await saveScreenshot(page, "ops-detach-dialog");
  await detach.getByRole("button", { name: "Cancel" }).click();
  await detach.waitFor({ state: "hidden" });
  assert.equal(repo.git("branch", "--show-current").trim(), "side");

  await rowOf(page, initial).dblclick();
  await detach.getByRole("button", { name: "Detach HEAD" }).click();
  await eventually(() => repo.git("branch", "--show-current").trim() === "", "HEAD detached");
  assert.equal(rev(repo, "HEAD"), initial);
  assert.deepEqual(problems, []);
});

test("reset soft, mixed and hard; hard asks first and warns about pushed commits", async (t) => {
  const { mine } = makeSharedRepos("reset", { "n.txt": "1\n" });
  mine.commit("two", { "n.txt": "2\n" });
  mine.commit("three", { "n.txt": "3\n" });
  mine.git("push", "-q", "origin", "main");
  mine.commit("four", { "n.txt": "4\n" });
  mine.commit("five", { "n.txt": "5\n" });
  const [five, four, three, two] = ["HEAD", "HEAD~1", "HEAD~2", "HEAD~3"].map((r) => rev(mine, r));
  const { page, problems } = await openRepo(t, mine);
  const dialog = page.getByRole("dialog", { name: "Reset Current Branch" });

  // Soft to "four": "five" leaves the branch, its change stays staged. Nothing of it was pushed.
  await menuOn(page, four, "Reset current branch to here");
  await dialog.getByText(`Reset main to commit ${four.slice(0, 7)}`).waitFor();
  await dialog.getByText("⚠️ This will move 1 commit out of the branch.", { exact: true }).waitFor();
  assert.equal(await dialog.getByText("⚠️ Commits have been pushed to remote.", { exact: false }).count(), 0);
  assert.equal(await dialog.getByRole("radio", { name: "Mixed" }).getAttribute("aria-checked"), "true");
  await dialog.getByRole("radio", { name: "Soft" }).click();
  await dialog.getByRole("button", { name: "Reset (soft)" }).click();
  await outerBanner(page).getByText(`Reset to ${four.slice(0, 7)} (soft)`).waitFor();
  assert.equal(rev(mine, "HEAD"), four);
  assert.equal(porcelain(mine), "M  n.txt");
  assert.equal(mine.read("n.txt"), "5\n");
  await headAt(page, four);

  // Mixed to "three": the change stays in the work tree, unstaged.
  await menuOn(page, three, "Reset current branch to here");
  await dialog.getByText(`Reset main to commit ${three.slice(0, 7)}`).waitFor();
  await dialog.getByRole("button", { name: "Reset (mixed)" }).click();
  await outerBanner(page).getByText(`Reset to ${three.slice(0, 7)} (mixed)`).waitFor();
  assert.equal(rev(mine, "HEAD"), three);
  assert.equal(porcelain(mine), " M n.txt");
  assert.equal(mine.read("n.txt"), "5\n");
  await headAt(page, three);

  // Hard to "two": "three" is on origin, so both warnings show; cancelling leaves everything.
  await menuOn(page, two, "Reset current branch to here");
  await dialog.getByText("⚠️ Commits have been pushed to remote. Resetting will require a force push.").waitFor();
  await dialog.getByRole("radio", { name: "Hard" }).click();
  await dialog
    .getByText("⚠️ This will move 1 commit out of the branch. Hard reset permanently discards those changes.")
    .waitFor();
  await saveScreenshot(page, "ops-reset-dialog");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.equal(rev(mine, "HEAD"), three);
  assert.equal(mine.read("n.txt"), "5\n");

  await menuOn(page, two, "Reset current branch to here");
  await dialog.getByRole("radio", { name: "Hard" }).click();
  await dialog.getByRole("button", { name: "Reset (hard)" }).click();
  await outerBanner(page).getByText(`Reset to ${two.slice(0, 7)} (hard)`).waitFor();
  assert.equal(rev(mine, "HEAD"), two);
  assert.equal(porcelain(mine), "");
  assert.equal(mine.read("n.txt"), "2\n");
  assert.notEqual(five, two);
  assert.deepEqual(problems, []);
});

test("a hard reset lists the untracked files the commit would overwrite and keeps them in the stash", async (t) => {
  const repo = makeRepo("reset-untracked", { files: { "a.txt": "one\n" } });
  repo.commit("Add x and env", { "x.txt": "committed\n", ".env": "COMMITTED=1\n" });
  const withX = rev(repo, "HEAD");
  repo.git("rm", "-q", "--", "x.txt", ".env");
  repo.commit("Drop them", { ".gitignore": ".env\n" });
  const dropped = rev(repo, "HEAD");
  repo.write("x.txt", "mine\n").write(".env", "SECRET=1\n");
  const { page, problems } = await openRepo(t, repo);
  const dialog = page.getByRole("dialog", { name: "Reset Current Branch" });
  const warning = "⚠️ 2 untracked files would be overwritten by the commit's version. They will be moved to the stash first:";

  // Listed in hard mode only; cancelling leaves them as they are.
  await menuOn(page, withX, "Reset current branch to here");
  await dialog.getByText(`Reset main to commit ${withX.slice(0, 7)}`).waitFor();
  assert.equal(await dialog.getByText(warning).count(), 0);
  await dialog.getByRole("radio", { name: "Hard" }).click();
  const list = dialog.getByRole("list", { name: warning });
  await list.waitFor();
  const items = await list.getByRole("listitem").allInnerTexts();
  assert.equal(items.length, 2);
  assert.match(items[0], /^\.env\s+\(ignored\)$/);
  assert.equal(items[1], "x.txt");
  await saveScreenshot(page, "ops-reset-untracked");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.equal(rev(repo, "HEAD"), dropped);
  assert.equal(repo.read("x.txt"), "mine\n");

  // Confirmed: the commit's versions take their places and the user's wait in the stash.
  await menuOn(page, withX, "Reset current branch to here");
  await dialog.getByRole("radio", { name: "Hard" }).click();
  await list.waitFor();
  await dialog.getByRole("button", { name: "Reset (hard)" }).click();
  await outerBanner(page)
    .getByText(
      `Reset (hard) to ${withX.slice(0, 7)}. 2 untracked files the reset replaced are in the stash ("Reset auto-stash (files the reset replaced)"): .env, x.txt`,
    )
    .waitFor();
  assert.equal(rev(repo, "HEAD"), withX);
  assert.equal(repo.read("x.txt"), "committed\n");
  assert.equal(repo.read(".env"), "COMMITTED=1\n");
  assert.equal(repo.git("stash", "list", "--format=%gs").trim(), "On main: Reset auto-stash (files the reset replaced)");
  assert.equal(repo.git("show", "stash@{0}^3:x.txt"), "mine\n");
  assert.equal(repo.git("show", "stash@{0}^3:.env"), "SECRET=1\n");
  assert.deepEqual(problems, []);
});

test("a cherry-pick that stops on a conflict shows the failure banner", async (t) => {
  const repo = makeRepo("pick-conflict", { files: { "a.txt": "base\n" } });
  repo.git("checkout", "-q", "-b", "other");
  repo.commit("Theirs", { "a.txt": "theirs\n" });
  const theirs = rev(repo, "HEAD");
  repo.git("checkout", "-q", "main");
  repo.commit("Mine", { "a.txt": "mine\n" });
  const mine = rev(repo, "HEAD");
  const { page } = await openRepo(t, repo);

  await menuOn(page, theirs, `Cherry-pick ${theirs.slice(0, 7)}`);
  await innerBanner(page).waitFor();
  assert.equal(await innerBanner(page).getAttribute("data-success"), "false");
  assert.doesNotMatch(await innerBanner(page).innerText(), /Cherry-picked/);
  await saveScreenshot(page, "ops-cherry-pick-conflict");
  assert.ok(existsSync(join(repo.path, ".git", "CHERRY_PICK_HEAD")));
  assert.equal(rev(repo, "HEAD"), mine);
  assert.match(porcelain(repo), /^UU a\.txt$/m);
});
