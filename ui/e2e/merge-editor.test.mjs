// The merge editor window as a user works with it, over real repositories: a merge stopped on
// a text conflict, a file deleted on one side and changed on the other, and a binary file,
// resolved in the editor; a rebase that stops twice; Done on a merge whose files are written;
// aborting from the editor; and closing it without saving. Every outcome is checked with git.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import {
  branchRow,
  emitEvent,
  eventually,
  makeRepo,
  numberedLines,
  openRepoPage,
  pageUrl,
  saveScreenshot,
  startOwnServer,
  unmergedPaths,
  useBrowser,
} from "./harness.mjs";
import { startAiStandIn } from "./standins/ai.mjs";

const browser = useBrowser();

const porcelain = (repo) => repo.git("status", "--porcelain").trimEnd();
const parents = (repo) => repo.git("log", "-1", "--format=%P").trim().split(" ").filter(Boolean);
const BINARY_BASE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 3, 0, 0]);

// Two conflicting hunks in app.txt, far enough apart to stay two conflicts.
function textSides() {
  const base = numberedLines(30);
  return {
    base,
    main: base.replace("line 3\n", "line 3 main\n").replace("line 25\n", "line 25 main\n"),
    feature: base.replace("line 3\n", "line 3 feature\n").replace("line 25\n", "line 25 feature\n"),
  };
}

/** main and feature, both changed since their base in app.txt, notes.txt (feature deletes it) and logo.bin. */
function conflictingRepo(name) {
  const sides = textSides();
  const repo = makeRepo(name, { files: { "app.txt": sides.base, "notes.txt": "notes\n", "README.md": "readme\n" } });
  // With the base in the markers, two different edits of a line are a conflict to decide.
  repo.git("config", "merge.conflictStyle", "diff3");
  repo.write("logo.bin", BINARY_BASE);
  repo.commit("Add the logo");
  repo.git("checkout", "-q", "-b", "feature");
  repo.write("app.txt", sides.feature);
  repo.write("logo.bin", Buffer.concat([BINARY_BASE, Buffer.from([0, 0xfe])]));
  repo.git("rm", "-q", "notes.txt");
  repo.commit("Feature work");
  repo.git("checkout", "-q", "main");
  repo.write("app.txt", sides.main);
  repo.write("notes.txt", "notes, kept on main\n");
  repo.write("logo.bin", Buffer.concat([BINARY_BASE, Buffer.from([0, 0xaa])]));
  repo.commit("Main work");
  return { repo, sides };
}

/** The merge dialog of the sidebar's branch menu, started; answers the dialog of its conflicts. */
async function startFromSidebar(page, branch, mode) {
  await branchRow(page, branch).click({ button: "right" });
  const item = mode === "merge" ? /^Merge feature into current branch/ : /^Rebase current branch onto feature/;
  await page.getByRole("menuitem", { name: item }).click();
  const configure = page.getByRole("dialog", { name: mode === "merge" ? "Merge Branch" : "Rebase Branch" });
  await configure.getByRole("button", { name: mode === "merge" ? "Merge" : "Rebase", exact: true }).click();
  return page.getByRole("dialog", { name: "Resolve Conflicts" });
}

/**
 * "Open 3-Way Merge Editor" in the conflicts dialog; answers the editor's page once it shows
 * its toolbar. `guide`: the first-run guide is expected first (a fresh browser context), and is
 * dismissed for good.
 */
async function openEditor(page, context, conflicts, { guide = false } = {}) {
  const popup = context.waitForEvent("page");
  await conflicts.getByRole("button", { name: "Open 3-Way Merge Editor", exact: true }).click();
  const editor = await popup;
  if (guide) await dismissGuide(editor);
  await editor.getByRole("toolbar", { name: "Merge editor toolbar" }).waitFor();
  return editor;
}

const fileList = (editor) => editor.getByRole("listbox", { name: "Conflict files" });
const fileRow = (editor, file) => fileList(editor).getByRole("option").filter({ hasText: file });
const toolbarOf = (editor) => editor.getByRole("toolbar", { name: "Merge editor toolbar" });

/** Chooses a file in the list (which re-sorts as files get done) and waits until it is the current one. */
async function chooseFile(editor, file) {
  await fileRow(editor, file).click();
  await fileList(editor).getByRole("option", { selected: true }).filter({ hasText: file }).waitFor();
}

async function dismissGuide(editor) {
  const guide = editor.getByRole("dialog", { name: "Welcome to the Merge Editor" });
  await guide.waitFor();
  await guide.getByRole("checkbox").click();
  await guide.getByRole("button", { name: "Get Started" }).click();
  await guide.waitFor({ state: "hidden" });
}

test("the merge editor resolves a merge with a text, a deleted-vs-modified and a binary conflict", async (t) => {
  const { repo, sides } = conflictingRepo("merge-three");
  const { page, context, problems } = await openRepoPage(browser(), t, repo);
  const conflicts = await startFromSidebar(page, "feature", "merge");
  await conflicts.getByText("app.txt").waitFor();
  assert.deepEqual(unmergedPaths(repo), ["app.txt", "logo.bin", "notes.txt"]);
  const mergeHead = repo.git("rev-parse", "MERGE_HEAD").trim();

  const editor = await openEditor(page, context, conflicts, { guide: true });
  await toolbarOf(editor).getByText("merge: feature → main").waitFor();
  await fileRow(editor, "app.txt").getByText("0/2").waitFor();
  await saveScreenshot(editor, "merge-file-list");

  // app.txt: the first conflict by key (theirs), the rest by the toolbar's "All: Ours".
  await chooseFile(editor, "app.txt");
  await toolbarOf(editor).getByText("Conflict 1/2").waitFor();
  await editor.keyboard.press("2");
  await toolbarOf(editor).getByText("Conflict 2/2").waitFor();
  await fileRow(editor, "app.txt").getByText("1/2").waitFor();
  assert.equal(await fileRow(editor, "app.txt").getAttribute("data-mark"), "partial");
  await saveScreenshot(editor, "merge-partial");
  await toolbarOf(editor).getByRole("button", { name: "Ours", exact: true }).click();
  await fileRow(editor, "app.txt").getByText("2/2").waitFor();
  // Complete, but nothing is staged until "Mark Resolved".
  assert.deepEqual(unmergedPaths(repo), ["app.txt", "logo.bin", "notes.txt"]);
  await saveScreenshot(editor, "merge-complete-unsaved");
  await toolbarOf(editor).getByRole("button", { name: "Mark Resolved" }).click();
  await eventually(() => !unmergedPaths(repo).includes("app.txt"), "app.txt staged");
  assert.equal(repo.read("app.txt"), sides.main.replace("line 3 main\n", "line 3 feature\n"));

  // notes.txt, deleted on feature: our version is kept whole.
  await chooseFile(editor, "notes.txt");
  await toolbarOf(editor).getByText("Deleted by them").waitFor();
  await editor.getByRole("region", { name: "Theirs version" }).getByText("Deleted on this side").waitFor();
  await editor.getByRole("button", { name: "Keep Ours", exact: true }).click();
  await eventually(() => !unmergedPaths(repo).includes("notes.txt"), "notes.txt staged");

  // logo.bin is not text: one side is kept whole. The last file written ends the editor.
  await chooseFile(editor, "logo.bin");
  await editor.getByText("This file cannot be merged as text.").waitFor();
  await saveScreenshot(editor, "merge-binary");
  const closed = editor.waitForEvent("close");
  await editor.getByRole("button", { name: "Keep Theirs" }).click();
  await closed;
  assert.deepEqual(unmergedPaths(repo), []);

  // Back in the main window: everything resolved; the merge continues from there.
  await conflicts.getByText("3 of 3 resolved").waitFor();
  await conflicts.getByRole("button", { name: "Continue Merge" }).click();
  await eventually(() => parents(repo).length === 2, "merge commit made");
  assert.equal(parents(repo)[1], mergeHead);
  assert.equal(porcelain(repo), "");
  assert.equal(repo.read("notes.txt"), "notes, kept on main\n");
  assert.deepEqual(problems, []);
});

test("the merge editor's Done continues a merge whose files are all written", async (t) => {
  const { repo } = conflictingRepo("merge-done");
  assert.throws(() => repo.git("merge", "-q", "feature"));
  for (const file of ["app.txt", "logo.bin"]) {
    repo.git("checkout", "--theirs", "--", file);
    repo.git("add", "--", file);
  }
  repo.git("add", "--", "notes.txt");
  const mergeHead = repo.git("rev-parse", "MERGE_HEAD").trim();

  const { page } = await openRepoPage(browser(), t, repo);
  // The editor's page, handed the merge as the main window would hand it.
  const editor = await page.context().newPage();
  const ready = editor.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/event:emit");
  await editor.goto(pageUrl("merge"));
  await ready;
  await editor.getByText("Waiting for merge data…").waitFor();
  await emitEvent(page, "merge-editor:init", {
    repoPath: repo.path,
    operation: "merge",
    sourceBranch: "feature",
    targetBranch: "main",
    conflictFiles: ["app.txt", "logo.bin", "notes.txt"].map((file) => ({ file, status: "UU", resolved: true })),
  });
  await dismissGuide(editor);
  await toolbarOf(editor).getByText("3/3 files").waitFor();
  await saveScreenshot(editor, "merge-done");
  await toolbarOf(editor).getByRole("button", { name: "Done" }).click();
  await editor.getByText("No merge in progress").waitFor();
  assert.equal(parents(repo).length, 2);
  assert.equal(parents(repo)[1], mergeHead);
  assert.equal(porcelain(repo), "");
});

test("the merge editor follows a rebase that stops on two commits, continued after each", async (t) => {
  const base = numberedLines(30);
  const repo = makeRepo("rebase-two", { files: { "app.txt": base } });
  repo.git("config", "merge.conflictStyle", "diff3");
  repo.git("checkout", "-q", "-b", "feature");
  repo.commit("Feature edits both ends", { "app.txt": base.replace("line 3\n", "line 3 feature\n").replace("line 25\n", "line 25 feature\n") });
  repo.git("checkout", "-q", "main");
  repo.commit("Main edits the top", { "app.txt": base.replace("line 3\n", "line 3 main\n") });
  repo.commit("Main edits the bottom", {
    "app.txt": base.replace("line 3\n", "line 3 main\n").replace("line 25\n", "line 25 main\n"),
  });
  const feature = repo.git("rev-parse", "feature").trim();

  const { page, context, problems } = await openRepoPage(browser(), t, repo);
  const conflicts = await startFromSidebar(page, "feature", "rebase");
  for (const [step, subject] of [
    [1, "Main edits the top"],
    [2, "Main edits the bottom"],
  ]) {
    await conflicts.getByText("0 of 1 resolved").waitFor();
    assert.deepEqual(unmergedPaths(repo), ["app.txt"], `stop ${step}`);
    await saveScreenshot(page, `rebase-stop-${step}`);
    const editor = await openEditor(page, context, conflicts, { guide: step === 1 });
    // main's commits are replayed onto feature: main is the branch rebased, feature what it goes onto.
    await toolbarOf(editor).getByText("rebase: main onto feature").waitFor();
    await toolbarOf(editor).getByText("Conflict 1/1").waitFor();
    // Ours of a rebase stop is the commit being built on; theirs is the commit replayed.
    await editor.keyboard.press("2");
    await fileRow(editor, "app.txt").getByText("1/1").waitFor();
    const closed = editor.waitForEvent("close");
    await editor.keyboard.press("Control+s");
    await closed;
    assert.deepEqual(unmergedPaths(repo), []);
    await conflicts.getByRole("button", { name: "Continue Rebase" }).click();
    // The first continue replays the first commit and stops on the second.
    await eventually(() => repo.git("log", "-1", "--format=%s", "HEAD").trim() === subject, `${subject} replayed`);
  }
  await eventually(() => !existsSync(join(repo.path, ".git", "rebase-merge")), "rebase finished");
  assert.equal(repo.git("log", "-1", "--format=%s").trim(), "Main edits the bottom");
  assert.equal(repo.git("rev-parse", "HEAD~2").trim(), feature);
  assert.equal(repo.read("app.txt"), base.replace("line 3\n", "line 3 main\n").replace("line 25\n", "line 25 main\n"));
  assert.equal(porcelain(repo), "");
  assert.deepEqual(problems, []);
});

// In a rebase git's ours is the branch rebased onto and theirs the user's own commit being
// replayed: the panes, the dialog's rows and the choices say so, and keeping "Your Commit" keeps
// the user's own text through the rest of the rebase.
test("the merge editor names a rebase's sides by what they hold, and keeping your commit keeps your own text", async (t) => {
  const base = numberedLines(30);
  const repo = makeRepo("rebase-sides", { files: { "app.txt": base } });
  repo.git("config", "merge.conflictStyle", "diff3");
  repo.git("checkout", "-q", "-b", "feature");
  const mine = base.replace("line 3\n", "line 3 from my commit\n");
  repo.commit("My own work", { "app.txt": mine });
  repo.git("checkout", "-q", "main");
  repo.commit("Upstream work", { "app.txt": base.replace("line 3\n", "line 3 from upstream\n") });
  repo.git("checkout", "-q", "feature");
  const upstream = repo.git("rev-parse", "main").trim();

  const { page, context, problems } = await openRepoPage(browser(), t, repo, { branch: "feature" });
  await branchRow(page, "main").click({ button: "right" });
  await page.getByRole("menuitem", { name: /^Rebase current branch onto main/ }).click();
  await page.getByRole("dialog", { name: "Rebase Branch" }).getByRole("button", { name: "Rebase", exact: true }).click();
  const conflicts = page.getByRole("dialog", { name: "Resolve Conflicts" });
  await conflicts.getByText("0 of 1 resolved").waitFor();
  // The dialog's row offers the sides by what they hold, never a bare "Ours" for upstream.
  const row = conflicts.getByRole("listitem", { name: "app.txt", exact: true });
  await row.getByRole("button", { name: "Upstream", exact: true }).waitFor();
  await row.getByRole("button", { name: "Your Commit", exact: true }).waitFor();
  assert.equal(await row.getByRole("button", { name: "Ours", exact: true }).count(), 0);

  const editor = await openEditor(page, context, conflicts, { guide: true });
  await toolbarOf(editor).getByText("rebase: feature onto main").waitFor();
  const title = (pane) => editor.locator(`[data-pane="${pane}"] > div`).first();
  await title("ours").getByText("Upstream", { exact: true }).waitFor();
  await title("ours").getByText("(main)", { exact: true }).waitFor();
  await title("theirs").getByText("Your Commit", { exact: true }).waitFor();
  await title("theirs").getByText("(feature)", { exact: true }).waitFor();
  // Each pane holds what its title says.
  await editor.getByTestId("merge-pane-ours").getByText("line 3 from upstream").waitFor();
  await editor.getByTestId("merge-pane-theirs").getByText("line 3 from my commit").waitFor();
  await toolbarOf(editor).getByText("Conflict 1/1").waitFor();
  await saveScreenshot(editor, "rebase-sides");

  await editor.getByTestId("merge-pane-result").getByRole("button", { name: /^Your Commit/ }).click();
  await editor.getByText("Accepted Your Commit").waitFor();
  await fileRow(editor, "app.txt").getByText("1/1").waitFor();
  await saveScreenshot(editor, "rebase-sides-kept-mine");
  const closed = editor.waitForEvent("close");
  await toolbarOf(editor).getByRole("button", { name: "Mark Resolved" }).click();
  await closed;
  assert.deepEqual(unmergedPaths(repo), []);
  assert.equal(repo.read("app.txt"), mine);

  await conflicts.getByText("1 of 1 resolved").waitFor();
  await conflicts.getByRole("button", { name: "Continue Rebase" }).click();
  await eventually(() => !existsSync(join(repo.path, ".git", "rebase-merge")), "rebase finished");
  // The user's commit, replayed onto upstream, carries the user's own line.
  assert.equal(repo.git("rev-parse", "HEAD~1").trim(), upstream);
  assert.equal(repo.git("log", "-1", "--format=%s").trim(), "My own work");
  assert.equal(repo.git("show", "HEAD:app.txt"), mine);
  assert.equal(repo.git("symbolic-ref", "--short", "HEAD").trim(), "feature");
  assert.equal(porcelain(repo), "");
  assert.deepEqual(problems, []);
});

test("the merge editor's abort leaves the repository as it was before the merge", async (t) => {
  const { repo } = conflictingRepo("merge-abort");
  const before = { head: repo.git("rev-parse", "HEAD").trim(), app: repo.read("app.txt"), status: porcelain(repo) };
  const { page, context } = await openRepoPage(browser(), t, repo);
  const conflicts = await startFromSidebar(page, "feature", "merge");
  await conflicts.getByText("app.txt").waitFor();
  const editor = await openEditor(page, context, conflicts, { guide: true });
  await fileRow(editor, "app.txt").getByText("0/2").waitFor();
  await editor.keyboard.press("1");
  await toolbarOf(editor).getByRole("button", { name: "Abort", exact: true }).click();
  const ask = editor.getByRole("dialog", { name: "Unresolved Conflicts" });
  await ask.getByText("There are unresolved conflicts. What would you like to do?").waitFor();
  await saveScreenshot(editor, "merge-close-dialog");
  const closed = editor.waitForEvent("close");
  await ask.getByRole("button", { name: "Abort Merge" }).click();
  await closed;
  assert.equal(existsSync(join(repo.path, ".git", "MERGE_HEAD")), false);
  assert.equal(repo.git("rev-parse", "HEAD").trim(), before.head);
  assert.equal(repo.read("app.txt"), before.app);
  assert.equal(porcelain(repo), before.status);
});

test("the merge editor closed without saving stages nothing", async (t) => {
  const { repo } = conflictingRepo("merge-close");
  const { page, context } = await openRepoPage(browser(), t, repo);
  const conflicts = await startFromSidebar(page, "feature", "merge");
  await conflicts.getByText("app.txt").waitFor();
  const working = repo.read("app.txt");
  const editor = await openEditor(page, context, conflicts, { guide: true });
  await fileRow(editor, "app.txt").getByText("0/2").waitFor();
  // Both conflicts chosen: the file is complete, and its draft is saved in the merge state.
  const saved = editor.waitForResponse((r) => new URL(r.url()).pathname === "/ipc/save_merge_state");
  await toolbarOf(editor).getByRole("button", { name: "Theirs", exact: true }).click();
  await fileRow(editor, "app.txt").getByText("2/2").waitFor();
  await saved;
  await toolbarOf(editor).getByRole("button", { name: "Close", exact: true }).click();
  const ask = editor.getByRole("dialog", { name: "Unresolved Conflicts" });
  const closed = editor.waitForEvent("close");
  await ask.getByRole("button", { name: "Close Without Saving" }).click();
  await closed;
  assert.deepEqual(unmergedPaths(repo), ["app.txt", "logo.bin", "notes.txt"]);
  assert.equal(repo.read("app.txt"), working);
  assert.match(working, /^<<<<<<< /m);

  // Opened again, the editor offers the draft back.
  const again = await openEditor(page, context, conflicts);
  await again.getByText("Previous merge session found. Resume where you left off?").waitFor();
  await again.getByRole("button", { name: "Resume" }).click();
  await fileRow(again, "app.txt").getByText("2/2").waitFor();
  await saveScreenshot(again, "merge-resumed");
});

// Operations started outside the program: the main window hands the editor no branch names,
// and the editor names both sides from git's own files, in one header row at the desktop
// window's default size.
for (const { op, stop, header } of [
  { op: "merge", stop: (repo) => repo.git("merge", "-q", "feature"), header: () => "merge: feature → main" },
  {
    op: "cherry-pick",
    stop: (repo) => repo.git("cherry-pick", "feature"),
    header: (repo) => `cherry-pick: ${repo.git("rev-parse", "--short", "feature").trim()} “Feature work” → main`,
  },
]) {
  test(`the merge editor names both sides of a ${op} started outside the program, in one header row`, async (t) => {
    const { repo } = conflictingRepo(`outside-${op}`);
    assert.throws(() => stop(repo));
    const { page, context, problems } = await openRepoPage(browser(), t, repo);
    await emitEvent(page, "open-merge-dialog", null);
    const conflicts = page.getByRole("dialog", { name: "Resolve Conflicts" });
    await conflicts.getByText("app.txt").waitFor();
    const editor = await openEditor(page, context, conflicts, { guide: true });
    await editor.setViewportSize({ width: 1210, height: 805 });
    const names = toolbarOf(editor).getByTestId("operation-sides");
    await names.getByText(header(repo), { exact: true }).waitFor();
    assert.equal(await names.getAttribute("title"), header(repo));
    await fileRow(editor, "app.txt").getByText("0/2").waitFor();
    // One row: as tall as the strip itself, every part of it on one line.
    const box = await toolbarOf(editor).boundingBox();
    assert.ok(box && box.height <= 45, `the header is ${box?.height} px tall`);
    const tops = await toolbarOf(editor).evaluate((bar) =>
      [...bar.children].filter((el) => el.getBoundingClientRect().width > 0).map((el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2)),
    );
    assert.equal(new Set(tops).size, 1, `parts at ${tops}`);
    // The binary file says what it is, in the list and the header.
    await fileRow(editor, "logo.bin").getByText("Not text").waitFor();
    await chooseFile(editor, "logo.bin");
    await toolbarOf(editor).getByText("Both modified, not text").waitFor();
    await saveScreenshot(editor, `${op}-outside-1210`);
    assert.deepEqual(problems, []);
  });
}

test("the merge editor takes the AI's resolution of a conflict, asked of the AI service with both sides", async (t) => {
  const KEY = "sk-ant-e2e-merge-key-51c0";
  const ai = await startAiStandIn({ keys: [KEY] });
  const merged = "line 3 main and feature";
  ai.reply = () => JSON.stringify({ merged, confidence: "high", reasoning: "Both sides renamed the line; kept both words." });
  const own = await startOwnServer("merge-ai", { KORVANE_ANTHROPIC_BASE_URL: ai.base, ANTHROPIC_API_KEY: KEY });
  t.after(async () => {
    await own.stop();
    await ai.close();
  });
  // Two edits of different intent (no rename, import or formatting the analysis would offer to
  // the AI by itself): the AI is asked only when the user asks.
  const base = numberedLines(30);
  const sides = {
    main: base.replace("line 3\n", "let total = price * quantity;\n").replace("line 25\n", "retries = 5\n"),
    feature: base.replace("line 3\n", "return cache.get(key) ?? compute();\n").replace("line 25\n", "log.warn(slow)\n"),
  };
  const repo = makeRepo("merge-ai", { files: { "app.txt": base } });
  // With the base in the markers, the two edits are changes of one line, not two additions.
  repo.git("config", "merge.conflictStyle", "diff3");
  repo.git("checkout", "-q", "-b", "feature");
  repo.write("app.txt", sides.feature);
  repo.commit("Feature work");
  repo.git("checkout", "-q", "main");
  repo.write("app.txt", sides.main);
  repo.commit("Main work");

  const { page, context, problems } = await openRepoPage(browser(), t, repo, { address: own.pageAddress });
  const conflicts = await startFromSidebar(page, "feature", "merge");
  await conflicts.getByText("app.txt").waitFor();
  const editor = await openEditor(page, context, conflicts, { guide: true });
  await chooseFile(editor, "app.txt");
  await toolbarOf(editor).getByText("Conflict 1/2").waitFor();
  await fileRow(editor, "app.txt").getByText("0/2").waitFor();

  await toolbarOf(editor).getByTitle("AI resolve current conflict").click();
  await editor.getByText("AI resolution", { exact: true }).waitFor();
  await fileRow(editor, "app.txt").getByText("1/2").waitFor();
  await saveScreenshot(editor, "merge-ai-resolution");
  // The service was asked once, with the key, about this conflict's two sides.
  const asked = ai.requests.filter((r) => r.method === "POST" && r.path === "/v1/messages");
  assert.equal(asked.length, 1);
  assert.equal(asked[0].headers["x-api-key"], KEY);
  const prompt = JSON.stringify(asked[0].body);
  assert.ok(prompt.includes("price * quantity") && prompt.includes("cache.get(key)"), prompt);

  // The second conflict by key (ours); writing the only file ends the editor.
  await toolbarOf(editor).getByText("Conflict 2/2").waitFor();
  await editor.keyboard.press("1");
  await fileRow(editor, "app.txt").getByText("2/2").waitFor();
  const closed = editor.waitForEvent("close");
  await toolbarOf(editor).getByRole("button", { name: "Mark Resolved" }).click();
  await closed;
  assert.deepEqual(unmergedPaths(repo), []);
  assert.equal(repo.read("app.txt"), sides.main.replace("let total = price * quantity;\n", `${merged}\n`));
  await conflicts.getByText("1 of 1 resolved").waitFor();
  await conflicts.getByRole("button", { name: "Continue Merge" }).click();
  await eventually(() => parents(repo).length === 2, "merge commit made");
  assert.equal(porcelain(repo), "");
  assert.deepEqual(problems, []);
});
