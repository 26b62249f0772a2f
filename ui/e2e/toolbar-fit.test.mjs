// The repository toolbar at the desktop window's default size (about 1210 × 805): a repository
// without commits reads as its branch with no commits yet, never as a detached HEAD; a toolbar
// crowded by a merge stopped on a conflict fits, its view buttons moving to the "…" menu before
// anything is cut, and coming back when there is room again; and the merge editor's header
// stays one row at that width.

import assert from "node:assert/strict";
import { test } from "node:test";
import { branchRow, git, makeRepo, numberedLines, openRepoPage, saveScreenshot, sidebar, toolbar, useBrowser } from "./harness.mjs";

const browser = useBrowser();
const DEFAULT_SIZE = { width: 1210, height: 805 };

const THEME = /^(Dark|Light) mode$/;
const VIEW_BUTTONS = [
  "Command Palette",
  "GitHub",
  "Prune Branches",
  "Release",
  "Conflict Radar",
  "Search in Files",
  "Time Machine",
  "Stacked PRs",
  "Push to Remote...",
  "Settings",
];

/**
 * Everything in the toolbar that a user cannot fully see: an element outside the toolbar or
 * outside the box of an ancestor that clips, text cut inside its own box, or text that wraps.
 */
function clippedParts(page) {
  return toolbar(page).evaluate((bar) => {
    const problems = [];
    if (bar.scrollWidth > bar.clientWidth) problems.push(`the toolbar scrolls: ${bar.scrollWidth} > ${bar.clientWidth}`);
    const clips = (el) => {
      const s = getComputedStyle(el);
      return s.overflowX !== "visible" || s.textOverflow === "ellipsis";
    };
    for (const el of bar.querySelectorAll("*")) {
      if (el.closest(".sr-only")) continue; // words kept for screen readers alone
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const name = el.getAttribute("aria-label") || el.textContent.trim().slice(0, 40) || el.tagName;
      for (let up = el.parentElement; up; up = up.parentElement) {
        if (up === bar || clips(up)) {
          const box = up.getBoundingClientRect();
          if (r.left < box.left - 0.5 || r.right > box.right + 0.5) problems.push(`"${name}" is cut at the edge of its box`);
          break;
        }
        if (up === bar) break;
      }
      if (clips(el) && el.scrollWidth > el.clientWidth + 0.5) problems.push(`"${name}" is cut: ${el.scrollWidth} > ${el.clientWidth}`);
      // One line of the toolbar's text is at most 24 px tall.
      const leaf = el.children.length === 0 && el.textContent.trim() !== "";
      if (leaf && r.height > 24) problems.push(`"${name}" wraps (${Math.round(r.height)} px tall)`);
    }
    return problems;
  });
}

/** The view buttons on the toolbar, and those in its "…" menu (opened and closed again). */
async function viewButtons(page) {
  const shown = [];
  for (const name of VIEW_BUTTONS) {
    if (await toolbar(page).getByRole("button", { name, exact: true }).count()) shown.push(name);
  }
  const more = toolbar(page).getByRole("button", { name: "More actions" });
  const inMenu = [];
  if (await more.count()) {
    await more.click();
    const menu = page.getByRole("menu");
    await menu.waitFor();
    for (const item of await menu.getByRole("menuitem").all()) {
      const label = (await item.innerText()).split("\n")[0].trim();
      if (!THEME.test(label)) inMenu.push(label);
    }
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "hidden" });
  }
  return { shown, inMenu };
}

test("toolbar: an empty repository opens on its branch with no commits yet, not on a detached HEAD", async (t) => {
  const repo = makeRepo("empty");
  assert.equal(git(repo.path, "symbolic-ref", "HEAD").trim(), "refs/heads/main");
  const { page, problems } = await openRepoPage(browser(), t, repo, DEFAULT_SIZE);

  await toolbar(page).getByRole("button", { name: "Switch branch" }).getByText("main — no commits yet").waitFor();
  const header = page.getByRole("region", { name: "Branch status" });
  await header.getByText("main — no commits yet").waitFor();
  await sidebar(page).getByRole("treeitem", { name: "main", exact: true }).getByText("no commits yet").waitFor();
  assert.equal(await page.getByText(/Detached HEAD/).count(), 0, "no detached HEAD warning");
  assert.equal(await page.getByText(/not on any branch/).count(), 0);
  // No remote: nothing asks for a fetch that could not run, nor for an upstream.
  assert.equal(await page.getByText(/never fetched/i).count(), 0);
  assert.equal(await toolbar(page).getByText("No upstream").count(), 0);
  // A branch with no commit is neither in sync nor out of it; and there is nothing to fetch from.
  assert.equal(await header.getByText("In sync").count(), 0);
  const fetchButton = toolbar(page).getByRole("button", { name: "Fetch", exact: true });
  assert.equal(await fetchButton.isDisabled(), true);
  assert.deepEqual(await clippedParts(page), []);
  await saveScreenshot(page, "toolbar-empty-repository");
  await fetchButton.locator("..").hover();
  await page.getByRole("tooltip").getByText("No remote configured").waitFor();
  await saveScreenshot(page, "toolbar-empty-repository-fetch");
  assert.deepEqual(problems, []);
});

test("toolbar: a merge stopped on a conflict fits the default window, view buttons moving to the … menu", async (t) => {
  const repo = makeRepo("fit", { files: { "a.txt": "one\ntwo\nthree\n" } });
  repo.git("checkout", "-q", "-b", "a-rather-long-feature-branch-name");
  repo.commit("Feature", { "a.txt": "one\nfeature\nthree\n" });
  repo.git("checkout", "-q", "main");
  repo.commit("Main", { "a.txt": "one\nmain\nthree\n" });
  // A remote never fetched and no upstream: the most chips the state can show at once.
  const origin = makeRepo("fit-origin").path;
  repo.git("remote", "add", "origin", origin);
  assert.throws(() => repo.git("merge", "a-rather-long-feature-branch-name"));
  repo.write("a.txt", "one\nhalf way\nthree\n");

  const { page, problems } = await openRepoPage(browser(), t, repo, DEFAULT_SIZE);
  const bar = toolbar(page);
  await bar.getByRole("button", { name: /^MERGING/ }).getByText("1", { exact: true }).waitFor();
  await bar.getByRole("button", { name: "Never fetched" }).waitFor();
  await bar.getByText("Dirty protected branch").waitFor();
  assert.equal(await bar.getByRole("button", { name: "Switch branch" }).innerText(), "main");

  assert.deepEqual(await clippedParts(page), []);
  const crowded = await viewButtons(page);
  assert.ok(crowded.inMenu.length > 0, "some view buttons went to the menu");
  assert.deepEqual([...crowded.shown, ...crowded.inMenu].sort(), [...VIEW_BUTTONS].sort(), "every view stays reachable");
  assert.ok(crowded.shown.includes("Settings") && crowded.shown.includes("GitHub"), "the most used stay on the toolbar");
  await saveScreenshot(page, "toolbar-merge-1210");

  // A view chosen from the menu opens as from its button.
  await bar.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: new RegExp(`^${crowded.inMenu[0].replace(/[.]/g, "\\.")}`) }).click();
  await page.getByRole("menu").waitFor({ state: "hidden" });

  // The smallest window the shell allows: the chips keep their icons and tooltips, nothing is cut.
  await page.setViewportSize({ width: 900, height: 640 });
  await bar.getByRole("button", { name: "More actions" }).waitFor();
  assert.deepEqual(await clippedParts(page), []);
  assert.equal(await bar.getByRole("button", { name: "Never fetched" }).count(), 1, "the fetch-time button keeps its name");
  await saveScreenshot(page, "toolbar-merge-900");

  // Room again: every button comes back and the menu goes.
  await page.setViewportSize({ width: 1600, height: 900 });
  await bar.getByRole("button", { name: "More actions" }).waitFor({ state: "detached" });
  assert.deepEqual((await viewButtons(page)).shown, VIEW_BUTTONS);
  assert.deepEqual(await clippedParts(page), []);
  assert.deepEqual(problems, []);
});

test("toolbar: the merge editor's header is one row at the default size, long branch names cut with a tooltip", async (t) => {
  const feature = "feature/a-branch-name-long-enough-to-crowd-the-merge-editor-header";
  const base = numberedLines(30);
  const repo = makeRepo("merge-header", { files: { "app.txt": base } });
  repo.git("checkout", "-q", "-b", feature);
  repo.commit("Feature", { "app.txt": base.replace("line 3\n", "line 3 feature\n").replace("line 25\n", "line 25 feature\n") });
  repo.git("checkout", "-q", "main");
  repo.commit("Main", { "app.txt": base.replace("line 3\n", "line 3 main\n").replace("line 25\n", "line 25 main\n") });

  const { page, context, problems } = await openRepoPage(browser(), t, repo, DEFAULT_SIZE);
  await branchRow(page, feature).click({ button: "right" });
  await page.getByRole("menuitem", { name: /^Merge .* into current branch/ }).click();
  await page.getByRole("dialog", { name: "Merge Branch" }).getByRole("button", { name: "Merge", exact: true }).click();
  const conflicts = page.getByRole("dialog", { name: "Resolve Conflicts" });
  const popup = context.waitForEvent("page");
  await conflicts.getByRole("button", { name: "Open 3-Way Merge Editor", exact: true }).click();
  const editor = await popup;
  const guide = editor.getByRole("dialog", { name: "Welcome to the Merge Editor" });
  await guide.waitFor();
  await guide.getByRole("button", { name: "Get Started" }).click();
  const header = editor.getByRole("toolbar", { name: "Merge editor toolbar" });
  await header.getByText("Conflict 1/2").waitFor();

  const layout = await header.evaluate((bar) => {
    const box = bar.getBoundingClientRect();
    const parts = Array.from(bar.children)
      .map((el) => ({ el, r: el.getBoundingClientRect() }))
      .filter(({ r }) => r.width > 0 && r.height > 0);
    const names = (el) => el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30) || el.tagName;
    return {
      height: box.height,
      scrolls: bar.scrollWidth > bar.clientWidth,
      outside: parts.filter(({ r }) => r.left < box.left - 0.5 || r.right > box.right + 0.5).map(({ el }) => names(el)),
      rows: new Set(parts.map(({ r }) => Math.round(r.top + r.height / 2))).size,
    };
  });
  assert.deepEqual(layout, { height: 44, scrolls: false, outside: [], rows: 1 });
  // The branch names are cut, and whole in the tooltip.
  const names = header.getByText(`merge: ${feature} → main`);
  assert.equal(await names.getAttribute("title"), `merge: ${feature} → main`);
  assert.ok(await names.evaluate((el) => el.scrollWidth > el.clientWidth), "the long name is truncated");
  // The view toggles keep their names as icons alone.
  await header.getByRole("button", { name: "Show only conflicts" }).waitFor();
  await header.getByRole("button", { name: "Close" }).waitFor();
  await saveScreenshot(editor, "toolbar-merge-editor-1210");
  assert.deepEqual(problems, []);
});
