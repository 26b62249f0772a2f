// The commit log's side panels as a user works them, over real repositories: an interactive
// rebase that reorders by drag, squashes and rewords; a bisect over twenty commits to the
// first bad one; the reflog bringing back a commit a hard reset dropped; and the footer that
// deepens a shallow clone. Every outcome is checked with the git CLI, and a screenshot of each
// panel is kept among the artefacts.

import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { choosePaths, commitList, git, makeRepo, openPage, pageUrl, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const commitRow = (page, hash) => commitList(page).locator(`[data-hash="${hash}"]`);
const head = (repo) => repo.git("rev-parse", "HEAD").trim();

async function openRepository(page, repo) {
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  await commitList(page).waitFor();
}

/** Commits `messages` one after another, each adding a file of its own; answers their hashes. */
function commitEach(repo, messages) {
  return messages.map((m, i) => {
    repo.commit(m, { [`f${i}.txt`]: `${m}\n` });
    return head(repo);
  });
}

test("an interactive rebase reorders by drag, squashes two commits and rewords one", async (t) => {
  const repo = makeRepo("rebase", { files: { "base.txt": "base\n" } });
  const base = head(repo);
  commitEach(repo, ["one", "two", "three", "four"]);
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);

  await commitRow(page, base).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Interactive rebase from here" }).click();
  const editor = page.locator('[data-panel="rebase"]');
  await editor.getByText("4 commits").waitFor();
  const start = editor.getByRole("button", { name: "Start Rebase" });
  assert.equal(await start.isDisabled(), true, "nothing changed yet");
  const rows = editor.getByRole("listitem");
  const order = async () => (await rows.allInnerTexts()).map((text) => text.trim().split(/\s+/).pop());
  assert.deepEqual(await order(), ["one", "two", "three", "four"]);

  // "four" dragged onto "one" takes its place; the list answers at once.
  await rows.filter({ hasText: "four" }).dragTo(rows.filter({ hasText: "one" }));
  assert.deepEqual(await order(), ["four", "one", "two", "three"]);
  assert.equal(await start.isDisabled(), false);

  const act = async (subject, label) => {
    await rows.filter({ hasText: subject }).getByRole("button", { name: /^Action for / }).click();
    await page.getByRole("menuitem", { name: label, exact: true }).click();
  };
  await act("two", "Squash");
  await act("three", "Reword");
  const message = rows.filter({ hasText: "three" }).getByRole("textbox");
  await message.fill("Three, said better\n\nWith a body line");
  await saveScreenshot(page, "panels-rebase-editor");

  await start.click();
  await page.getByText("Interactive rebase completed").waitFor();
  await page.locator('[data-panel="rebase"]').waitFor({ state: "detached" });

  assert.equal(repo.git("log", "--reverse", "--format=%s", `${base}..HEAD`).trim(), "four\none\nThree, said better");
  assert.equal(repo.git("log", "-1", "--format=%B", "HEAD").trim(), "Three, said better\n\nWith a body line");
  assert.equal(repo.git("log", "-1", "--format=%B", "HEAD~1").trim(), "one\n\ntwo");
  assert.equal(repo.git("status", "--porcelain").trim(), "");
  assert.deepEqual(repo.git("ls-files").trim().split("\n").sort(), ["base.txt", "f0.txt", "f1.txt", "f2.txt", "f3.txt"]);
  assert.deepEqual(problems, []);
});

test("bisect over twenty commits names the first bad one and shows every mark", async (t) => {
  const repo = makeRepo("bisect", { files: { "state.txt": "fine\n" } });
  const good = head(repo);
  const hashes = [];
  for (let i = 1; i <= 20; i++) {
    repo.commit(`Step ${i}`, { "state.txt": i >= 13 ? "broken\n" : "fine\n", [`s${i}.txt`]: `${i}\n` });
    hashes.push(head(repo));
  }
  const culprit = hashes[12];
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);

  await page.getByRole("button", { name: "Bisect", exact: true }).click();
  const panel = page.locator('[data-panel="bisect"]');
  await panel.getByText("Binary search for a bug").waitFor();
  assert.equal(await panel.getByPlaceholder("HEAD, commit hash, or branch name").inputValue(), "HEAD");
  await panel.getByPlaceholder("Commit hash, tag, or branch name").fill(`  ${good}  `);
  await panel.getByRole("button", { name: "Start Bisect" }).click();

  let marks = 0;
  for (;;) {
    await page.locator('[data-panel="bisect"]:is([data-phase="running"], [data-phase="done"])').waitFor();
    if ((await panel.getAttribute("data-phase")) === "done") break;
    const current = await panel.locator("[data-current]").getAttribute("data-current");
    await panel.getByText(/^Bisecting: \d+ revisions left to test$/).waitFor();
    if (marks === 0) await saveScreenshot(page, "panels-bisect-running");
    const broken = repo.git("show", `${current}:state.txt`).trim() === "broken";
    await panel.getByRole("button", { name: broken ? "Bad" : "Good", exact: true }).click();
    marks++;
    await panel.locator("li[data-mark]").nth(marks - 1).waitFor();
    assert.ok(marks <= 6, "a bisection of 21 commits takes at most 5 marks");
    // The next state is in when the current commit changed or the search ended.
    await page.waitForFunction(
      (prev) => {
        const p = document.querySelector('[data-panel="bisect"]');
        return p?.getAttribute("data-phase") === "done" || p?.querySelector("[data-current]")?.getAttribute("data-current") !== prev;
      },
      current,
    );
  }

  await panel.getByText("Bisect Complete").waitFor();
  assert.equal(await panel.locator("[data-culprit]").innerText(), culprit.slice(0, 7));
  assert.equal(await panel.locator("[data-culprit]").getAttribute("data-culprit"), culprit);
  assert.equal(await panel.locator("li[data-mark]").count(), marks);
  assert.ok(marks >= 4, `a real search over twenty commits, not ${marks} marks`);
  await panel.getByText("Bisect history:").waitFor();
  await saveScreenshot(page, "panels-bisect-done");

  await panel.getByRole("button", { name: "Done", exact: true }).click();
  await panel.waitFor({ state: "detached" });
  assert.equal(repo.git("rev-parse", "--abbrev-ref", "HEAD").trim(), "main");
  assert.equal(head(repo), hashes[19]);
  assert.throws(() => repo.git("bisect", "log"), "no bisection left under way");
  assert.deepEqual(problems, []);
});

test("the reflog brings back a commit a hard reset dropped", async (t) => {
  const repo = makeRepo("reflog", { files: { "a.txt": "a\n" } });
  const [, dropped] = commitEach(repo, ["Keep this", "Precious work"]);
  repo.git("reset", "-q", "--hard", "HEAD~1");
  assert.throws(() => repo.git("merge-base", "--is-ancestor", dropped, "HEAD"));
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);

  await page.getByRole("button", { name: "Reflog", exact: true }).click();
  const panel = page.locator('[data-panel="reflog"]');
  const entries = panel.getByRole("listbox", { name: "Reflog" });
  const entry = entries.locator(`[data-hash="${dropped}"]`).filter({ hasText: "commit: Precious work" });
  await entry.waitFor();
  await entries.getByText(/^reset: moving to HEAD~1$/).waitFor();
  await saveScreenshot(page, "panels-reflog");

  await entry.click({ button: "right" });
  await page.getByRole("menuitem", { name: "Create branch here" }).click();
  const dialog = page.getByRole("dialog", { name: "Create Branch" });
  await dialog.getByText(`Create a new branch from commit ${dropped.slice(0, 7)}`).waitFor();
  await dialog.getByPlaceholder("feature/my-feature").fill("rescued");
  await dialog.getByRole("button", { name: "Create Branch" }).click();
  await page.getByText(`Created branch rescued at ${dropped.slice(0, 7)} (checked out)`).waitFor();

  assert.equal(repo.git("rev-parse", "rescued").trim(), dropped);
  assert.equal(repo.git("rev-parse", "--abbrev-ref", "HEAD").trim(), "rescued");
  assert.equal(repo.read("f1.txt"), "Precious work\n");

  await panel.getByRole("button", { name: "Back to Log" }).click();
  await commitRow(page, dropped).waitFor();
  assert.deepEqual(problems, []);
});

test("the footer of a shallow clone fetches more of its history", async (t) => {
  const origin = makeRepo("deep-origin", { files: { "a.txt": "a\n" } });
  commitEach(origin, Array.from({ length: 29 }, (_, i) => `Deep ${i + 1}`));
  const path = join(mkdtempSync(join(tmpdir(), "korvane-e2e-shallow-")), "shallow");
  git(tmpdir(), "clone", "-q", "--depth", "5", `file://${origin.path}`, path);
  git(path, "config", "user.name", "Erin Example");
  git(path, "config", "user.email", "erin@example.test");
  const repo = { path, name: "shallow", git: (...args) => git(path, ...args) };
  assert.equal(repo.git("rev-list", "--count", "HEAD").trim(), "5");
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);

  const footer = page.locator('[data-footer="shallow"]');
  await footer.getByText(/^Shallow clone — 5 commits available$/).waitFor();
  await footer.getByLabel("Depth").fill("12");
  await saveScreenshot(page, "panels-shallow-footer");
  await footer.getByRole("button", { name: "Fetch" }).click();
  await page.getByText("History deepened").waitFor();
  // The depth counts from the tip: twelve commits in all, not twelve more.
  await footer.getByText(/^Shallow clone — depth 12 · 12 commits available$/).waitFor();

  assert.equal(repo.git("rev-list", "--count", "HEAD").trim(), "12");
  assert.equal(repo.git("rev-parse", "--is-shallow-repository").trim(), "true");
  assert.deepEqual(problems, []);
});
