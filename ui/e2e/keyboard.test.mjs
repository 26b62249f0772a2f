// The keyboard in browser mode, where no native menu bar exists: the menu's keys open the
// command palette and the quick switcher, the toolbar opens the palette too, the toolbar's
// branch switcher takes Enter on its only match, and the commit body shows its wrap guide.

import assert from "node:assert/strict";
import { test } from "node:test";
import {
  branchRow,
  commitRow,
  eventually,
  makeRepo,
  openFromWelcome,
  openPage,
  saveScreenshot,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

const palette = (page) => page.getByRole("dialog", { name: "Command Palette" });
const switcher = (page) => page.getByRole("dialog", { name: "Quick Switcher" });

/** Opens the commit bar once the page has seen the uncommitted change. */
async function openCommitBar(page) {
  const uncommitted = commitRow(page, /Uncommitted changes/);
  await uncommitted.waitFor();
  await uncommitted.click();
  await page.getByRole("button", { name: "Toggle commit bar" }).click();
}

/** A page with `repo` open in a tab; `recent` paths are what earlier sessions opened. */
async function openRepo(t, repo, { recent = [] } = {}) {
  const opened = await openPage(browser(), t, { width: 1400, height: 900 });
  const { page, context } = opened;
  if (recent.length > 0) {
    await context.addInitScript((paths) => {
      if (localStorage.getItem("korvane:recent-repos") === null)
        localStorage.setItem("korvane:recent-repos", JSON.stringify(paths));
    }, recent);
  }
  await openFromWelcome(page, repo);
  await branchRow(page, "main").waitFor();
  return opened;
}

test("the palette opens from the keyboard and from the toolbar, the quick switcher from the keyboard", async (t) => {
  const shop = makeRepo("shop", { files: { "README.md": "# Shop\n" } });
  const docs = makeRepo("docs", { files: { "index.md": "# Docs\n" } });
  shop.write("README.md", "# Shop\n\nOpen daily.\n");
  const { page, problems } = await openRepo(t, shop, { recent: [docs.path] });

  // Ctrl+K toggles the palette: one press opens it (a second path acting on the same press
  // would close it again at once), the next closes it.
  await page.keyboard.press("Control+K");
  await palette(page).waitFor();
  await palette(page).getByText("Toggle Commit Bar").waitFor();
  await saveScreenshot(page, "keyboard-palette-open");
  await page.keyboard.press("Control+K");
  await palette(page).waitFor({ state: "hidden" });

  // The toolbar's control opens it as well.
  await page.getByRole("button", { name: "Command Palette", exact: true }).click();
  await palette(page).waitFor();
  await page.keyboard.press("Escape");
  await palette(page).waitFor({ state: "hidden" });

  // Typing the letters in a text field types them; with Ctrl the palette opens from there too.
  await openCommitBar(page);
  const summary = page.getByPlaceholder("Summary (50 chars or less)");
  await summary.click();
  await page.keyboard.type("ok");
  assert.equal(await summary.inputValue(), "ok");
  assert.equal(await palette(page).count(), 0);
  await page.keyboard.press("Control+K");
  await palette(page).waitFor();
  await page.keyboard.press("Escape");
  await palette(page).waitFor({ state: "hidden" });

  // Ctrl+O: the quick switcher over the recent repositories; Enter opens the chosen one.
  await page.keyboard.press("Control+O");
  await switcher(page).waitFor();
  await page.keyboard.type(docs.name);
  await page.keyboard.press("Enter");
  await switcher(page).waitFor({ state: "hidden" });
  await page.locator(`[data-repo-path="${docs.path}"]`).waitFor({ state: "visible" });

  assert.deepEqual(problems, []);
});

test("the branch switcher switches to its only match on Enter", async (t) => {
  const repo = makeRepo("branches", { files: { "a.txt": "a\n" } });
  repo.git("branch", "develop");
  repo.git("branch", "feature/checkout");
  repo.git("branch", "release-1");
  const { page, problems } = await openRepo(t, repo);
  // The log selects its first row when it arrives; wait for it, so the filter keeps the focus.
  await commitRow(page, /Initial commit/).waitFor();

  await page.getByRole("button", { name: "Switch branch" }).click();
  const filter = page.getByLabel("Filter branches");
  await filter.waitFor();
  await filter.fill("checkout");
  await page.getByRole("listbox", { name: "Branches" }).getByRole("option", { name: "feature/checkout", exact: true }).waitFor();
  await page.keyboard.press("Enter");
  await saveScreenshot(page, "keyboard-branch-enter");
  await eventually(() => repo.git("branch", "--show-current").trim() === "feature/checkout", "switched by Enter");

  assert.deepEqual(problems, []);
});

test("the commit body marks column 72 with a guide line", async (t) => {
  const repo = makeRepo("guide", { files: { "a.txt": "a\n" } });
  repo.write("a.txt", "b\n");
  const { page, problems } = await openRepo(t, repo);

  await openCommitBar(page);
  const body = page.getByRole("textbox", { name: "Description" });
  await body.waitFor();
  await body.fill(
    "A line that stays inside the limit.\n" +
      "A line that runs on well past the seventy-two columns a commit body should wrap at, on purpose.",
  );
  const guide = page.getByTestId("wrap-guide");
  const box = await guide.boundingBox();
  assert.ok(box && box.width <= 2, `the guide is a line, not a band: ${JSON.stringify(box)}`);
  await saveScreenshot(page, "keyboard-commit-body-guide");

  assert.deepEqual(problems, []);
});
