// Branches and synchronisation as a user works with a shared repository: a branch made and
// checked out from the sidebar, a commit on it, publishing it, pulling a colleague's commit,
// merging into a conflict that is resolved in the merge dialog's own editor, and the log
// showing the result with its graph and ref badges; then a long history loaded whole while
// the page keeps drawing. Outcomes are checked in the repositories with the git CLI.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import {
  branchRow,
  commitList,
  commitRow,
  eventually,
  makeRepo,
  makeSharedRepos,
  openRepoPage,
  saveScreenshot,
  sidebar,
  unstagedList,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();


const currentBranch = (repo) => repo.git("branch", "--show-current").trim();

test("a sidebar branch is committed, published, merged with a colleague's work and its conflict resolved inline", async (t) => {
  const { origin, mine, theirs } = makeSharedRepos("shop", { "price.txt": "price 10\n", "README.md": "# Shop\n" });
  const { page, problems } = await openRepoPage(browser(), t, mine);
  await saveScreenshot(page, "sidebar");

  // A new branch from the sidebar's header: created and checked out.
  await sidebar(page).getByRole("button", { name: "Create branch" }).click();
  const create = page.getByRole("dialog", { name: "Create Branch" });
  const freeForm = create.getByText("Free-form name", { exact: true });
  if (!(await create.getByLabel("Branch name").isVisible())) await freeForm.click();
  await create.getByLabel("Branch name").fill("discount");
  await create.getByRole("button", { name: "Create Branch" }).click();
  await eventually(() => currentBranch(mine) === "discount", "discount checked out");
  await branchRow(page, "discount").waitFor();

  // A commit on it, made in the changes panel.
  mine.write("price.txt", "price 8\n");
  const uncommitted = commitRow(page, /Uncommitted changes/);
  await uncommitted.waitFor();
  await uncommitted.click();
  await unstagedList(page).getByRole("checkbox", { name: "Stage price.txt" }).click();
  await page.getByRole("button", { name: "Toggle commit bar" }).click();
  await page.getByPlaceholder("Summary (50 chars or less)").fill("Lower the price");
  await page.getByRole("button", { name: "Commit", exact: true }).click();
  await eventually(() => mine.git("log", "-1", "--format=%s").trim() === "Lower the price", "commit made");

  // Published from the branch's menu.
  await branchRow(page, "discount").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Publish discount to remote" }).click();
  const remoteHead = (branch) =>
    execFileSync("git", ["--git-dir", origin, "rev-parse", "-q", "--verify", `refs/heads/${branch}`], {
      encoding: "utf8",
    }).trim();
  await eventually(() => remoteHead("discount") === mine.git("rev-parse", "HEAD").trim(), "discount on origin");

  // A colleague raises the price on main meanwhile.
  theirs.commit("Raise the price", { "price.txt": "price 12\n" });
  theirs.git("push", "-q", "origin", "main");

  // Back to main from the sidebar, and the toolbar brings the colleague's commit.
  await branchRow(page, "main").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Checkout", exact: true }).click();
  await eventually(() => currentBranch(mine) === "main", "main checked out");
  // The toolbar's fetch shows what origin has; then there is something to pull.
  await page.getByRole("button", { name: "Fetch", exact: true }).click();
  await page.getByRole("button", { name: "Pull", exact: true }).click();
  await eventually(() => mine.git("log", "-1", "--format=%s").trim() === "Raise the price", "colleague's commit pulled");

  // Merging the branch stops on the conflicting line; the dialog's editor resolves it.
  await branchRow(page, "discount").click({ button: "right" });
  await page.getByRole("menuitem", { name: /^Merge discount into current branch/ }).click();
  const merge = page.getByRole("dialog", { name: "Merge Branch" });
  await merge.getByRole("button", { name: "Merge", exact: true }).click();
  const conflicts = page.getByRole("dialog", { name: "Resolve Conflicts" });
  await conflicts.getByRole("listitem", { name: "price.txt" }).waitFor();
  assert.match(mine.read("price.txt"), /^<<<<<<< /m);
  await saveScreenshot(page, "merge-conflicts");
  await conflicts.getByRole("button", { name: "Open 3-way merge editor", exact: true }).click();
  const result = conflicts.getByRole("textbox", { name: "Result" });
  await result.waitFor();
  await result.fill("price 9\n");
  await conflicts.getByRole("button", { name: "Mark Resolved" }).click();
  await conflicts.getByRole("button", { name: "Continue Merge" }).click();
  await eventually(
    () => mine.git("log", "-1", "--format=%P").trim().split(" ").length === 2,
    "merge commit made",
  );
  assert.equal(mine.read("price.txt"), "price 9\n");
  assert.equal(mine.git("status", "--porcelain"), "");
  const complete = page.getByRole("dialog", { name: "Merge Complete" });
  await complete.getByText("Merge completed successfully", { exact: true }).first().waitFor();
  await complete.getByRole("button", { name: "Done" }).click();
  await complete.waitFor({ state: "hidden" });

  // The log: the merge on top, both sides below it, with their ref badges and graph lines.
  const mergeSubject = mine.git("log", "-1", "--format=%s").trim();
  assert.match(mergeSubject, /discount/);
  const top = commitList(page).getByRole("option").filter({ hasText: mergeSubject });
  await top.waitFor();
  await commitRow(page, /Raise the price/).waitFor();
  const lowered = commitRow(page, /Lower the price/);
  await lowered.waitFor();
  await lowered.getByText("discount", { exact: true }).first().waitFor();
  await lowered.getByText("origin/discount", { exact: true }).waitFor();
  assert.ok((await top.locator("svg path, svg line, svg circle").count()) > 0, "the merge row draws its graph");
  await saveScreenshot(page, "merged-log");
  assert.deepEqual(problems, []);
});

test("loading the whole of a long history draws only the rows in view", async (t) => {
  const commits = 4000;
  const repo = makeRepo("long", { files: { "start.txt": "start\n" } });
  // A fast-import stream: thousands of commits in one git run.
  let stream = "";
  for (let i = 1; i <= commits; i++) {
    const body = `step ${i}\n`;
    stream += `commit refs/heads/main\ncommitter Erin Example <erin@example.test> ${1700000000 + i} +0000\n`;
    stream += `data ${Buffer.byteLength(`Step ${i}`)}\nStep ${i}\n`;
    if (i === 1) stream += `from refs/heads/main^0\n`;
    stream += `M 644 inline step.txt\ndata ${Buffer.byteLength(body)}\n${body}\n`;
  }
  execFileSync("git", ["fast-import", "--quiet", "--force"], { cwd: repo.path, input: stream });
  repo.git("reset", "-q", "--hard", "main");

  const { page } = await openRepoPage(browser(), t, repo);
  await commitRow(page, /\bStep 4000\b/).waitFor();
  const loadAll = page.getByRole("button", { name: "Load all history" });
  await loadAll.waitFor();

  await loadAll.click();
  // The list grows as the history arrives: the bottom is looked at until the first commit is there.
  const first = commitRow(page, /Initial commit/);
  const until = Date.now() + 30_000;
  while ((await first.count()) === 0) {
    assert.ok(Date.now() < until, "the first commit never showed at the bottom of the list");
    await commitList(page).evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await page.waitForTimeout(100);
  }
  assert.equal(await loadAll.count(), 0, "nothing more to load");
  // What keeps the page drawing while thousands of rows arrive is that only the rows in view
  // become elements: counted here, since a bound on frame times fails on a loaded machine.
  const drawn = await commitList(page).getByRole("option").count();
  assert.ok(drawn > 0 && drawn < 200, `the list drew ${drawn} rows of ${commits + 1}`);
  await saveScreenshot(page, "whole-history");
});
