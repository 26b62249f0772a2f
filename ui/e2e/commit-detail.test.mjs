// The commit detail under the log, as a user reads a history: select a commit and read its
// message, files and one file's diff; blame a file at a commit and jump from a line to the
// commit that wrote it; walk a file's history. Each test works on a repository of its own,
// and what the page shows is checked against git's own account. Screenshots of the detail,
// the blame and the history are kept among the artefacts.

import assert from "node:assert/strict";
import { test } from "node:test";
import { choosePaths, commitList, makeRepo, numberedLines, openPage, pageUrl, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const fileList = (page) => page.getByRole("listbox", { name: "Files changed" });
const fileRow = (page, file) => fileList(page).locator(`[role="option"][data-path="${file}"]`);
const fileTab = (page, name) => page.getByRole("tablist", { name: "File views" }).getByRole("tab", { name, exact: true });

/**
 * Answers the page's own path dialog, which browser mode shows instead of a folder picker.
 * A clean tree opens with its branch, and the log follows it to the newest commit: the test
 * waits for that before it selects a commit of its own.
 */
async function openRepository(page, repo) {
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  const head = repo.git("rev-parse", "HEAD").trim();
  await commitList(page).locator(`[data-hash="${head}"][aria-selected="true"]`).waitFor();
}

async function selectCommit(page, hash) {
  await commitList(page).locator(`[data-hash="${hash}"]`).click();
  await page.getByText(hash, { exact: true }).waitFor();
}

/**
 * Three commits: the first writes a parser, a guide and a readme; the second rewrites two
 * lines of the parser and renames the guide; the third touches the readme and one more line.
 */
function history() {
  const parser = numberedLines(12, "parse step");
  const repo = makeRepo("detail", {
    files: { "README.md": "# Parser\n", "src/parser.ts": parser, "docs/guide.md": numberedLines(20, "guide") },
  });
  repo.git("mv", "docs/guide.md", "docs/handbook.md");
  repo.commit("Teach the parser about comments\n\nFixes #42 and keeps GH-7 in mind.", {
    "src/parser.ts": parser.replace("parse step 3\n", "skip comments\n").replace("parse step 4\n", "parse step 4 again\n"),
  });
  const second = repo.git("rev-parse", "HEAD").trim();
  repo.commit("Tidy the readme", {
    "README.md": "# Parser\n\nReads steps.\n",
    "src/parser.ts": repo.read("src/parser.ts").replace("parse step 8\n", "parse step eight\n"),
  });
  const third = repo.git("rev-parse", "HEAD").trim();
  return { repo, second, third };
}

test("a selected commit shows its message, its files with their counts and renames, and a file's diff", async (t) => {
  const { repo, second } = history();
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);
  await selectCommit(page, second);

  const message = await page.getByLabel("Commit message").textContent();
  assert.equal(message, repo.git("log", "-1", "--format=%B", second).trim());
  assert.equal(await page.getByRole("link", { name: "#42" }).getAttribute("title"), "Issue #42");
  assert.equal(await page.getByRole("link", { name: "GH-7" }).getAttribute("title"), "Issue GH-7");
  await page.getByText(second, { exact: true }).waitFor();

  // git's own account of the commit: counts per file, and the rename it found.
  const numstat = repo.git("diff-tree", "-r", "-M", "--numstat", second + "^", second).trim().split("\n");
  const parserCounts = numstat.find((l) => l.endsWith("src/parser.ts")).split("\t");
  const rows = fileList(page).getByRole("option");
  assert.equal(await rows.count(), numstat.length);
  const parserRow = fileRow(page, "src/parser.ts");
  assert.equal(await parserRow.textContent(), `Msrc/parser.ts+${parserCounts[0]}-${parserCounts[1]}`);
  const renamed = fileRow(page, "docs/guide.md → docs/handbook.md");
  assert.equal(await renamed.textContent(), "Rdocs/handbook.md ← guide.md");
  assert.match(await page.getByText("Files Changed").locator("..").textContent(), new RegExp(`Files Changed${numstat.length}`));
  await page.getByText("Select a file to view diff").waitFor();

  await parserRow.click();
  const pane = page.getByLabel("File at commit");
  await pane.getByText("skip comments").first().waitFor();
  await pane.getByText("parse step 3").first().waitFor();
  assert.equal(await parserRow.getAttribute("aria-selected"), "true");
  assert.equal(await fileTab(page, "Diff").getAttribute("aria-selected"), "true");

  // The arrow keys walk the list (git lists the rename first): its diff replaces this one.
  await page.getByLabel("Commit", { exact: true }).press("ArrowUp");
  await fileList(page).locator('[role="option"][aria-selected="true"][data-path="docs/guide.md → docs/handbook.md"]').waitFor();
  await pane.getByText("skip comments").first().waitFor({ state: "detached" });
  assert.equal(await parserRow.getAttribute("aria-selected"), "false");

  await parserRow.click();
  await pane.getByText("skip comments").first().waitFor();
  await saveScreenshot(page, "detail-commit");
  assert.deepEqual(problems, []);
});

test("blame at a commit names each line's commit, and its hash opens that commit", async (t) => {
  const { repo, second, third } = history();
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);
  await selectCommit(page, third);
  await fileRow(page, "src/parser.ts").click();
  await fileTab(page, "Blame").click();

  const blame = page.getByRole("table", { name: "Blame of src/parser.ts" });
  await blame.getByRole("row").first().waitFor();
  // Line by line, the page names the commit git blame names.
  const porcelain = repo.git("blame", "--porcelain", third, "--", "src/parser.ts");
  const owners = [...porcelain.matchAll(/^([0-9a-f]{40}) \d+ (\d+)/gm)].map((m) => [Number(m[2]), m[1]]);
  assert.equal(await blame.getByRole("row").count(), owners.length);
  let previous = null;
  for (const [line, hash] of owners) {
    const button = blame.locator(`[data-line="${line}"] button`);
    if (hash === previous) assert.equal(await button.count(), 0, `line ${line} repeats its block's commit`);
    else assert.equal(await button.textContent(), hash.slice(0, 7), `line ${line}`);
    previous = hash;
  }
  await saveScreenshot(page, "detail-blame");

  // Line 3 came from the second commit: its hash selects that commit in the log, on this file.
  const lineThree = blame.locator('[data-line="3"]');
  assert.match(await lineThree.textContent(), /skip comments/);
  await lineThree.getByRole("button", { name: second.slice(0, 7) }).click();
  await commitList(page).locator(`[data-hash="${second}"][aria-selected="true"]`).waitFor();
  await page.getByText("Teach the parser about comments").first().waitFor();
  assert.equal(await fileRow(page, "src/parser.ts").getAttribute("aria-selected"), "true");
  await page.getByLabel("File at commit").getByText("skip comments").first().waitFor();
  assert.deepEqual(problems, []);
});

test("the history tab lists the commits that touched a file and shows its diff at each", async (t) => {
  const { repo, third } = history();
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);
  await selectCommit(page, third);
  await fileRow(page, "src/parser.ts").click();
  await fileTab(page, "History").click();

  const list = page.getByRole("listbox", { name: "History of src/parser.ts" });
  await list.getByRole("option").first().waitFor();
  const expected = repo.git("log", "--format=%h %s", "--", "src/parser.ts").trim().split("\n");
  const shown = await list.getByRole("option").evaluateAll((rows) => rows.map((r) => r.children[0].textContent + " " + r.children[1].textContent));
  assert.deepEqual(shown, expected);

  await list.getByRole("option").nth(1).click();
  const [short] = expected[1].split(" ");
  await page.getByText(`Diff at ${short}`).waitFor();
  const diff = page.getByLabel("History diff");
  await diff.getByText("+skip comments", { exact: true }).waitFor();
  await diff.getByText("-parse step 3", { exact: true }).waitFor();

  // Arrow Up from the second entry reaches the newest.
  await list.press("ArrowUp");
  await page.getByText(`Diff at ${expected[0].split(" ")[0]}`).waitFor();
  await diff.getByText("+parse step eight", { exact: true }).waitFor();
  await saveScreenshot(page, "detail-history");
  assert.deepEqual(problems, []);
});

test("a file too large to blame says so and offers its history, which opens on it", async (t) => {
  // One byte over the largest file a blame reads (4 MB).
  const big = "x".repeat(4 * 1024 * 1024) + "\n";
  const repo = makeRepo("detail-large", { files: { "README.md": "# Data\n" } });
  repo.commit("Add the data dump", { "data/dump.txt": big });
  const head = repo.git("rev-parse", "HEAD").trim();
  const { page, problems } = await openPage(browser(), t);
  await openRepository(page, repo);
  await selectCommit(page, head);
  await fileRow(page, "data/dump.txt").click();
  await fileTab(page, "Blame").click();

  await page.getByText("data/dump.txt is too large to blame (4.0 MB; files over 4 MB are not blamed)").waitFor();
  assert.equal(await page.getByText("No blame data").count(), 0);
  await saveScreenshot(page, "detail-blame-too-large");

  await page.getByRole("button", { name: "Show file history" }).click();
  assert.equal(await fileTab(page, "History").getAttribute("aria-selected"), "true");
  const list = page.getByRole("listbox", { name: "History of data/dump.txt" });
  await list.getByRole("option").first().waitFor();
  const shown = await list.getByRole("option").evaluateAll((rows) => rows.map((r) => r.children[0].textContent + " " + r.children[1].textContent));
  assert.deepEqual(shown, [repo.git("log", "--format=%h %s", "--", "data/dump.txt").trim()]);
  assert.deepEqual(problems, []);
});
