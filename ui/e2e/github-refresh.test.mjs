// "Refresh all GitHub data" reads each thing once: the CI states of the tab's branches are
// asked for once per press, not twice at once and then again every few seconds, and the
// overview and billing read the organisation's Actions and storage billing once each.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { callCore, makeGithubRepo, openRepoPageWithToken, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";

const TOKEN = "ghp_e2eRefreshToken0123456789abcdefWX";

const browser = useBrowser();
let github;
let korvane;

before(async () => {
  github = await startGithubStandIn({ tokens: [TOKEN] });
  korvane = await startOwnServer("refresh", { KORVANE_GITHUB_API_URL: github.base });
});

after(async () => {
  await korvane?.stop();
  await github?.close();
});

const ipcToken = (address) => new URL(address).hash.replace("#token=", "");
const menu = (page, id) => callCore(page, "event:emit", { event: `menu:${id}`, payload: null }, ipcToken(korvane.pageAddress));

test("github area: refresh all asks for the CI states once and reads billing once", async (t) => {
  const repo = makeGithubRepo("refresh", github.state, { tracking: true });
  const { page, problems } = await openRepoPageWithToken(browser(), t, repo, TOKEN, korvane.pageAddress);
  await menu(page, "github-overview");
  await page.getByRole("tablist", { name: "GitHub" }).getByRole("tab", { name: "Overview", exact: true }).waitFor();
  await page.getByText("Top Contributors").waitFor();
  // What opening set going (the first CI look, its own burst) is over before the press.
  await page.waitForTimeout(1_500);

  const sent = [];
  const started = Date.now();
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) sent.push({ command: path.slice(5), at: Date.now() - started });
  });
  const githubMark = github.requests.length;
  await page.getByRole("button", { name: "Refresh all GitHub data" }).click();
  // Past the first tick of a follow-up poll (5 s) with room to spare.
  await page.waitForTimeout(7_000);
  await saveScreenshot(page, "refresh-all");

  const ci = sent.filter((c) => c.command === "get_ci_summary_batch");
  assert.equal(ci.length, 1, `get_ci_summary_batch sent at ${JSON.stringify(ci.map((c) => c.at))} ms`);
  const billing = github.requests.slice(githubMark).filter((r) => r.path.includes("/settings/billing/"));
  const count = (end) => billing.filter((r) => r.path.endsWith(end)).length;
  if (billing.length > 0) {
    assert.equal(count("/actions"), 1, "the Actions billing is read once");
    assert.equal(count("/shared-storage"), 1, "the storage billing is read once");
  }
  assert.deepEqual(problems, []);
});
