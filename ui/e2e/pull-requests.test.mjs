// The GitHub area's pull requests against a loopback GitHub: the list with each one's CI, a pull
// request opened from a local branch (pushed to the bare origin first) and a merge. The
// repository's fetch address names GitHub, so the core asks the stand-in about it; its push
// address is the bare origin, so the automatic push lands where the test can read it.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, eventually, git, makeSharedRepos, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { standInPr, startPrStandIn } from "./standins/github-prs.mjs";

const browser = useBrowser();
let github;
let own;

before(async () => {
  github = await startPrStandIn({
    owner: "octo",
    name: "demo",
    prs: [
      standInPr(11, { title: "Add search to the log", ci: "SUCCESS", labels: [{ name: "enhancement", color: "a2eeef" }], comments: 3 }),
      standInPr(12, { title: "Fix crash on empty repository", ci: "FAILURE", author: "hubot", reviewDecision: "CHANGES_REQUESTED" }),
      standInPr(13, { title: "Sketch the settings page", draft: true, ci: "PENDING" }),
      standInPr(9, { title: "Old clean-up", state: "merged", mergedAt: "2026-02-20T09:00:00Z", closedAt: "2026-02-20T09:00:00Z" }),
    ],
  });
  own = await startOwnServer("prs", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: "ghp_e2e_pull_requests" });
});

after(async () => {
  await own?.stop();
  await github?.close();
});

const emitOwn = (page, event, payload) => emitEvent(page, event, payload, own.token);

/** A clone whose fetch address is the stand-in's repository and whose pushes go to the bare origin. */
function githubRepo(name) {
  const { origin, mine } = makeSharedRepos(name, { "README.md": "demo\n" });
  mine.git("remote", "set-url", "origin", "https://github.com/octo/demo.git");
  mine.git("remote", "set-url", "--push", "origin", origin);
  return { origin, mine };
}

const prList = (page) => page.getByRole("heading", { name: "Pull Requests" });

test("github prs: the list shows each pull request with its CI, and the closed ones on demand", async (t) => {
  const { mine } = githubRepo("prs-list");
  const { page } = await openRepoPage(browser(), t, mine, { address: own.pageAddress });
  await emitOwn(page, "navigate-github", { tab: "prs" });
  await prList(page).waitFor();
  const row = (n) => page.getByTestId(`pr-row-${n}`);
  await row(11).waitFor();
  await page.getByText("3 Open").waitFor();
  await row(11).getByLabel("Checks passing").waitFor();
  await row(12).getByLabel("Checks failing").waitFor();
  // A draft is drawn neutral, but its running checks still show.
  assert.equal(await row(13).getByLabel("Checks in progress").count(), 1);
  await row(13).getByText("draft", { exact: true }).waitFor();
  await row(12).getByLabel("Changes requested").waitFor();
  await saveScreenshot(page, "prs-list");

  // Two authors: the author filter narrows the list.
  await page.getByRole("button", { name: "Author", exact: true }).click();
  await page.getByRole("menu", { name: "Filter by author" }).getByRole("menuitem", { name: "hubot" }).click();
  await page.getByText("author:hubot").waitFor();
  assert.equal(await page.locator('[data-testid^="pr-row-"]').count(), 1);
  await page.getByRole("button", { name: "Clear all" }).click();

  await page.getByRole("button", { name: "1 Closed" }).click();
  await row(9).getByText(/#9 · merged .* by octocat/).waitFor();
  await saveScreenshot(page, "prs-list-closed");

  const graphql = github.state.requests.filter((r) => r.path === "/graphql" && String(r.body?.query).includes("pullRequests("));
  assert.ok(graphql.some((r) => r.body.query.includes("states: [OPEN]")), "the open list was asked for");
  assert.ok(graphql.some((r) => r.body.query.includes("states: [CLOSED, MERGED]")), "the closed list was asked for");
});

test("github prs: a pull request from a local branch pushes the branch first and opens it", async (t) => {
  const { origin, mine } = githubRepo("prs-create");
  mine.git("checkout", "-q", "-b", "feature/widget");
  mine.commit("Add the widget", { "widget.txt": "widget\n" });
  const tip = mine.git("rev-parse", "HEAD").trim();

  const { page } = await openRepoPage(browser(), t, mine, { address: own.pageAddress, branch: "feature/widget" });
  await emitOwn(page, "open-pr-view", { create: true });
  await page.getByText("This branch hasn't been pushed yet. It will be pushed to origin when you create the PR.").waitFor();
  await page.getByText("1 commit", { exact: true }).waitFor();
  await page.getByPlaceholder("PR title").fill("Add the widget");
  await page.getByPlaceholder("Describe your changes...").fill("The widget, with a test.");
  await saveScreenshot(page, "prs-create");
  await page.getByRole("button", { name: "Push & Create Pull Request" }).click();

  await prList(page).waitFor();
  await page.getByText("Add the widget").first().waitFor();
  await eventually(() => git(origin, "rev-parse", "refs/heads/feature/widget").trim() === tip, "the branch reached the origin");
  assert.deepEqual(github.state.created, [
    { base: "main", body: "The widget, with a test.", draft: false, head: "feature/widget", title: "Add the widget" },
  ]);
  await saveScreenshot(page, "prs-created");
});

test("github prs: merging an open pull request from its detail", async (t) => {
  const { mine } = githubRepo("prs-merge");
  const { page } = await openRepoPage(browser(), t, mine, { address: own.pageAddress });
  await emitOwn(page, "navigate-github", { tab: "prs" });
  await page.getByTestId("pr-row-11").click();
  await page.getByTestId("pr-row-11").waitFor({ state: "detached" });
  await saveScreenshot(page, "prs-detail");
  const merge = page.getByRole("button", { name: "Create merge commit" });
  await merge.waitFor();
  await saveScreenshot(page, "prs-merge");
  await merge.click();
  await eventually(() => github.state.merged.some((m) => m.number === 11), "the merge reached GitHub");
  const sent = github.state.merged.find((m) => m.number === 11);
  assert.equal(sent.merge_method, "merge");
});
