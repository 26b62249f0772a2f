// The release wizard as a user reaches it: the toolbar button and Ctrl+E open it; a project
// whose version lives in VERSION and pyproject.toml is released to the end and git shows the
// new version in both files at the tag; a repository without develop is offered one; a build
// command from the repository's own settings file runs only once the user agrees, and what the
// commands leave in the work tree stops the release before it reaches the release commit; a
// bump that fails after making its release branch says it was rolled back, and it was.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { branchRow, eventually, git, makeSharedRepos, openRepoPage, saveScreenshot, toolbar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

const PYPROJECT = (version) => `[build-system]\nrequires = ["setuptools"]\n\n[project]\nname = "demo"\nversion = "${version}"  # kept in step with VERSION\n`;

/** A clone on a clean develop (and main) with the version in VERSION and pyproject.toml. */
function pythonRepos(name, extra = {}) {
  const { origin, mine } = makeSharedRepos(name, { VERSION: "0.4.0\n", "pyproject.toml": PYPROJECT("0.4.0"), "README.md": "demo\n", ...extra });
  mine.git("checkout", "-q", "-b", "develop");
  mine.commit("fix: handle empty input", { "src.txt": "fixed\n" });
  mine.git("push", "-q", "-u", "origin", "develop");
  return { origin, mine };
}

const releaseSheet = (page) => page.getByRole("complementary", { name: "Release" });
const button = (sheet, name) => sheet.getByRole("button", { name, exact: true });

async function loadPreview(page) {
  const sheet = releaseSheet(page);
  await button(sheet, "Load Preview").click();
  return sheet;
}

test("release wizard: the toolbar's Release button and Ctrl+E open and close it", async (t) => {
  const { mine } = pythonRepos("release-open");
  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "develop" });
  const releaseButton = toolbar(page).getByRole("button", { name: "Release", exact: true });
  assert.equal(await releaseButton.isEnabled(), true);

  await releaseButton.click();
  await button(releaseSheet(page), "Load Preview").waitFor();
  await saveScreenshot(page, "release-wizard-toolbar-open");
  await releaseButton.click();
  await releaseSheet(page).waitFor({ state: "hidden" });

  await page.keyboard.press("Control+E");
  await button(releaseSheet(page), "Load Preview").waitFor();
  await page.keyboard.press("Control+E");
  await releaseSheet(page).waitFor({ state: "hidden" });
  assert.deepEqual(problems, []);
});

test("release wizard: a project versioned in VERSION and pyproject.toml is released with both files at the new version", async (t) => {
  const { origin, mine } = pythonRepos("release-python");
  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "develop" });
  await toolbar(page).getByRole("button", { name: "Release", exact: true }).click();
  const sheet = await loadPreview(page);

  await sheet.getByText("from VERSION").or(sheet.getByText("from pyproject.toml")).waitFor();
  await sheet.getByText("clear", { exact: true }).waitFor();
  await button(sheet, "Start Release").and(page.locator(":enabled")).waitFor();
  await button(sheet, "Start Release").click();
  await button(sheet, "Skip to Version Bump").click();
  // The plan names the branches the finish uses: git-flow reads main here, not master.
  await sheet.getByText("Create branch release/0.4.1 from develop").waitFor();
  await sheet.getByText("VERSION", { exact: true }).waitFor();
  await sheet.getByText("pyproject.toml", { exact: true }).waitFor();
  await saveScreenshot(page, "release-wizard-python-bump");
  await button(sheet, "Bump Version").click();
  await button(sheet, "Continue to Changelog").click();
  await sheet.getByRole("textbox").waitFor();
  await button(sheet, "Write & Continue").and(page.locator(":enabled")).waitFor();
  await button(sheet, "Write & Continue").click();
  await sheet.getByText("Merge release/0.4.1 into main").waitFor();
  await sheet.getByText("Merge back into develop and clean up").waitFor();
  await button(sheet, "Execute Git Flow").click();
  await button(sheet, "Continue to Push").click();
  const willPush = sheet.locator("section").filter({ hasText: "Will push" });
  await willPush.getByText("main", { exact: true }).waitFor();
  assert.equal(await sheet.getByText("master", { exact: true }).count(), 0);
  await button(sheet, "Push").click();
  await sheet.getByText("Pushed to origin").waitFor();
  await button(sheet, "Continue to GitHub Release").click();
  await sheet.getByText("GitHub token not configured").waitFor();
  await sheet.getByText("Set a GitHub token in Settings › AI & Credentials", { exact: false }).waitFor();
  await saveScreenshot(page, "release-wizard-python-github");
  await button(sheet, "Continue").click();
  await sheet.getByText("Released v0.4.1").waitFor();

  // Read back from the origin: both files say the new version at the tag, nothing else moved.
  const at = (what) => git(origin, "show", what);
  assert.equal(at("v0.4.1:VERSION"), "0.4.1\n");
  assert.equal(at("v0.4.1:pyproject.toml"), PYPROJECT("0.4.1"));
  assert.equal(at("develop:VERSION"), "0.4.1\n");
  assert.equal(git(origin, "rev-parse", "v0.4.1^{commit}").trim(), git(origin, "rev-parse", "main").trim());
  assert.equal(mine.git("branch", "--show-current").trim(), "develop");
  assert.deepEqual(problems, []);
});

test("release wizard: without a develop branch it says so and creates one from main", async (t) => {
  const { mine } = makeSharedRepos("release-nodevelop", { VERSION: "1.0.0\n", "README.md": "demo\n" });
  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "main" });
  await toolbar(page).getByRole("button", { name: "Release", exact: true }).click();
  const sheet = await loadPreview(page);
  const missing = sheet.getByRole("status", { name: "No develop branch" });
  await missing.waitFor();
  await saveScreenshot(page, "release-wizard-no-develop");
  await missing.getByRole("button", { name: "Create develop from main" }).click();
  await branchRow(page, "develop").waitFor();
  await missing.waitFor({ state: "hidden" });
  assert.equal(mine.git("branch", "--show-current").trim(), "develop");
  assert.equal(mine.git("rev-parse", "develop").trim(), mine.git("rev-parse", "main").trim());
  await button(sheet, "Start Release").and(page.locator(":enabled")).waitFor();
  assert.deepEqual(problems, []);
});

test("release wizard: the repository's own build command runs only when the user agrees, and what it leaves changed stops the release", async (t) => {
  const settings = JSON.stringify({ buildCommand: ["touch built-marker"] }, null, 2) + "\n";
  const { mine } = pythonRepos("release-consent", { ".korvanerc": settings });
  const marker = join(mine.path, "built-marker");
  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "develop" });
  await toolbar(page).getByRole("button", { name: "Release", exact: true }).click();
  const sheet = await loadPreview(page);
  await button(sheet, "Start Release").and(page.locator(":enabled")).waitFor();
  await button(sheet, "Start Release").click();
  await button(sheet, "Run All").click();

  const ask = page.getByRole("dialog", { name: "Run this repository's commands?" });
  await ask.getByText("touch built-marker").waitFor();
  await ask.getByText(".korvanerc").waitFor();
  await saveScreenshot(page, "release-wizard-consent");
  await ask.getByRole("button", { name: "Don't Run" }).click();
  await button(sheet, "Proceed Anyway").waitFor();
  assert.equal(existsSync(marker), false, "a refused command does not run");

  // Asked again on retry; agreed, it runs, and the file it made is what the tree check finds.
  await sheet.getByRole("button", { name: "retry" }).click();
  await ask.getByRole("button", { name: "Run", exact: true }).click();
  await sheet.getByText("Changed by the commands").waitFor();
  await sheet.getByText("built-marker", { exact: true }).waitFor();
  assert.equal(existsSync(marker), true);
  await button(sheet, "Check Again").waitFor();
  await saveScreenshot(page, "release-wizard-changed-by-commands");

  // The answer is remembered: with the marker gone, checking again passes without a question.
  mine.git("clean", "-fq", "--", "built-marker");
  await button(sheet, "Check Again").click();
  await button(sheet, "Continue to Version Bump").waitFor();
  assert.equal(await ask.count(), 0);
  assert.deepEqual(problems, []);
});

test("release wizard: a finish stopped in its merge into main is offered on start, finished once its conflict is resolved", async (t) => {
  const { mine } = pythonRepos("release-unfinished");
  // The finish as it stood when the program ended: the release commit made, its merge into
  // main stopped on a conflict with a fix made on main meanwhile.
  mine.git("checkout", "-q", "-b", "release/0.4.1");
  mine.commit("release: v0.4.1", { VERSION: "0.4.1\n", "pyproject.toml": PYPROJECT("0.4.1") });
  mine.git("checkout", "-q", "main");
  mine.commit("fix on main", { VERSION: "0.4.0-fixed\n" });
  const stopped = spawnSync("git", ["merge", "--no-ff", "-m", "Merge release/0.4.1 into main", "release/0.4.1"], { cwd: mine.path });
  assert.notEqual(stopped.status, 0, "the merge stops on the conflict");

  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "main" });
  await toolbar(page).getByRole("button", { name: "Release", exact: true }).click();
  const sheet = await loadPreview(page);
  const offer = sheet.getByRole("region", { name: "Unfinished release" });
  await offer.getByText("Unfinished release v0.4.1").waitFor();
  await offer.getByText("with conflicts in 1 file").waitFor();
  await offer.getByText("Cannot finish now: Resolve the conflicts of the merge into main first (VERSION)").waitFor();
  assert.equal(await button(offer, "Finish Release").isEnabled(), false);
  assert.equal(await button(offer, "Roll Back").isEnabled(), true);
  assert.equal(await button(sheet, "Start Release").isEnabled(), false);
  await saveScreenshot(page, "release-wizard-unfinished-conflict");

  // Resolved outside; the wizard reads it again with the next preview.
  mine.write("VERSION", "0.4.1\n");
  mine.git("add", "VERSION");
  await offer.getByText("its conflicts resolved but not committed").waitFor({ timeout: 20_000 });
  await button(offer, "Finish Release").and(page.locator(":enabled")).waitFor();
  await saveScreenshot(page, "release-wizard-unfinished-resolved");
  await button(offer, "Finish Release").click();
  // The finish ends on develop, and a change of branch may start the wizard over before its
  // "finished" line is read: git says whether it finished, the page that nothing is offered.
  await eventually(
    () => mine.git("branch", "--list", "release/0.4.1").trim() === "" &&
      mine.git("branch", "--show-current").trim() === "develop",
    "the interrupted release finished",
    45_000,
  );
  await offer.waitFor({ state: "hidden" });
  await saveScreenshot(page, "release-wizard-unfinished-finished");

  assert.equal(mine.git("log", "-1", "--format=%s", "main").trim(), "Merge release/0.4.1 into main");
  assert.equal(mine.git("rev-parse", "v0.4.1^{commit}").trim(), mine.git("rev-parse", "main").trim());
  assert.equal(mine.git("log", "-1", "--format=%s", "develop").trim(), "Merge release/0.4.1 into develop");
  assert.equal(mine.git("branch", "--list", "release/0.4.1").trim(), "");
  assert.equal(mine.git("branch", "--show-current").trim(), "develop");
  assert.deepEqual(problems, []);
});

test("release wizard: a bump that fails after making the release branch says it was rolled back, and git shows it was", async (t) => {
  const { mine } = makeSharedRepos("release-rollback", { "README.md": "demo\n" });
  // composer.json leads to a file whose name is too long for the temporary file written beside
  // it: it reads, so the bump plans to write it, and the write fails after the branch is made
  // and package.json was written.
  const longName = `meta/${"x".repeat(240)}.json`;
  mine.write("package.json", '{\n  "name": "demo",\n  "version": "1.2.3"\n}\n');
  mine.write(longName, '{"version": "1.2.3"}\n');
  symlinkSync(longName, join(mine.path, "composer.json"));
  mine.commit("project");
  mine.git("push", "-q", "origin", "main");
  mine.git("checkout", "-q", "-b", "develop");
  mine.git("push", "-q", "-u", "origin", "develop");
  const before = mine.git("for-each-ref", "--format=%(refname) %(objectname)");
  const head = mine.git("rev-parse", "HEAD").trim();

  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "develop" });
  await toolbar(page).getByRole("button", { name: "Release", exact: true }).click();
  const sheet = await loadPreview(page);
  await button(sheet, "Start Release").and(page.locator(":enabled")).waitFor();
  await button(sheet, "Start Release").click();
  await button(sheet, "Skip to Version Bump").click();
  await sheet.getByText("Create branch release/1.2.4 from develop").waitFor();
  await button(sheet, "Bump Version").click();
  const failure = sheet.getByRole("alert");
  await failure.waitFor();
  await saveScreenshot(page, "release-wizard-bump-rolled-back");
  const [cause, rolledBack, ...rest] = (await failure.innerText()).split("\n");
  assert.match(cause, /^Failed to write \/.*\/composer\.json: /);
  assert.equal(
    rolledBack,
    "The bump was rolled back: the branch release/1.2.4 was removed, develop is checked out again, and the files it had changed are as they were.",
  );
  assert.deepEqual(rest, []);

  assert.equal(mine.git("branch", "--show-current").trim(), "develop");
  assert.equal(mine.git("rev-parse", "HEAD").trim(), head);
  assert.equal(mine.git("branch", "--list", "release/*").trim(), "");
  assert.equal(mine.git("for-each-ref", "--format=%(refname) %(objectname)"), before);
  assert.equal(mine.git("status", "--porcelain", "--untracked-files=all"), "");
  assert.equal(mine.read("package.json"), '{\n  "name": "demo",\n  "version": "1.2.3"\n}\n');
  assert.deepEqual(problems, []);
});
