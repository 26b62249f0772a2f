// Small things a new user meets: the keys of the welcome screen and a recent folder that is
// gone, a clone from a plain local path, a shallow clone's depth as asked and as arrived, the
// log's search opening at its first result, the clean-up view naming the protected branch,
// and the .gitignore list saying why it is empty. Outcomes are read back with git.

import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import {
  branchRow,
  commitList,
  commitRow,
  git,
  makeRepo,
  openPage,
  openRepoPage,
  pageUrl,
  saveScreenshot,
  toolbar,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

const place = realpathSync(mkdtempSync(join(tmpdir(), "korvane-e2e-rough-")));
process.on("exit", () => rmSync(place, { recursive: true, force: true }));

const switcher = (page) => page.getByRole("dialog", { name: "Quick Switcher" });

test("on the welcome screen Ctrl+O and Ctrl+K open the quick switcher, and a folder that is gone leaves the recent list", async (t) => {
  const docs = makeRepo("docs", { files: { "index.md": "# Docs\n" } });
  const gone = join(place, "moved-away");
  const { page, context, problems } = await openPage(browser(), t, { width: 1280, height: 820 });
  await context.addInitScript((paths) => {
    if (localStorage.getItem("korvane:recent-repos") === null) localStorage.setItem("korvane:recent-repos", JSON.stringify(paths));
  }, [gone, docs.path]);
  await page.goto(pageUrl());
  // The page is up once its first answers are in (the menu's keys are bound by then).
  await page.getByText(/^Git \(>= /).waitFor();

  await page.keyboard.press("Control+O");
  await switcher(page).getByText(gone).waitFor();
  await switcher(page).getByText(docs.path).waitFor();
  await saveScreenshot(page, "rough-welcome-quick-switcher");
  await page.keyboard.press("Escape");
  await switcher(page).waitFor({ state: "hidden" });

  // The palette's key: there is no palette without a repository, so the switcher comes.
  await page.keyboard.press("Control+K");
  await switcher(page).waitFor();
  await page.keyboard.type("moved-away");
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: "Repository not found" }).waitFor();
  await page.getByText("It was removed from the recent repositories.").waitFor();
  await saveScreenshot(page, "rough-missing-folder");

  await page.getByRole("button", { name: "Close tab" }).click();
  await page.getByRole("button", { name: /^Open existing repo/ }).waitFor();
  await page.keyboard.press("Control+O");
  await switcher(page).getByText(docs.path).waitFor();
  assert.equal(await switcher(page).getByText(gone).count(), 0);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("korvane:recent-repos") ?? "[]"));
  assert.deepEqual(stored, [docs.path]);
  assert.deepEqual(problems, []);
});

test("a plain absolute path is cloned as git clones it", async (t) => {
  const seed = makeRepo("plain-seed", { files: { "README.md": "# plain\n" } });
  const bare = join(place, "plain project.git");
  git(place, "clone", "-q", "--bare", seed.path, bare);
  const parent = mkdtempSync(join(place, "into-"));
  const { page, problems } = await openPage(browser(), t, { width: 1280, height: 900 });
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Clone from URL/ }).click();
  const dialog = page.getByRole("dialog", { name: "Clone Repository" });
  await dialog.getByPlaceholder(/^https:\/\//).fill(bare);
  await dialog.getByText("Valid repository: plain project").waitFor();
  await dialog.getByLabel("Clone to", { exact: true }).fill(parent);
  await dialog.getByPlaceholder("repository-name").fill("plain");
  const clone = dialog.getByRole("button", { name: "Clone", exact: true });
  for (let i = 0; i < 150 && !(await clone.isEnabled()); i++) await new Promise((r) => setTimeout(r, 100));
  await saveScreenshot(page, "rough-clone-plain-path");
  await clone.click();
  await branchRow(page, "main").waitFor();
  assert.equal(git(join(parent, "plain"), "rev-parse", "HEAD").trim(), seed.git("rev-parse", "HEAD").trim());
  assert.deepEqual(problems, []);
});

test("a shallow clone's chip says the depth asked and the commits that arrived", async (t) => {
  // main with a long side line merged in: HEAD's first-parent line and the commit count
  // both differ from the depth asked.
  const origin = makeRepo("deep-origin", { files: { "a.txt": "0\n" } });
  for (let i = 1; i <= 70; i++) origin.commit(`Main ${i}`, { "a.txt": `${i}\n` });
  const path = join(mkdtempSync(join(place, "shallow-")), "shallow");
  git(place, "clone", "-q", "--depth", "3", `file://${origin.path}`, path);
  git(path, "config", "user.name", "Erin Example");
  git(path, "config", "user.email", "erin@example.test");
  const repo = { path, name: "shallow", git: (...args) => git(path, ...args) };
  const { page, problems } = await openRepoPage(browser(), t, repo);

  const chip = toolbar(page).getByRole("button", { name: /^Shallow/ });
  await toolbar(page).getByRole("button", { name: "Shallow · 3 commits" }).waitFor();
  await chip.click();
  const popover = page.getByRole("dialog").filter({ hasText: "Set clone depth" });
  assert.equal(await popover.getByRole("spinbutton").inputValue(), "50");
  await popover.getByRole("button", { name: "Fetch" }).click();
  await page.getByText("depth 50 · 50 commits now available").waitFor();
  await toolbar(page).getByRole("button", { name: "Shallow · depth 50 · 50 commits" }).waitFor();
  await saveScreenshot(page, "rough-shallow-chip");
  assert.equal(repo.git("rev-list", "--count", "HEAD").trim(), "50");
  assert.deepEqual(problems, []);
});

test("search results open at their first row, wherever the log was scrolled", async (t) => {
  const repo = makeRepo("long", { files: { "a.txt": "0\n" } });
  for (let i = 1; i <= 150; i++) repo.commit(i % 10 === 0 ? `Fix ${i}` : `Work ${i}`, { "a.txt": `${i}\n` });
  const { page, problems } = await openRepoPage(browser(), t, repo);
  await commitRow(page, /Work 149/).waitFor();
  await commitList(page).evaluate((el) => {
    el.scrollTop = el.scrollHeight;
    el.dispatchEvent(new Event("scroll"));
  });
  await commitRow(page, /Initial commit/).waitFor();

  await page.keyboard.press("Control+F");
  // More results than the view holds: kept at the log's offset they would open near their end.
  await page.getByPlaceholder("Message...").fill("Work");
  await page.getByText("135 matching commits").waitFor();
  await commitRow(page, /Work 149/).waitFor();
  assert.equal(await commitList(page).evaluate((el) => el.scrollTop), 0);
  await saveScreenshot(page, "rough-search-first-result");
  assert.deepEqual(problems, []);
});

test("the clean-up view names the protected branch a safe branch went into", async (t) => {
  const repo = makeRepo("names", { files: { "a.txt": "a\n" } });
  repo.git("checkout", "-q", "-b", "feature/login", "main");
  repo.commit("Login", { "login.txt": "login\n" });
  repo.git("checkout", "-q", "main");
  repo.git("merge", "-q", "--no-ff", "-m", "Merge login", "feature/login");
  // A later branch holds the merged work too, and sorts before main.
  repo.git("branch", "bugfix/typo", "main");
  const { page, problems } = await openRepoPage(browser(), t, repo);
  await toolbar(page).getByRole("button", { name: "Prune Branches" }).click();
  const sheet = page.getByRole("complementary", { name: "Branch Management" });
  await sheet.getByText("Branch Pruning").waitFor();
  await sheet.getByRole("button", { name: "Scan Branches" }).click();
  const safe = sheet.getByRole("region", { name: "Safe to Delete" });
  await safe.getByRole("checkbox", { name: "feature/login" }).waitFor();
  const row = safe.getByText("feature/login", { exact: true }).locator("..");
  assert.match(await row.innerText(), /merged → main/);
  await saveScreenshot(page, "rough-cleanup-protected-name");
  assert.deepEqual(problems, []);
});

test("the .gitignore list says why it is empty and offers to ask again", async (t) => {
  const { page, problems } = await openPage(browser(), t, { width: 1280, height: 900 });
  await page.goto(pageUrl());
  await page.getByRole("button", { name: /^Create local repo/ }).click();
  const dialog = page.getByRole("dialog", { name: "Create Local Repository" });
  await dialog.getByRole("button", { name: ".gitignore template" }).click();
  // This server has no way to GitHub: the reason is the core's own.
  const alert = dialog.getByRole("alert").filter({ hasText: "Templates could not be loaded: " });
  await alert.waitFor({ timeout: 60_000 });
  await alert.getByRole("button", { name: "Retry" }).waitFor();
  assert.equal(await dialog.getByText("No templates found").count(), 0);
  await saveScreenshot(page, "rough-gitignore-reason");
  // A failed command is shown in the list, not as a page error.
  assert.deepEqual(
    problems.filter((p) => !p.includes("Failed to load resource")),
    [],
  );
});
