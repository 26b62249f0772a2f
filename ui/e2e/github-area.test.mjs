// The GitHub area against a `korvane --serve` of this file's own whose GitHub address is the
// loopback stand-in: without a token the area says how to set one and GitHub is asked nothing;
// with a token the overview and billing show the stand-in's repository; a token GitHub refuses
// (expired) is reported and leaves every tab usable.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { callCore, eventually, makeGithubRepo, openRepoPage, openRepoPageWithToken, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";

const GOOD_TOKEN = "ghp_e2eAreaToken0123456789abcdefWXYZ";
const EXPIRED_TOKEN = "ghp_e2eExpiredToken0123456789abcdef";

const browser = useBrowser();
let github;
let korvane;
let expired;

before(async () => {
  github = await startGithubStandIn({ tokens: [GOOD_TOKEN] });
  korvane = await startOwnServer("area", { KORVANE_GITHUB_API_URL: github.base });
  expired = await startOwnServer("expired", { KORVANE_GITHUB_API_URL: github.base });
});

after(async () => {
  await korvane?.stop();
  await expired?.stop();
  await github?.close();
});

const githubRepo = (name) => makeGithubRepo(name, github.state);

const ipcToken = (address) => new URL(address).hash.replace("#token=", "");

/** Calls the core of `address` from the page (which must show that server). */
const post = (page, address, path, body) => callCore(page, path.replace(/^\/ipc\//, ""), body, ipcToken(address));

/** What the native menu sends for the item `id`, through this file's own server. */
const menu = (page, address, id) => post(page, address, "/ipc/event:emit", { event: `menu:${id}`, payload: null });

const openWithToken = (t, address, repo, token) => openRepoPageWithToken(browser(), t, repo, token, address);

const area = (page) => page.getByRole("tablist", { name: "GitHub" });
const tab = (page, name) => area(page).getByRole("tab", { name, exact: true });

test("github area: without a token it says how to set one and asks GitHub nothing", async (t) => {
  const repo = githubRepo("notoken");
  const before = github.requests.length;
  const { page, problems } = await openRepoPage(browser(), t, repo, { address: korvane.pageAddress });
  await menu(page, korvane.pageAddress, "github-area");
  await page.getByText("GitHub Integration").waitFor();
  await page.getByText(/A GitHub access token is required to view CI status, pull requests, and workflow runs\./).waitFor();
  await saveScreenshot(page, "area-token-gate");
  // Give a stray fetch time to go out before counting.
  await page.waitForTimeout(500);
  assert.deepEqual(github.requests.slice(before), []);
  assert.deepEqual(problems, []);
});

test("github area: with a token the overview shows the repository, its activity and billing", async (t) => {
  const repo = githubRepo("overview");
  const { page, problems } = await openWithToken(t, korvane.pageAddress, repo, GOOD_TOKEN);
  await menu(page, korvane.pageAddress, "github-overview");
  await tab(page, "Overview").and(page.locator('[aria-selected="true"]')).waitFor();
  await page.getByRole("button", { name: `${github.state.owner}/${github.state.repo}` }).waitFor();
  await page.getByText("pushed 2 commits to main").waitFor();
  await page.getByText("Languages").waitFor();
  await page.getByText("Top Contributors").waitFor();
  await saveScreenshot(page, "area-overview");

  const seen = github.requests.filter((r) => r.path.startsWith(`/repos/${github.state.owner}/${github.state.repo}`));
  assert.ok(seen.some((r) => r.path.endsWith("/events")), "the events are asked for");
  assert.ok(seen.every((r) => r.authorization === `Bearer ${GOOD_TOKEN}`), "every request carries the token");

  // The activity feed's pull-request link opens the Pull Requests tab.
  await page.getByRole("button", { name: "#1347" }).first().click();
  await tab(page, "Pull Requests").and(page.locator('[aria-selected="true"]')).waitFor();

  await tab(page, "Billing").click();
  await page.getByText("Consumed usage").waitFor();
  await page.getByText("Metered Usage").waitFor();
  await saveScreenshot(page, "area-billing");

  // Other views move the open area: a notification to a tab, the sidebar's "Create Pull Request...".
  await post(page, korvane.pageAddress, "/ipc/event:emit", { event: "navigate-github", payload: { tab: "actions" } });
  await tab(page, "Actions").and(page.locator('[aria-selected="true"]')).waitFor();
  await post(page, korvane.pageAddress, "/ipc/event:emit", { event: "open-pr-view", payload: { create: true } });
  await tab(page, "Pull Requests").and(page.locator('[aria-selected="true"]')).waitFor();

  // A second visit paints from the caches at once and asks at most once per list again.
  await menu(page, korvane.pageAddress, "github-area");
  await page.getByRole("tablist", { name: "GitHub" }).waitFor({ state: "detached" });
  const mark = github.requests.length;
  await menu(page, korvane.pageAddress, "github-overview");
  await page.getByText("pushed 2 commits to main").waitFor({ timeout: 1_000 });
  await page.waitForTimeout(1_000);
  const again = github.requests.slice(mark).filter((r) => r.path.endsWith("/events"));
  assert.ok(again.length <= 1, `events asked ${again.length} times on the second visit`);
  assert.deepEqual(problems, []);
});

test("github area: an expired token is reported and no view breaks", async (t) => {
  const repo = githubRepo("expired");
  const { page, problems } = await openWithToken(t, expired.pageAddress, repo, EXPIRED_TOKEN);
  await menu(page, expired.pageAddress, "github-overview");
  await page.getByText(/Could not load recent activity: .*401/).waitFor();
  await page.getByText(/Could not load the repository's details: .*401/).waitFor();
  await saveScreenshot(page, "area-expired");
  await eventually(() => github.requests.some((r) => r.authorization === `Bearer ${EXPIRED_TOKEN}` && r.status === 401), "GitHub refused the token");
  for (const name of ["Pull Requests", "Actions", "Releases", "Billing", "Overview"]) {
    await tab(page, name).click();
    await tab(page, name).and(page.locator('[aria-selected="true"]')).waitFor();
  }
  assert.equal(await page.getByText("Something went wrong").count(), 0);
  assert.deepEqual(problems.filter((p) => !/401|Unauthorized/.test(p)), []);
});
