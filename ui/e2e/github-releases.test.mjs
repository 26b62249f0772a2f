// The GitHub area's releases tab against a `korvane --serve` of this file's own whose GitHub
// address is the loopback stand-in: a release is drafted with a new tag, an asset goes up (its
// progress shown while the stand-in holds the upload), an edit that empties the notes clears
// them on GitHub, and the asset is deleted after the view asked.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { callCore, eventually, makeGithubRepo, openRepoPageWithToken, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";
import { registerReleaseRoutes } from "./standins/github-releases.mjs";

const TOKEN = "ghp_e2eReleasesToken0123456789abcdefWX";

const browser = useBrowser();
let github;
let releases;
let korvane;

before(async () => {
  github = await startGithubStandIn({ tokens: [TOKEN] });
  releases = registerReleaseRoutes(github);
  korvane = await startOwnServer("releases", { KORVANE_GITHUB_API_URL: github.base });
});

after(async () => {
  await korvane?.stop();
  await github?.close();
});

const ipcToken = (address) => new URL(address).hash.replace("#token=", "");
const post = (page, path, body) => callCore(page, path.replace(/^\/ipc\//, ""), body, ipcToken(korvane.pageAddress));

/** A repository whose origin is the stand-in's, with a tag and a main that exists on the remote. */
function githubRepo(name) {
  const repo = makeGithubRepo(name, github.state, { tracking: true });
  repo.git("tag", "v1.0.0");
  return repo;
}

async function openReleases(t, repo) {
  const opened = await openRepoPageWithToken(browser(), t, repo, TOKEN, korvane.pageAddress);
  const { page } = opened;
  await post(page, "/ipc/event:emit", { event: "menu:github-overview", payload: null });
  const tabs = page.getByRole("tablist", { name: "GitHub" });
  await tabs.getByRole("tab", { name: "Releases", exact: true }).click();
  await page.getByRole("button", { name: "Draft a new release" }).waitFor();
  return opened;
}

const since = (mark, method, pathEnd) => github.requests.slice(mark).filter((r) => r.method === method && r.path.endsWith(pathEnd));

test("releases view: create a release with an uploaded asset, edit it to clear its notes, delete the asset", async (t) => {
  const repo = githubRepo("releases");
  const { page, problems } = await openReleases(t, repo);
  const existing = github.state.releases[0];
  await page.getByTestId(`release-row-${existing.id}`).waitFor();
  await page.getByRole("button", { name: /^1 All$/ }).waitFor();
  await saveScreenshot(page, "releases-list");

  // A new draft on a tag that does not exist yet.
  let mark = github.requests.length;
  await page.getByRole("button", { name: "Draft a new release" }).click();
  await page.getByText("New Release").waitFor();
  await page.getByRole("button", { name: "Target: main" }).waitFor();
  await page.getByRole("button", { name: "Select tag" }).click();
  await page.getByRole("button", { name: "v1.0.0" }).waitFor();
  await page.getByPlaceholder("Search or create a new tag").fill("v2.0.0");
  await page.getByRole("button", { name: "Create new tag: v2.0.0" }).click();
  await page.getByText("Choose an existing tag, or create a new tag on publish.").waitFor();
  await page.getByPlaceholder("Title").fill("Spring release");
  await page.getByPlaceholder("Describe this release...").fill("Faster start-up.\n\n- Fixes #1347");
  await saveScreenshot(page, "releases-create");
  await page.getByRole("button", { name: "Save Draft" }).click();
  await page.getByText("Draft created").waitFor();
  const [created] = since(mark, "POST", "/releases");
  assert.deepEqual(created.body, { tag_name: "v2.0.0", draft: true, prerelease: false, name: "Spring release", body: "Faster start-up.\n\n- Fixes #1347", target_commitish: "main" });
  const release = github.state.releases.find((r) => r.tag_name === "v2.0.0");
  const row = page.getByTestId(`release-row-${release.id}`);
  await row.getByText("Draft", { exact: true }).waitFor();

  // An asset, uploaded through the page's own path prompt (browser mode has no file picker).
  await row.click();
  await page.getByText("No assets attached").waitFor();
  const file = join(repo.path, "..", `spring-${Date.now()}.tar.gz`);
  writeFileSync(file, "not really a tarball\n");
  releases.holdUploads();
  mark = github.requests.length;
  await page.getByRole("button", { name: "Upload", exact: true }).click();
  const prompt = page.getByRole("dialog", { name: "Select files to upload" });
  await prompt.getByLabel("File paths").fill(file);
  await prompt.getByRole("button", { name: "Upload", exact: true }).click();
  const progress = page.getByRole("status", { name: "Upload progress" });
  await progress.getByText(/^Uploading 1 of 1: spring-\d+\.tar\.gz$/).waitFor();
  await eventually(() => releases.uploads.length === 1, "the upload reached the stand-in");
  await saveScreenshot(page, "releases-uploading");
  releases.finishUploads();
  await progress.getByText("1 asset uploaded").waitFor();
  await page.getByText("Assets (1)").waitFor();
  const name = file.split("/").pop();
  const [upload] = since(mark, "POST", `/releases/${release.id}/assets`);
  assert.equal(upload.query, `?name=${name}`);
  assert.equal(upload.authorization, `Bearer ${TOKEN}`);
  assert.deepEqual(releases.uploads[0], { releaseId: release.id, name, contentType: "application/gzip", length: 21, body: "not really a tarball\n" });
  await page.getByRole("button", { name, exact: true }).waitFor();
  await saveScreenshot(page, "releases-assets");

  // Emptying the notes clears them on GitHub, not merely on screen.
  mark = github.requests.length;
  await page.getByRole("button", { name: "Edit release" }).click();
  await page.getByText("Edit Release").waitFor();
  const notes = page.getByPlaceholder("Describe this release...");
  assert.equal(await notes.inputValue(), "Faster start-up.\n\n- Fixes #1347");
  await notes.fill("");
  await saveScreenshot(page, "releases-edit");
  await page.getByRole("button", { name: "Save Draft" }).click();
  await page.getByText("Draft saved").waitFor();
  const [patch] = since(mark, "PATCH", `/releases/${release.id}`);
  assert.deepEqual(patch.body, { tag_name: "v2.0.0", name: "Spring release", body: "", draft: true, prerelease: false });
  assert.equal(release.body, "");

  await page.getByTestId(`release-row-${release.id}`).click();
  await page.getByText("No release notes").waitFor();

  // Deleting the asset asks first and names it.
  mark = github.requests.length;
  const asset = page.getByTestId(`asset-row-${release.assets[0].id}`);
  await asset.hover();
  await asset.getByRole("button", { name: `Delete ${name}` }).click();
  const confirm = page.getByRole("dialog", { name: "Delete asset?" });
  await confirm.getByText(`This will permanently delete ${name} from the release Spring release.`, { exact: false }).waitFor();
  assert.deepEqual(since(mark, "DELETE", "").length, 0, "nothing is deleted before the answer");
  // Lets the dialog finish fading in before the picture.
  await page.waitForTimeout(300);
  await saveScreenshot(page, "releases-delete-asset");
  await confirm.getByRole("button", { name: "Delete", exact: true }).click();
  await page.getByText("No assets attached").waitFor();
  await page.getByText(`Deleted ${name}`).waitFor();
  assert.equal(since(mark, "DELETE", "").length, 1);
  assert.deepEqual(release.assets, []);
  assert.deepEqual(problems, []);
});

test("releases view: a list GitHub refuses (401) says why, with Retry, instead of showing no releases", async (t) => {
  let refusing = true;
  github.route("GET", "/repos/:owner/:repo/releases", ({ state }) =>
    refusing ? [401, { message: "Bad credentials", documentation_url: "https://docs.github.com/rest", status: "401" }] : [200, state.releases],
  );
  const repo = githubRepo("releases-refused");
  const { page } = await openReleases(t, repo);
  const failure = page.getByRole("alert").filter({ hasText: "Bad credentials" });
  await failure.waitFor();
  assert.match(await failure.textContent(), /401/);
  assert.equal(await page.getByText("No releases yet").count(), 0);
  await saveScreenshot(page, "releases-refused");

  refusing = false;
  await failure.getByRole("button", { name: "Retry" }).click();
  await page.getByTestId(`release-row-${github.state.releases[0].id}`).waitFor();
  assert.equal(await page.getByRole("alert").filter({ hasText: "Bad credentials" }).count(), 0);
});

