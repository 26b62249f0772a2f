// Every kind of conflict settled either way through the page: a merge stopped on a file both
// sides changed, one each side deleted while the other changed it, one both added and a binary
// file, resolved all to ours or all to theirs, in the conflicts dialog or in the merge editor.
// The merge is committed from the dialog and its commit is checked with git against the two
// commits merged: each file is the chosen side's blob, or gone where that side deleted it.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { branchRow, eventually, makeRepo, numberedLines, openRepoPage, saveScreenshot, unmergedPaths, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const BINARY = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 3, 0, 0]);

// The conflicted files, with git's two letters for each.
const KINDS = [
  { file: "both.txt", status: "UU", kind: "both modified" },
  { file: "gone-ours.txt", status: "DU", kind: "deleted by us" },
  { file: "gone-theirs.txt", status: "UD", kind: "deleted by them" },
  { file: "added.txt", status: "AA", kind: "added by both" },
  { file: "logo.bin", status: "UU", kind: "binary" },
];

/** main and feature, each changing every file of KINDS its own way since their base. */
function conflictingRepo(name) {
  const base = numberedLines(12);
  const repo = makeRepo(name, { files: { "both.txt": base, "gone-ours.txt": "kept text\n", "gone-theirs.txt": "kept text\n" } });
  repo.write("logo.bin", BINARY);
  repo.commit("Add the logo");
  repo.git("checkout", "-q", "-b", "feature");
  repo.write("both.txt", base.replace("line 6\n", "line 6 feature\n"));
  repo.write("gone-ours.txt", "kept text, edited on feature\n");
  repo.git("rm", "-q", "gone-theirs.txt");
  repo.write("added.txt", "added on feature\n");
  repo.write("logo.bin", Buffer.concat([BINARY, Buffer.from([0, 0xfe])]));
  repo.commit("Feature work");
  repo.git("checkout", "-q", "main");
  repo.write("both.txt", base.replace("line 6\n", "line 6 main\n"));
  repo.git("rm", "-q", "gone-ours.txt");
  repo.write("gone-theirs.txt", "kept text, edited on main\n");
  repo.write("added.txt", "added on main\n");
  repo.write("logo.bin", Buffer.concat([BINARY, Buffer.from([0, 0xaa])]));
  repo.commit("Main work");
  return repo;
}

async function startMerge(page) {
  await branchRow(page, "feature").click({ button: "right" });
  await page.getByRole("menuitem", { name: /^Merge feature into current branch/ }).click();
  const configure = page.getByRole("dialog", { name: "Merge Branch" });
  await configure.getByRole("button", { name: "Merge", exact: true }).click();
  return page.getByRole("dialog", { name: "Resolve Conflicts" });
}

/** Settles each file in the conflicts dialog with its row's side button. */
async function inDialog({ conflicts, side, repo }) {
  const label = side === "ours" ? "Ours" : "Theirs";
  for (const { file, kind } of KINDS) {
    const row = conflicts.getByRole("listitem", { name: file, exact: true });
    if (kind.startsWith("deleted")) await row.getByText(kind).waitFor();
    await row.getByRole("button", { name: label, exact: true }).click();
    await row.getByRole("img", { name: "Resolved", exact: true }).waitFor();
    assert.ok(!unmergedPaths(repo).includes(file), `${file} settled`);
  }
}

/** Settles each file in the merge editor window: a side whole, or every conflict to that side. */
async function inEditor({ page, conflicts, side, repo, screenshots }) {
  const label = side === "ours" ? "Ours" : "Theirs";
  const popup = page.context().waitForEvent("page");
  await conflicts.getByRole("button", { name: "Open 3-Way Merge Editor", exact: true }).click();
  const editor = await popup;
  const guide = editor.getByRole("dialog", { name: "Welcome to the Merge Editor" });
  await guide.getByRole("button", { name: "Get Started" }).click();
  const toolbar = editor.getByRole("toolbar", { name: "Merge editor toolbar" });
  const files = editor.getByRole("listbox", { name: "Conflict files" });
  // Listened for before the first file, so the close is never missed; bounded by the whole
  // loop's work rather than Playwright's 30 s, which a busy machine spends settling five files.
  const closed = editor.waitForEvent("close", { timeout: 240_000 });
  for (const [i, { file, status }] of KINDS.entries()) {
    await files.getByRole("option").filter({ hasText: file }).click();
    await files.getByRole("option", { selected: true }).filter({ hasText: file }).waitFor();
    const whole = editor.getByTestId("whole-file-choice");
    if (file.endsWith(".txt") && status !== "DU" && status !== "UD") {
      // Text both sides hold: every conflict to that side, then the file is written. Two
      // additions come already resolved as both (ours first); that is reset first.
      await toolbar.getByText("Conflict 1/1").waitFor();
      await files.getByRole("option").filter({ hasText: file }).click({ button: "right" });
      await editor.getByRole("menuitem", { name: "Reset All Resolutions" }).click();
      await toolbar.getByRole("button", { name: label, exact: true }).click();
      await toolbar.getByRole("button", { name: "Mark Resolved" }).click();
    } else {
      const pane = whole.getByRole("region", { name: `${label} version` });
      const deletes = (status === "DU" && side === "ours") || (status === "UD" && side === "theirs");
      if (status === "DU") {
        // The side that deleted the file shows the deletion, never the other side's text.
        await toolbar.getByText("Deleted by us").waitFor();
        const ours = whole.getByRole("region", { name: "Ours version" });
        await ours.getByText("Deleted on this side").waitFor();
        assert.equal(await ours.getByText("edited on feature").count(), 0);
        await whole.getByRole("region", { name: "Theirs version" }).getByText("kept text, edited on feature").waitFor();
        if (screenshots) await saveScreenshot(editor, `conflict-kinds-deleted-by-us-${side}`);
      }
      if (file === "logo.bin") {
        await whole.getByText("This file cannot be merged as text. Keep one side of it:").waitFor();
        if (screenshots) await saveScreenshot(editor, `conflict-kinds-binary-${side}`);
      }
      await pane.getByRole("button", { name: deletes ? `Delete File (${label})` : `Keep ${label}`, exact: true }).click();
    }
    // The last file written ends the editor.
    if (i < KINDS.length - 1) await settledWritten(editor, repo, file);
  }
  await closed;
}

/**
 * Waits for a side taken whole to reach git. Generous: on a small, busy machine the write
 * waits behind the other files' analyses. When it does not arrive, the editor's own error,
 * if it shows one, is what the test reports.
 */
async function settledWritten(editor, repo, file) {
  try {
    await eventually(() => !unmergedPaths(repo).includes(file), `${file} settled`, 45_000);
  } catch (timedOut) {
    const alerts = await editor.getByRole("alert").allInnerTexts();
    assert.deepEqual(alerts, [], `${file}: the editor reported a failure`);
    throw timedOut;
  }
}

const CASES = [
  { surface: "dialog", side: "ours", settle: inDialog },
  { surface: "dialog", side: "theirs", settle: inDialog },
  { surface: "editor", side: "ours", settle: inEditor },
  { surface: "editor", side: "theirs", settle: inEditor },
];

for (const { surface, side, settle } of CASES) {
  test(`every conflict kind settled to ${side} in the ${surface} commits that side, deletions included`, async (t) => {
    const repo = conflictingRepo(`kinds-${surface}-${side}`);
    const chosen = repo.git("rev-parse", side === "ours" ? "main" : "feature").trim();
    const { page, problems } = await openRepoPage(browser(), t, repo);
    const conflicts = await startMerge(page);
    await conflicts.getByText("0 of 5 resolved").waitFor();
    const listed = repo.git("status", "--porcelain").trimEnd().split("\n").sort();
    assert.deepEqual(listed, KINDS.map(({ file, status }) => `${status} ${file}`).sort());
    if (surface === "dialog" && side === "ours") await saveScreenshot(page, "conflict-kinds-dialog");

    await settle({ page, conflicts, side, repo, screenshots: side === "ours" || surface === "editor" });
    assert.deepEqual(unmergedPaths(repo), []);
    await conflicts.getByText("5 of 5 resolved").waitFor();
    await conflicts.getByRole("button", { name: "Continue Merge" }).click();
    await eventually(() => repo.git("log", "-1", "--format=%P").trim().split(" ").length === 2, "merge commit made");

    assert.equal(repo.git("rev-parse", "HEAD^2").trim(), repo.git("rev-parse", "feature").trim());
    assert.equal(repo.git("status", "--porcelain"), "");
    for (const { file } of KINDS) {
      const kept = repo.git("ls-tree", "--name-only", chosen, "--", file).trim() !== "";
      assert.equal(repo.git("ls-files", "--", file).trim(), kept ? file : "", `${file} in the index`);
      assert.equal(existsSync(join(repo.path, file)), kept, `${file} in the work tree`);
      assert.equal(repo.git("ls-tree", "--name-only", "HEAD", "--", file).trim(), kept ? file : "", `${file} in the merge commit`);
      if (kept) {
        const blob = repo.git("rev-parse", `${chosen}:${file}`).trim();
        assert.equal(repo.git("rev-parse", `HEAD:${file}`).trim(), blob, `${file} is ${side}' version`);
      }
    }
    assert.deepEqual(problems, []);
  });
}
