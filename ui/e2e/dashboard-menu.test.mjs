// The dashboard's chart detail dialog and the repository list's row menu over a real
// repository: the dialog draws the chart large with its axis legends, and "Delete from
// disk..." asks the core only after its confirmation, and drops the entry even when refused.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { test } from "node:test";
import { makeRepo, menuItem, openRepoPage, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

test("dashboard menu: a chart's detail dialog, then a refused deletion from disk through the row menu", async (t) => {
  const repo = makeRepo("dash-menu", { files: { "a.txt": "one\n" } });
  // The harness dates its commits in the past; these two fall inside the insights' range.
  const now = new Date().toISOString();
  for (const n of ["two", "three"]) {
    repo.write("a.txt", `${n}\n`);
    execFileSync("git", ["-c", "user.name=Erin Example", "-c", "user.email=erin@example.test", "commit", "-qam", `Change ${n}`], {
      cwd: repo.path,
      env: { ...process.env, GIT_AUTHOR_DATE: now, GIT_COMMITTER_DATE: now },
    });
  }

  const { page, problems } = await openRepoPage(browser(), t, repo, { width: 1600, height: 1000 });
  await menuItem(page, "view-dashboard");
  const insights = page.getByRole("complementary", { name: "Insights" });
  const hours = insights.getByRole("region", { name: "Commits by Hour" });
  await hours.getByRole("button", { name: "Commits by Hour" }).click();

  const dialog = page.getByRole("dialog", { name: "Commits by Hour" });
  await dialog
    .getByText("Distribution of commits across hours of the day. Work hours (9am–5pm) are highlighted in purple.")
    .waitFor();
  await dialog.locator(".chart-surface").first().waitFor();
  await dialog.getByText("Hour of day", { exact: true }).waitFor();
  await dialog.getByRole("button", { name: "All authors" }).waitFor();
  await dialog.getByRole("button", { name: "90 days" }).waitFor();
  // The large chart fits the window once the dialog has settled.
  for (let tries = 0; ; tries++) {
    const box = await dialog.boundingBox();
    if (box.x >= 0 && box.y >= 0 && box.x + box.width <= 1600) break;
    assert.ok(tries < 50, `the dialog lies inside the window (${JSON.stringify(box)})`);
    await page.waitForTimeout(100);
  }
  await saveScreenshot(page, "dash-chart-dialog");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  await page.getByRole("tab", { name: "Repositories" }).click();
  const row = page.getByRole("list", { name: "Repositories" }).getByRole("listitem").filter({ hasText: repo.path });
  await row.hover();
  await row.getByRole("button", { name: `Actions for ${repo.name}` }).click();
  await page.getByRole("menuitem", { name: "Remove from Korvane" }).waitFor();
  await saveScreenshot(page, "dash-row-menu");
  await page.getByRole("menuitem", { name: "Delete from disk..." }).click();

  const confirm = page.getByRole("dialog", { name: "Delete repository from disk?" });
  await confirm.getByText(repo.path, { exact: true }).waitFor();
  assert.ok(existsSync(repo.path), "nothing is deleted before the confirmation");
  await saveScreenshot(page, "dash-delete-dialog");
  await confirm.getByRole("button", { name: "Delete permanently" }).click();
  // The core refuses to delete anything under the system's temporary folder, where the test's
  // repositories live: the refusal is reported, and the entry and its tab are gone all the same.
  await page.getByText("Failed to delete").waitFor();
  await page.getByText(/Refusing to delete/).waitFor();
  assert.ok(existsSync(repo.path), "the refused folder is still there");
  const recent = await page.evaluate(() => JSON.parse(localStorage.getItem("korvane:recent-repos") ?? "[]"));
  assert.ok(!recent.includes(repo.path), "the path left the recent list");
  await page.getByRole("button", { name: "Open existing repo" }).waitFor();
  await saveScreenshot(page, "dash-delete-refused");
  assert.deepEqual(
    problems.filter((p) => !/delete_directory/.test(p)),
    [],
  );
});
