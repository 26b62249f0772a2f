// The release wizard over real repositories with a bare origin: a release runs from the version
// to the push (version bumped in the files, changelog, tag, all on the origin, read back with
// git), and a git-flow finish that stops on a conflict is rolled back to where it started.

import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { emitEvent, git, makeSharedRepos, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";
import { addReleaseRoutes } from "./standins/github-release.mjs";

const browser = useBrowser();

const manifest = (version) => `{\n  "name": "demo",\n  "version": "${version}"\n}\n`;

/** A clone on a clean develop, ahead of main by one feature, with git-flow naming main. */
function releaseRepos(name) {
  const { origin, mine } = makeSharedRepos(name, { "package.json": manifest("1.2.0"), "README.md": "demo\n" });
  mine.git("config", "gitflow.branch.master", "main");
  mine.git("config", "gitflow.branch.develop", "develop");
  mine.git("checkout", "-q", "-b", "develop");
  mine.commit("feat: add the widget", { "widget.txt": "widget\n" });
  mine.git("push", "-q", "-u", "origin", "develop");
  return { origin, mine };
}

async function openWizard(t, mine, own) {
  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "develop", address: own?.pageAddress });
  await emitEvent(page, "menu:release", null, ...(own ? [own.token] : []));
  const sheet = page.getByRole("complementary", { name: "Release" });
  await sheet.getByRole("button", { name: "Load Preview" }).waitFor();
  return { page, problems, sheet };
}

const button = (sheet, name) => sheet.getByRole("button", { name, exact: true });

async function startAndBump(sheet, page, shots) {
  const start = button(sheet, "Start Release");
  await sheet.getByText("clear", { exact: true }).waitFor();
  await start.and(page.locator(":enabled")).waitFor();
  if (shots) await saveScreenshot(page, "release-1-version");
  await start.click();
  await button(sheet, "Skip to Version Bump").waitFor();
  if (shots) await saveScreenshot(page, "release-2-preflight");
  await button(sheet, "Skip to Version Bump").click();
  await sheet.getByText("Create branch release/1.2.1 from develop").waitFor();
  await sheet.getByText("package.json", { exact: true }).waitFor();
  if (shots) await saveScreenshot(page, "release-3-bump");
  await button(sheet, "Bump Version").click();
  await button(sheet, "Continue to Changelog").click();
  // Without an AI key the notes are the commit list since the last tag (none yet: all of them).
  await sheet.getByText("2 commits · Raw commits").waitFor();
  await sheet.getByRole("textbox").waitFor();
  assert.match(await sheet.getByRole("textbox").inputValue(), /- feat: add the widget \([0-9a-f]+\)/);
  await button(sheet, "Write & Continue").and(page.locator(":enabled")).waitFor();
  if (shots) await saveScreenshot(page, "release-4-changelog");
  await button(sheet, "Write & Continue").click();
  await button(sheet, "Execute Git Flow").waitFor();
  if (shots) await saveScreenshot(page, "release-5-gitflow");
}

test("release view: a release from develop reaches the bare origin with its version, changelog and tag", async (t) => {
  const { origin, mine } = releaseRepos("release-e2e");
  const { page, problems, sheet } = await openWizard(t, mine);
  await saveScreenshot(page, "release-0-intro");
  await button(sheet, "Load Preview").click();
  await startAndBump(sheet, page, true);

  await button(sheet, "Execute Git Flow").click();
  await sheet.getByText("Git flow complete").waitFor();
  await saveScreenshot(page, "release-6-gitflow-done");
  await button(sheet, "Continue to Push").click();
  await button(sheet, "Push").click();
  await sheet.getByText("Pushed to origin").waitFor();
  await saveScreenshot(page, "release-7-push");
  await button(sheet, "Continue to GitHub Release").click();
  await sheet.getByText("GitHub token not configured").waitFor();
  await saveScreenshot(page, "release-8-github");
  await button(sheet, "Continue").click();
  await sheet.getByText("Released v1.2.1").waitFor();
  await sheet.getByText("GitHub release skipped").waitFor();
  await saveScreenshot(page, "release-9-done");

  // Read back from the origin: the tag on main's merge, the new version and its notes.
  const show = (what) => git(origin, "show", what);
  assert.equal(git(origin, "rev-parse", "v1.2.1^{commit}").trim(), git(origin, "rev-parse", "main").trim());
  assert.equal(JSON.parse(show("main:package.json")).version, "1.2.1");
  assert.equal(JSON.parse(show("develop:package.json")).version, "1.2.1");
  const changelog = show("main:CHANGELOG.md");
  assert.match(changelog, /## \[1\.2\.1\] - \d{4}-\d{2}-\d{2}/);
  assert.match(changelog, /add the widget/);
  assert.equal(git(origin, "log", "-1", "--format=%s", "main").trim(), "Merge release/1.2.1 into main");
  assert.equal(git(origin, "branch", "--list", "release/*").trim(), "");
  assert.equal(mine.git("branch", "--show-current").trim(), "develop");

  await sheet.locator("footer").getByRole("button", { name: "Close" }).click();
  await sheet.getByText("v1.2.1", { exact: true }).waitFor();
  assert.deepEqual(problems, []);
});

test("release view: rollback after a git flow finish that stopped on a conflict undoes the merge and the tag", async (t) => {
  const { origin, mine } = releaseRepos("release-rollback");
  const mainBefore = mine.git("rev-parse", "main").trim();
  const { page, sheet } = await openWizard(t, mine);
  await button(sheet, "Load Preview").click();
  await startAndBump(sheet, page, false);

  // develop moves on in the manifest meanwhile: merging the release back will conflict.
  const side = join(mkdtempSync(join(tmpdir(), "release-side-")), "wt");
  try {
    mine.git("worktree", "add", "-q", side, "develop");
    writeFileSync(join(side, "package.json"), manifest("1.2.0").replace('"demo"', '"demo-renamed"'));
    git(side, "commit", "-q", "-am", "chore: rename the package");
  } finally {
    mine.git("worktree", "remove", "--force", side);
    rmSync(dirname(side), { recursive: true, force: true });
  }
  const developBefore = mine.git("rev-parse", "develop").trim();

  await button(sheet, "Execute Git Flow").click();
  await sheet.getByText("Git flow failed").first().waitFor();
  await button(sheet, "Rollback & Cancel").waitFor();
  assert.ok(existsSync(join(mine.path, ".git", "MERGE_HEAD")), "the finish stops inside the merge");
  assert.equal(mine.git("tag", "--list", "v1.2.1").trim(), "v1.2.1");
  await saveScreenshot(page, "release-5-gitflow-failed");

  await button(sheet, "Rollback & Cancel").click();
  await button(sheet, "Start Release").waitFor();
  assert.equal(existsSync(join(mine.path, ".git", "MERGE_HEAD")), false);
  assert.equal(mine.git("tag", "--list", "v1.2.1").trim(), "");
  assert.equal(mine.git("rev-parse", "main").trim(), mainBefore);
  assert.equal(mine.git("rev-parse", "develop").trim(), developBefore);
  assert.equal(mine.git("branch", "--list", "release/*").trim(), "");
  assert.equal(mine.git("branch", "--show-current").trim(), "develop");
  assert.equal(mine.git("status", "--porcelain").trim(), "");
  assert.equal(JSON.parse(mine.read("package.json")).name, "demo-renamed");
  // Nothing of it reached the origin.
  assert.equal(git(origin, "tag", "--list").trim(), "");
  await saveScreenshot(page, "release-rolled-back");
});

test("release view: a release published on the GitHub stand-in with the edited notes", async (t) => {
  const TOKEN = "ghp_release0123456789abcdefghijklmnopqrs";
  const github = addReleaseRoutes(await startGithubStandIn({ tokens: [TOKEN], owner: "octo-org", repo: "hello-world" }));
  t.after(() => github.close());
  const own = await startOwnServer("release", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: TOKEN });
  t.after(() => own.stop());
  const before = github.state.releases.length;

  const { origin, mine } = releaseRepos("release-gh");
  // GitHub names the repository; the pushes go to the bare origin, and nothing reaches github.com.
  mine.git("remote", "set-url", "origin", "https://github.com/octo-org/hello-world.git");
  mine.git("remote", "set-url", "--push", "origin", origin);
  mine.git("config", "protocol.https.allow", "never");
  const { page, sheet } = await openWizard(t, mine, own);
  await button(sheet, "Load Preview").click();
  await startAndBump(sheet, page, false);
  await button(sheet, "Execute Git Flow").click();
  await button(sheet, "Continue to Push").click();
  await button(sheet, "Push").click();
  await button(sheet, "Continue to GitHub Release").click();
  await sheet.getByText("Create release for tag v1.2.1").waitFor();
  await saveScreenshot(page, "release-8-github-ready");
  await button(sheet, "Create Release").click();
  await sheet.getByText("Released v1.2.1").waitFor();
  await sheet.getByRole("link", { name: "GitHub release created" }).waitFor();
  await saveScreenshot(page, "release-9-done-github");

  assert.equal(github.state.releases.length, before + 1);
  const created = github.requests.filter((r) => r.method === "POST" && r.path === "/repos/octo-org/hello-world/releases");
  assert.equal(created.length, 1);
  assert.equal(created[0].body.tag_name, "v1.2.1");
  assert.match(created[0].body.body, /feat: add the widget/);
  assert.equal(git(origin, "rev-parse", "v1.2.1^{commit}").trim(), git(origin, "rev-parse", "main").trim());
});
