// Search in files and the Git LFS panel, in the action sheet of a repository tab: a user
// searches, narrows the search, meets a bad expression, and opens a hit as blame; on a
// clone whose LFS files are still pointers, downloads one, tracks and untracks a pattern,
// pulls the rest, pushes and fetches against a local origin, switches auto-download and prunes.

import assert from "node:assert/strict";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { choosePaths, sidebar, eventually, git, makeRepo, openPage, pageUrl, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const sheet = (page, title) => page.getByRole("complementary", { name: title });
const toast = (page, title) => page.locator("[data-sonner-toast]").filter({ hasText: title });

async function openRepo(t, path) {
  const opened = await openPage(browser(), t, { width: 1400, height: 900 });
  const { page } = opened;
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [path]);
  await sidebar(page).getByRole("treeitem", { name: "main", exact: true }).waitFor();
  return opened;
}

/** The answer to the page's search for `pattern`. */
function grepAnswer(page, pattern) {
  return page.waitForResponse((r) => {
    if (new URL(r.url()).pathname !== "/ipc/grep_files") return false;
    return r.request().postDataJSON()?.pattern === pattern;
  });
}

/** The payloads of `event` that the page sends from now on. */
function emitted(page, event) {
  const seen = [];
  page.on("request", (r) => {
    if (r.method() !== "POST" || new URL(r.url()).pathname !== "/ipc/event:emit") return;
    const body = r.postDataJSON();
    if (body?.event === event) seen.push(body.payload);
  });
  return seen;
}

test("search in files finds, narrows, reports a bad expression and opens a hit as blame", async (t) => {
  const marker = join(mkdtempSync(join(tmpdir(), "korvane-e2e-marker-")), "opened");
  const repo = makeRepo("search", {
    files: {
      "src/app.ts": "import { x } from './x';\nconst needle = 1;\nexport default needle;\n",
      "src/util.ts": "// nothing here\n",
      "docs/guide.md": "# Guide\n\nFind the needle.\n",
      "notes.txt": `-Otouch ${marker}\n`,
    },
  });
  const { page, problems } = await openRepo(t, repo.path);

  // The menu key opens the sheet, its query field takes the keys.
  await page.keyboard.press("Alt+Shift+F");
  const search = sheet(page, "Search in Files");
  await search.waitFor();
  await search.getByText("Search for text across all files").waitFor();
  const field = search.getByPlaceholder("Search in files...");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Search in files");
  await field.fill("needle");
  await search.getByText("3 matches in 2 files").waitFor();
  const results = search.getByRole("listbox", { name: "Matches" });
  const lines = await results.getByRole("option").allInnerTexts();
  assert.deepEqual(
    lines.map((l) => l.replace(/\s+/g, " ").trim()),
    ["3 Find the needle.", "2 const needle = 1;", "3 export default needle;"],
    "grouped by file, in git's order",
  );
  assert.equal(await search.locator("mark").first().innerText(), "needle");
  await saveScreenshot(page, "search-results");

  // The filter narrows to one file.
  await search.getByLabel("File glob filter").fill("*.ts");
  await search.getByText("2 matches in 1 file").waitFor();
  await search.getByLabel("File glob filter").fill("");
  await search.getByText("3 matches in 2 files").waitFor();

  // A text git would read as an option is searched for, and nothing runs.
  await field.fill(`-Otouch ${marker}`);
  await search.getByText("1 match in 1 file").waitFor();
  assert.equal(existsSync(marker), false, "no program was run");

  // An invalid expression is an error, shown where the results would be, not "No matches".
  await search.getByRole("button", { name: "Use regex" }).click();
  const failed = grepAnswer(page, "needle(");
  await field.fill("needle(");
  assert.equal((await (await failed).json()).ok, false);
  await search.getByRole("alert").getByText("Search failed").waitFor();
  assert.equal(await search.getByText("No matches found for “needle(”").count(), 0);
  await search.getByRole("button", { name: "Use regex" }).click();

  // A search that finds nothing is an answer, not a failure.
  const nothing = grepAnswer(page, "absent-word");
  await field.fill("absent-word");
  assert.deepEqual(await (await nothing).json(), { ok: true, value: { matches: [], totalMatches: 0, truncated: false } });
  await search.getByText("No matches found for “absent-word”").waitFor();

  // The second hit of the grouped list, opened with the keys: the sheet closes, the log
  // shows, and the commit detail is asked for the blame at that line.
  const blames = emitted(page, "open-file-blame");
  await field.fill("needle");
  await search.getByText("3 matches in 2 files").waitFor();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await search.waitFor({ state: "hidden" });
  await page.getByRole("listbox", { name: "Commits" }).waitFor();
  await eventually(() => blames.length === 1, "open-file-blame sent");
  assert.deepEqual(blames[0], { filePath: "src/app.ts", line: 2, commitHash: "HEAD" });

  // The toolbar toggles the sheet; at HEAD a hit opens at that revision.
  const button = page.getByRole("toolbar", { name: "Repository toolbar" }).getByRole("button", { name: "Search in Files" });
  await button.click();
  await search.waitFor();
  await search.getByLabel("Search scope").selectOption("HEAD");
  await search.getByPlaceholder("Search in files...").fill("Guide");
  await search.getByText("1 match in 1 file").waitFor();
  await search.getByRole("listbox", { name: "Matches" }).getByRole("option").first().click();
  await eventually(() => blames.length === 2, "second open-file-blame");
  assert.deepEqual(blames[1], { filePath: "docs/guide.md", line: 1, commitHash: "HEAD" });
  await button.click();
  await search.waitFor();
  await button.click();
  await search.waitFor({ state: "hidden" });

  assert.deepEqual(problems, []);
});

/** A bare origin with two LFS files and a clone of it whose LFS files are still pointers. */
function lfsRepos() {
  const seed = makeRepo("lfs-seed");
  seed.git("lfs", "install", "--local");
  seed.git("lfs", "track", "*.bin");
  seed.commit("Add assets", { "assets/a.bin": "binary\u0000one", "assets/b.bin": "binary\u0000two", "README.md": "# Assets\n" });
  const origin = join(mkdtempSync(join(tmpdir(), "korvane-e2e-lfs-origin-")), "origin.git");
  git(seed.path, "init", "-q", "--bare", "-b", "main", origin);
  seed.git("remote", "add", "origin", origin);
  seed.git("push", "-q", "origin", "main");
  seed.git("lfs", "push", "--all", "origin");
  const mine = join(mkdtempSync(join(tmpdir(), "korvane-e2e-lfs-mine-")), "mine");
  git(
    seed.path,
    "-c",
    "filter.lfs.smudge=git-lfs smudge --skip -- %f",
    "-c",
    "filter.lfs.process=git-lfs filter-process --skip",
    "clone",
    "-q",
    origin,
    mine,
  );
  git(mine, "lfs", "install", "--local");
  git(mine, "config", "user.name", "Erin Example");
  git(mine, "config", "user.email", "erin@example.test");
  return { origin, mine };
}

test("the LFS panel shows the state of a clone with pointer files and runs its operations", async (t) => {
  const { mine } = lfsRepos();
  const lsFiles = () => git(mine, "lfs", "ls-files").trim();
  assert.match(lsFiles(), /- assets\/a\.bin/);
  const { page, problems } = await openRepo(t, mine);

  // The chip's popover leads to the panel.
  await page.getByRole("button", { name: "Git LFS" }).click();
  await page.getByRole("button", { name: "View details →" }).click();
  const panel = sheet(page, "Git LFS");
  await panel.waitFor();
  await panel.getByText("Missing Objects (2)").waitFor();
  const storage = panel.getByRole("region", { name: "Storage" });
  await storage.getByText("Tracked files").waitFor();
  assert.match(await storage.innerText(), /2\s*Tracked files\s*0\s*Downloaded/);
  await panel.getByText("*.bin", { exact: true }).waitFor();
  await panel.getByText("LFS objects download on pull and checkout").waitFor();
  await saveScreenshot(page, "search-lfs-panel");

  // One file downloaded on its own.
  await panel.getByRole("button", { name: "Download assets/a.bin" }).click();
  await toast(page, "Downloaded").filter({ hasText: "a.bin" }).waitFor();
  await panel.getByText("Missing Objects (1)").waitFor();
  assert.match(lsFiles(), /\* assets\/a\.bin/);
  assert.match(lsFiles(), /- assets\/b\.bin/);

  // A pattern tracked and untracked again, in .gitattributes.
  await panel.getByRole("button", { name: "Add pattern" }).click();
  await panel.getByPlaceholder("*.psd, *.mp4, assets/**").fill("*.psd");
  await page.keyboard.press("Enter");
  await toast(page, "Pattern tracked").waitFor();
  await panel.getByText("*.psd", { exact: true }).waitFor();
  assert.match(git(mine, "show", ":.gitattributes"), /^\*\.psd filter=lfs/m);
  await panel.getByText("*.psd", { exact: true }).hover();
  await panel.getByRole("button", { name: "Untrack *.psd" }).click();
  await toast(page, "Pattern untracked").waitFor();
  await panel.getByText("*.psd", { exact: true }).waitFor({ state: "detached" });
  assert.doesNotMatch(git(mine, "show", ":.gitattributes"), /\*\.psd/);

  // The rest pulled at once.
  await panel.getByRole("button", { name: "Pull All" }).click();
  await toast(page, "LFS pull complete").waitFor();
  await panel.getByText("All LFS objects are downloaded").waitFor();
  assert.doesNotMatch(lsFiles(), / - /);

  // Push and fetch against the local origin.
  const ops = panel.getByRole("region", { name: "Operations" });
  await ops.getByRole("button", { name: "Push", exact: true }).click();
  await toast(page, "LFS push complete").waitFor();
  await ops.getByRole("button", { name: "Fetch", exact: true }).click();
  await toast(page, "LFS fetch complete").waitFor();

  // Auto-download off and on again, as the repository's filter says.
  const autoDownload = panel.getByRole("switch", { name: "Auto-download objects" });
  await autoDownload.click();
  await toast(page, "Auto-download disabled").waitFor();
  await panel.getByText("Only pointer files are checked out").waitFor();
  assert.match(git(mine, "config", "--get", "filter.lfs.process"), /--skip/);
  await autoDownload.click();
  await toast(page, "Auto-download enabled").waitFor();
  assert.doesNotMatch(git(mine, "config", "--get", "filter.lfs.process"), /--skip/);

  // Every object is still referenced: nothing to prune.
  await ops.getByRole("button", { name: "Prune", exact: true }).click();
  await toast(page, "Nothing to prune").waitFor();

  assert.deepEqual(problems, []);
});
