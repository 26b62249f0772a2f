// Steps that fail half-way, as the user meets them: a branch that is made but cannot be
// checked out over a local change, and a stack sync that a dirty work tree stops. Each says
// what happened in the place where the user asked for it. Outcomes are read back with the
// git CLI.

import assert from "node:assert/strict";
import { test } from "node:test";
import { branchRow, callCore, eventually, makeRepo, menuItem, openRepoPage, saveScreenshot, sidebar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const currentBranch = (repo) => repo.git("branch", "--show-current").trim();

test("partial: a branch made but not checked out says so in its dialog and is listed", async (t) => {
  const repo = makeRepo("partial-branch", { files: { "price.txt": "price 10\n" } });
  repo.git("branch", "sale");
  repo.git("checkout", "-q", "sale");
  repo.commit("Sale price", { "price.txt": "price 8\n" });
  repo.git("checkout", "-q", "main");
  repo.write("price.txt", "price 11, not committed\n");

  const { page, problems } = await openRepoPage(browser(), t, repo);
  await sidebar(page).getByRole("button", { name: "Create branch" }).click();
  const create = page.getByRole("dialog", { name: "Create Branch" });
  if (!(await create.getByLabel("Branch name").isVisible())) await create.getByText("Free-form name", { exact: true }).click();
  await create.getByLabel("Branch name").fill("from-sale");
  await create.getByLabel("Source branch").selectOption("sale");
  await create.getByRole("button", { name: "Create Branch" }).click();

  const alert = create.getByRole("alert");
  await alert.getByText("Created branch from-sale, but could not switch to it", { exact: false }).waitFor();
  assert.match(await alert.textContent(), /price\.txt/);
  // The sidebar behind the dialog (hidden from the accessibility tree while it is open) lists the branch already.
  await page.locator('nav[aria-label="Repository sidebar"]').getByText("from-sale", { exact: true }).waitFor();
  await saveScreenshot(page, "partial-branch-dialog");
  assert.equal(currentBranch(repo), "main");
  assert.equal(repo.read("price.txt"), "price 11, not committed\n");
  assert.equal(repo.git("rev-parse", "from-sale").trim(), repo.git("rev-parse", "sale").trim());
  await create.getByRole("button", { name: "Cancel" }).click();
  await create.waitFor({ state: "hidden" });
  await branchRow(page, "from-sale").waitFor();
  assert.deepEqual(problems, []);
});

test("partial: a dirty work tree blocks the stack sync in its preview, and a refused sync says why there", async (t) => {
  const repo = makeRepo("partial-stack", { files: { "app.txt": "v1\n" } });
  repo.git("checkout", "-q", "-b", "feat/a");
  repo.commit("Work on a", { "a.txt": "a\n" });
  repo.git("checkout", "-q", "main");
  repo.commit("Base moves on", { "base.txt": "newer\n" });
  const tipBefore = repo.git("rev-parse", "feat/a").trim();

  const { page, problems } = await openRepoPage(browser(), t, repo);
  await callCore(page, "stack_create", { repoPath: repo.path, name: "solo", base: "main", branches: ["feat/a"] });
  await menuItem(page, "view-stack");
  await page.getByRole("button", { name: /^solo/ }).click();
  await page.getByText("Needs sync").waitFor();

  repo.write("app.txt", "edited, not committed\n");
  await page.getByRole("button", { name: "Preview sync..." }).click();
  const summary = page.getByTestId("sync-preview-summary");
  await summary.getByText("Sync blocked").waitFor();
  await summary.getByText("uncommitted changes", { exact: false }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Sync 1 branch" }).isDisabled(), true);
  await saveScreenshot(page, "partial-stack-preview-blocked");

  // Clean at the preview, dirty again by the time Sync is pressed.
  repo.git("checkout", "--", "app.txt");
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("button", { name: "Preview sync..." }).click();
  await summary.getByText("All clear").waitFor();
  repo.write("app.txt", "edited again\n");
  await page.getByRole("button", { name: "Sync 1 branch" }).click();
  await page.getByRole("alert").getByText("uncommitted changes", { exact: false }).waitFor();
  await page.getByRole("heading", { name: "Sync Preview" }).waitFor();
  await summary.getByText("Sync blocked").waitFor();
  await saveScreenshot(page, "partial-stack-sync-refused");
  assert.equal(repo.git("rev-parse", "feat/a").trim(), tipBefore);
  assert.equal(repo.read("app.txt"), "edited again\n");
  await eventually(() => currentBranch(repo) === "main", "still on main");
  assert.deepEqual(problems, []);
});
