// GitHub data that must not go stale, against the loopback GitHub stand-in: a release edited
// and then deleted at once leaves the list for good (an older answer does not put it back as
// Latest), and a repository GitHub answers 404 for no longer paints its cached overview.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { callCore, makeGithubRepo, openRepoPageWithToken, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";
import { registerReleaseRoutes } from "./standins/github-releases.mjs";

const TOKEN = "ghp_e2eStaleDataToken0123456789abcdefXY";

const browser = useBrowser();
let github;
let korvane;

before(async () => {
  github = await startGithubStandIn({ tokens: [TOKEN] });
  registerReleaseRoutes(github);
  korvane = await startOwnServer("ghstale", { KORVANE_GITHUB_API_URL: github.base });
});

after(async () => {
  await korvane?.stop();
  await github?.close();
});

const githubRepo = (name) => makeGithubRepo(name, github.state, { tracking: true });

async function openArea(t, repo, tab) {
  const opened = await openRepoPageWithToken(browser(), t, repo, TOKEN, korvane.pageAddress);
  const { page } = opened;
  const token = new URL(korvane.pageAddress).hash.replace("#token=", "");
  await callCore(page, "event:emit", { event: "menu:github-overview", payload: null }, token);
  const tabs = page.getByRole("tablist", { name: "GitHub" });
  await tabs.getByRole("tab", { name: tab, exact: true }).click();
  return opened;
}

test("a release edited and then deleted leaves the list at once and stays gone", async (t) => {
  const repo = githubRepo("gh-stale-release");
  const { page, problems } = await openArea(t, repo, "Releases");
  const existing = github.state.releases[0];
  const row = page.getByTestId(`release-row-${existing.id}`);
  await row.getByText("Latest").waitFor();

  // An edit puts the release among the recently changed ones, then it is deleted.
  await row.click();
  await page.getByRole("button", { name: "Edit release" }).click();
  await page.getByText("Edit Release").waitFor();
  await page.getByPlaceholder("Title").fill("Renamed before deleting");
  await page.getByRole("button", { name: "Publish Release" }).click();
  await page.getByText("Release published").first().waitFor();
  await page.getByTestId(`release-row-${existing.id}`).click();
  await page.getByRole("button", { name: "Delete release" }).click();
  await page.getByRole("dialog", { name: "Delete release?" }).getByRole("button", { name: "Delete", exact: true }).click();
  await page.getByText("Release deleted").first().waitFor();
  assert.equal(github.state.releases.some((r) => r.id === existing.id), false, "GitHub no longer has it");

  await page.getByTestId(`release-row-${existing.id}`).waitFor({ state: "detached" });
  // The list read after a save (2 s later) and the refresh must not bring it back.
  await page.waitForTimeout(3_000);
  assert.equal(await page.getByTestId(`release-row-${existing.id}`).count(), 0);
  assert.equal(await page.getByText("Latest", { exact: true }).count(), 0);
  await saveScreenshot(page, "gh-stale-release-deleted");
  assert.deepEqual(problems, []);
});

test("a repository GitHub answers 404 for drops its cached overview and says why", async (t) => {
  const repo = githubRepo("gh-stale-overview");
  const { page } = await openArea(t, repo, "Overview");
  const panel = page.getByLabel("Repository", { exact: true });
  await panel.getByText(`${github.state.owner}/${github.state.repo}`).waitFor();

  // Deleted on GitHub (or moved out of the token's reach): every read of it answers 404.
  const name = github.state.repo;
  github.state.repo = `${name}-gone`;
  try {
    await page.getByRole("button", { name: "Refresh all GitHub data" }).click();
    await page.getByText("Could not load the repository's details", { exact: false }).waitFor();
    assert.equal(await page.getByText(`${github.state.owner}/${name}`, { exact: true }).count(), 0);
    await saveScreenshot(page, "gh-stale-overview-404");
  } finally {
    github.state.repo = name;
  }
});
