// The GitHub area's repository settings tab against a `korvane --serve` of this file's own whose
// GitHub address is the loopback stand-in: rules are saved with the request bodies GitHub expects,
// a rename moves the local remote of the repository (and only that one), and deletion waits for
// the repository's full name.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { callCore, eventually, makeGithubRepo, openRepoPageWithToken, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";
import { registerSettingsRoutes } from "./standins/github-settings.mjs";

const TOKEN = "ghp_e2eSettingsToken0123456789abcdefWXYZ";

const browser = useBrowser();
let github;
let korvane;

before(async () => {
  github = await startGithubStandIn({ tokens: [TOKEN] });
  registerSettingsRoutes(github);
  korvane = await startOwnServer("github-settings", { KORVANE_GITHUB_API_URL: github.base });
});

after(async () => {
  await korvane?.stop();
  await github?.close();
});

function githubRepo(name) {
  const repo = makeGithubRepo(name, github.state);
  repo.git("remote", "add", "tools", `git@github.com:${github.state.owner}/${github.state.repo}-tools.git`);
  return repo;
}

const ipcToken = (address) => new URL(address).hash.replace("#token=", "");
const post = (page, path, body) => callCore(page, path.replace(/^\/ipc\//, ""), body, ipcToken(korvane.pageAddress));

/** The repository's settings tab, opened with the token stored as the settings view stores it. */
async function openSettings(t, repo) {
  const opened = await openRepoPageWithToken(browser(), t, repo, TOKEN, korvane.pageAddress, { width: 1400, height: 1000 });
  const { page } = opened;
  await post(page, "/ipc/event:emit", { event: "menu:github-overview", payload: null });
  const settingsTab = page.getByRole("tablist", { name: "GitHub" }).getByRole("tab", { name: "Settings", exact: true });
  await settingsTab.click();
  await page.getByRole("region", { name: "General" }).waitFor();
  return opened;
}

const patches = (from) => github.requests.slice(from).filter((r) => r.method === "PATCH").map((r) => r.body);

test("repository settings view: change a protection rule", async (t) => {
  const repo = githubRepo("rules");
  github.state.repository.allow_squash_merge = false;
  const { page, problems } = await openSettings(t, repo);
  await saveScreenshot(page, "github-settings-general");

  const commits = page.getByRole("region", { name: "Commits" });
  const signoff = commits.getByRole("switch", { name: "Require contributors to sign off on web-based commits" });
  assert.equal(await signoff.getAttribute("aria-checked"), "false");
  let mark = github.requests.length;
  await signoff.click();
  await commits.getByRole("button", { name: "Save changes" }).click();
  await page.getByText("Commit settings saved.").waitFor();
  assert.deepEqual(patches(mark), [{ web_commit_signoff_required: true }]);
  await eventually(async () => (await signoff.getAttribute("aria-checked")) === "true", "the saved rule stays on after the reload");

  // A merge method switched on with its message choice: the flag first, GitHub refusing messages of a method that is off.
  const prs = page.getByRole("region", { name: "Pull Requests" });
  await prs.scrollIntoViewIfNeeded();
  mark = github.requests.length;
  await prs.getByRole("switch", { name: "Allow squash merging" }).click();
  await prs.locator("#message-squash").selectOption("pr_title");
  await prs.getByRole("switch", { name: "Allow auto-merge" }).click();
  await saveScreenshot(page, "settings-pull-requests");
  await prs.getByRole("button", { name: "Save changes" }).click();
  await page.getByText("Pull request settings saved.").waitFor();
  const sent = patches(mark);
  assert.deepEqual(sent, [
    { allow_squash_merge: true, allow_auto_merge: true },
    { squash_merge_commit_title: "PR_TITLE", squash_merge_commit_message: "BLANK" },
  ]);
  assert.equal(github.state.repository.squash_merge_commit_message, "BLANK");
  await commits.scrollIntoViewIfNeeded();
  await saveScreenshot(page, "settings-commits");
  assert.deepEqual(problems, []);
});

test("repository settings view: deleting asks for the repository's name first", async (t) => {
  const repo = githubRepo("delete");
  const { page, problems } = await openSettings(t, repo);
  const fullName = `${github.state.owner}/${github.state.repo}`;
  const danger = page.getByRole("region", { name: "Danger Zone" });
  await danger.scrollIntoViewIfNeeded();
  await saveScreenshot(page, "settings-danger-zone");

  await danger.getByRole("button", { name: "Delete repository" }).click();
  const dialog = page.getByRole("dialog", { name: "Delete repository" });
  await dialog.getByText(`This action cannot be undone. This will permanently delete the ${fullName} repository`).waitFor();
  const confirm = dialog.getByRole("button", { name: "Delete this repository" });
  const field = dialog.getByLabel(`Type ${fullName} to confirm`);
  assert.equal(await confirm.isDisabled(), true);
  await field.fill(github.state.repo);
  assert.equal(await confirm.isDisabled(), true, "the short name does not confirm");
  await field.fill(fullName.toUpperCase());
  assert.equal(await confirm.isDisabled(), true, "another letter case does not confirm");
  await saveScreenshot(page, "settings-delete-dialog");

  // Cancelling sends nothing and forgets what was typed.
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await danger.getByRole("button", { name: "Delete repository" }).click();
  assert.equal(await page.getByRole("dialog").getByLabel(`Type ${fullName} to confirm`).inputValue(), "");
  assert.equal(github.requests.filter((r) => r.method === "DELETE").length, 0);

  await page.getByRole("dialog").getByLabel(`Type ${fullName} to confirm`).fill(fullName);
  await page.getByRole("dialog").getByRole("button", { name: "Delete this repository" }).click();
  await page.getByText(`${fullName} has been permanently deleted.`).waitFor();
  const deletes = github.requests.filter((r) => r.method === "DELETE");
  assert.deepEqual(deletes.map((r) => r.path), [`/repos/${fullName}`]);
  github.state.deleted = false; // the next test works on the same repository
  assert.deepEqual(problems.filter((p) => !/404|Not Found/.test(p)), []);
});

test("repository settings view: rename the repository", async (t) => {
  const repo = githubRepo("rename");
  const { page, problems } = await openSettings(t, repo);
  const { owner, repo: oldName } = github.state;
  const general = page.getByRole("region", { name: "General" });
  await general.getByLabel("Repository name").fill("my repo");
  await general.getByText("Name may only contain alphanumeric characters, hyphens, underscores, and dots").waitFor();
  await general.getByLabel("Repository name").fill("greetings");
  await general.getByText("Name is available").waitFor();
  await general.getByText(`https://github.com/${owner}/greetings.git`).waitFor();
  await saveScreenshot(page, "settings-rename");

  const mark = github.requests.length;
  await general.getByRole("button", { name: "Save changes" }).click();
  await page.getByText('Renamed to "greetings". Remote URLs updated.').waitFor();
  assert.deepEqual(patches(mark), [{ name: "greetings" }]);
  assert.equal(repo.git("remote", "get-url", "origin").trim(), `https://github.com/${owner}/greetings.git`);
  assert.equal(repo.git("remote", "get-url", "tools").trim(), `git@github.com:${owner}/${oldName}-tools.git`, "another repository's remote stays");
  // The tab goes on reading the repository at its new address.
  await eventually(async () => (await general.getByLabel("Repository name").inputValue()) === "greetings", "the settings reload under the new name");
  assert.ok(github.requests.slice(mark).some((r) => r.method === "GET" && r.path === `/repos/${owner}/greetings` && r.status === 200));
  assert.deepEqual(problems, []);
});

test("repository settings view: transfer to one of my organisations moves the remote that points at the repository", async (t) => {
  const repo = githubRepo("transfer");
  const { page, problems } = await openSettings(t, repo);
  const { owner: oldOwner, repo: name } = github.state;
  const fullName = `${oldOwner}/${name}`;
  const danger = page.getByRole("region", { name: "Danger Zone" });
  await danger.scrollIntoViewIfNeeded();
  await danger.getByRole("button", { name: "Transfer" }).click();
  const dialog = page.getByRole("dialog", { name: `Transfer repository: ${fullName}` });
  const owners = dialog.getByRole("listbox", { name: "Owners" });
  await owners.getByRole("option", { name: "new-org" }).click();
  assert.equal(await owners.getByRole("option", { name: oldOwner }).count(), 0, "the current owner is not offered");
  const confirm = dialog.getByRole("button", { name: "I understand, transfer this repository" });
  assert.equal(await confirm.isDisabled(), true);
  await dialog.getByLabel(`Type ${fullName} to confirm`).fill(fullName);
  await saveScreenshot(page, "settings-transfer-dialog");
  await confirm.click();
  await page.getByText(`Transferred to new-org/${name}. 1 remote URL updated.`).waitFor();
  const sent = github.requests.filter((r) => r.method === "POST" && r.path.endsWith("/transfer"));
  assert.deepEqual(sent.map((r) => [r.path, r.body]), [[`/repos/${fullName}/transfer`, { new_owner: "new-org" }]]);
  assert.equal(repo.git("remote", "get-url", "origin").trim(), `https://github.com/new-org/${name}.git`);
  assert.equal(repo.git("remote", "get-url", "tools").trim(), `git@github.com:${oldOwner}/${name}-tools.git`);
  assert.deepEqual(problems, []);
});
