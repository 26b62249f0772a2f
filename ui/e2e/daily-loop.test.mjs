// A day's work as a user does it, in the real page over the real core: open a repository from
// the welcome screen, read the diffs of the changes, stage one hunk, discard a file, commit,
// see outside edits arrive, keep two tabs across a reload, and meet the missing-identity
// message. Each test starts in a fresh browser context (its own local storage) on a
// repository of its own, and the outcome is checked in the repository with the git CLI.
// Screenshots of the main views are kept among the artefacts.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import {
  answerTo,
  choosePaths,
  commitList,
  eventually,
  makeRepo,
  menuItem,
  numberedLines,
  openFromWelcome,
  openPage,
  pageUrl,
  saveScreenshot,
  stagedList,
  toolbar,
  unstagedList,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

// ---- what the user sees ------------------------------------------------------------------

const row = (list, path) => list.locator(`[role="option"][data-path="${path}"]`);
const diffPane = (page) => page.getByLabel("Diff", { exact: true });
const tabs = (page) => page.getByRole("tablist", { name: "Open repositories" }).getByRole("tab");

/** A fresh page on the welcome screen, then `repo` opened in its tab. */
async function pageWithRepo(t, repo) {
  const opened = await openPage(browser(), t);
  await openFromWelcome(opened.page, repo);
  await tabs(opened.page).filter({ hasText: repo.name }).waitFor();
  return opened;
}

async function openCommitBar(page) {
  // Browser mode has no native menu to turn Ctrl+Shift+C into its item; the item's event
  // is what the menu sends.
  await menuItem(page, "toggle-commit-bar");
  const summary = page.getByPlaceholder("Summary (50 chars or less)");
  await summary.waitFor();
  return summary;
}

// ---- the loop ----------------------------------------------------------------------------

test("a repository opened from the welcome screen lists its changes and shows their diffs", async (t) => {
  const repo = makeRepo("daily", { files: { "src/app.txt": numberedLines(30), "README.md": "# Demo\n" } });
  repo.write("src/app.txt", numberedLines(30).replace("line 5\n", "line 5 changed by hand\n"));
  repo.write("notes/todo.txt", "first idea\nsecond idea\n");

  const { page, problems } = await openPage(browser(), t);
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Open existing repo/ }).waitFor();
  await saveScreenshot(page, "welcome");
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);

  const unstaged = unstagedList(page);
  await row(unstaged, "src/app.txt").waitFor();
  await row(unstaged, "notes/todo.txt").waitFor();
  assert.equal(await unstaged.getByRole("option").count(), 2);
  await page.getByText("No staged files").waitFor();

  // The modified file: its changed line and the line it replaced.
  await row(unstaged, "src/app.txt").click();
  const diff = diffPane(page);
  await diff.getByText("line 5 changed by hand").waitFor();
  await diff.getByText(/^line 5$/).waitFor();
  await saveScreenshot(page, "repo-tab-diff");

  await page.getByRole("button", { name: "Side-by-side diff" }).click();
  await diff.getByText("line 5 changed by hand").waitFor();
  await saveScreenshot(page, "split-diff");
  await page.getByRole("button", { name: "Unified diff" }).click();

  // The untracked file: every line of it.
  await row(unstaged, "notes/todo.txt").click();
  await diff.getByText("first idea").waitFor();
  await diff.getByText("second idea").waitFor();

  assert.deepEqual(problems, []);
});

test("Stage Hunk on the first hunk stages exactly that hunk", async (t) => {
  const original = numberedLines(40);
  const repo = makeRepo("hunk", { files: { "data.txt": original } });
  repo.write(
    "data.txt",
    original.replace("line 3\n", "line 3 first change\n").replace("line 35\n", "line 35 second change\n"),
  );

  const { page } = await pageWithRepo(t, repo);
  await row(unstagedList(page), "data.txt").click();
  const diff = diffPane(page);
  await diff.getByText("line 35 second change").waitFor();
  const buttons = diff.getByRole("button", { name: "Stage Hunk" });
  assert.equal(await buttons.count(), 2, "two hunks, each with its button");
  await buttons.first().click();

  await eventually(() => repo.git("diff", "--cached").includes("+line 3 first change"), "first hunk staged");
  const staged = repo.git("diff", "--cached");
  assert.match(staged, /^-line 3$/m);
  assert.doesNotMatch(staged, /line 35/);
  const unstaged = repo.git("diff");
  assert.match(unstaged, /^\+line 35 second change$/m);
  assert.doesNotMatch(unstaged, /first change/);

  // The file is now in both lists.
  await row(stagedList(page), "data.txt").waitFor();
  await row(unstagedList(page), "data.txt").waitFor();
});

test("Discard Changes from a row's menu restores the file after the confirmation", async (t) => {
  const repo = makeRepo("discard", { files: { "keep.txt": "keep me\n", "undo.txt": "as committed\n" } });
  repo.write("undo.txt", "an edit to throw away\n");
  repo.write("keep.txt", "an edit to keep\n");

  const { page } = await pageWithRepo(t, repo);
  await row(unstagedList(page), "undo.txt").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Discard Changes" }).click();
  const dialog = page.getByRole("alertdialog", { name: "Discard Changes" }).or(
    page.getByRole("dialog", { name: "Discard Changes" }),
  );
  await dialog.getByText("This will permanently discard changes to undo.txt. This cannot be undone.").waitFor();
  await dialog.getByRole("button", { name: "Discard", exact: true }).click();

  await eventually(() => repo.read("undo.txt") === "as committed\n", "undo.txt restored");
  assert.equal(repo.read("keep.txt"), "an edit to keep\n", "the other file keeps its edit");
  await row(unstagedList(page), "undo.txt").waitFor({ state: "detached" });
  await row(unstagedList(page), "keep.txt").waitFor();
});

test("a typed message commits the staged file and the commit shows in the list", async (t) => {
  const repo = makeRepo("commit", { files: { "app.txt": "one\n" } });
  repo.write("app.txt", "one\ntwo\n");

  const { page } = await pageWithRepo(t, repo);
  await unstagedList(page).getByRole("checkbox", { name: "Stage app.txt" }).click();
  await row(stagedList(page), "app.txt").waitFor();

  const summary = await openCommitBar(page);
  await summary.fill("Add the second line");
  await saveScreenshot(page, "commit-bar");

  // Settings takes the place of the log and the changes panel; coming back finds the message.
  await toolbar(page).getByRole("button", { name: "Settings" }).click();
  const settings = page.getByRole("region", { name: "Settings" });
  await settings.waitFor();
  await settings.getByRole("button", { name: "Close settings" }).click();
  await settings.waitFor({ state: "detached" });
  assert.equal(await summary.inputValue(), "Add the second line", "the message survives a visit to Settings");
  await page.getByRole("button", { name: "Commit", exact: true }).click();

  await eventually(() => repo.git("log", "-1", "--format=%s").trim() === "Add the second line", "commit made");
  assert.equal(repo.git("status", "--porcelain"), "");
  await commitList(page).getByRole("option", { name: /Add the second line/ }).waitFor();
  assert.equal(await summary.inputValue(), "", "the summary is cleared after the commit");
  await page.getByText("No staged files").waitFor();
});

test("a file written from outside appears without a click", async (t) => {
  const repo = makeRepo("watch", { files: { "a.txt": "a\n" } });
  const { page } = await pageWithRepo(t, repo);
  // A clean tree opens on its current branch: the log selects the HEAD commit.
  await commitList(page).getByRole("option").first().waitFor();
  // The pages of this run share the core's watchers, and an earlier test's page paused them
  // when it closed and lost the focus. A user at the window has given it the focus, which
  // resumes them.
  const resumed = answerTo(page, "resume_watchers");
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await resumed;

  writeFileSync(join(repo.path, "from-outside.txt"), "written by another program\n");
  // Well before the 15 s status poll: the file watcher's event brings the log's row for the
  // uncommitted changes, and the row shows the new file.
  const uncommitted = commitList(page).getByRole("option", { name: /Uncommitted changes/ });
  await uncommitted.waitFor({ timeout: 10_000 });
  await uncommitted.click();
  await row(unstagedList(page), "from-outside.txt").waitFor();
});

test("a second repository opens in a second tab, and both come back after a reload", async (t) => {
  const first = makeRepo("first", { files: { "a.txt": "a\n" } });
  const second = makeRepo("second", { files: { "b.txt": "b\n" } });
  second.write("b.txt", "b changed\n");

  const { page } = await pageWithRepo(t, first);
  await menuItem(page, "open-repo");
  await choosePaths(page, [second.path]);
  await row(unstagedList(page), "b.txt").waitFor();
  assert.deepEqual(await repoTabLabels(page), [first.name, second.name]);

  await page.reload();
  await tabs(page).filter({ hasText: second.name }).waitFor();
  assert.deepEqual(await repoTabLabels(page), [first.name, second.name]);
  // The active tab was the second one, and it is again.
  await row(unstagedList(page), "b.txt").waitFor();

  // The shell's other views, for the artefacts.
  await menuItem(page, "quick-switcher");
  const switcher = page.getByPlaceholder("Search repos...");
  await switcher.waitFor();
  await page.getByRole("dialog").getByText(first.name).first().waitFor();
  await saveScreenshot(page, "quick-switcher");
  await page.keyboard.press("Escape");
  await switcher.waitFor({ state: "hidden" });

  await page.getByRole("button", { name: "Workspaces" }).click();
  await page.getByText("Save Workspace As...").waitFor();
  await saveScreenshot(page, "workspaces-menu");
  await page.keyboard.press("Escape");

  await menuItem(page, "command-palette");
  await page.getByRole("dialog").getByRole("combobox").waitFor();
  await saveScreenshot(page, "command-palette");
  await page.keyboard.press("Escape");
});

/** The labels of the repository tabs, in order (the dashboard tab is not one of them). */
async function repoTabLabels(page) {
  const labels = await tabs(page).allTextContents();
  return labels.map((l) => l.trim()).filter((l) => l !== "Dashboard");
}

test("a commit without a git identity shows the identity message and its hint in the banner", async (t) => {
  // Neither the repository nor the server's HOME names anyone.
  const repo = makeRepo("anonymous", { files: { "a.txt": "a\n" }, identity: false });
  repo.write("a.txt", "a\nb\n");
  repo.git("add", "a.txt");

  const { page } = await pageWithRepo(t, repo);
  await row(stagedList(page), "a.txt").waitFor();
  const summary = await openCommitBar(page);
  await summary.fill("Try without a name");
  await page.getByRole("button", { name: "Commit", exact: true }).click();

  const banner = page.getByRole("alert").filter({ hasText: "Git identity is not set" });
  await banner.waitFor();
  assert.match(
    await banner.textContent(),
    /Git identity is not set: set user\.name and user\.email before committing/,
  );
  assert.match(await banner.textContent(), /git config --global user\.name/);
  assert.equal(repo.git("rev-list", "--count", "HEAD").trim(), "1", "no commit was made");
  assert.equal(await summary.inputValue(), "Try without a name", "the summary stays for another try");
});
