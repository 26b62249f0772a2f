// The pull request detail against a GitHub stand-in of this file's own: open a pull request's
// detail from a navigation to it, comment, see a reviewer's approval, merge; every write is
// checked in the requests the stand-in received.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, eventually, git, launchBrowser, makeRepo, openRepoPage, saveScreenshot, startOwnServer } from "./harness.mjs";
import { approveOnGithub, prDetailState, startPrDetailStandIn } from "./standins/github-prdetail.mjs";

const TOKEN = "ghp_e2ePrDetailToken0123456789abcdef";

let github;
let korvane;
let browser;

before(async () => {
  github = await startPrDetailStandIn({ tokens: [TOKEN] });
  korvane = await startOwnServer("prdetail", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: TOKEN });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await korvane?.stop();
  await github?.close();
});

const sent = (method, path) => github.requests.filter((r) => r.method === method && r.path === path);

async function openDetail(t) {
  const repo = makeRepo("prdetail", { files: { "README.md": "demo\n" } });
  git(repo.path, "remote", "add", "origin", "https://github.com/octo/demo.git");
  const opened = await openRepoPage(browser, t, repo, { address: korvane.pageAddress });
  const detail = opened.page.getByTestId("pr-detail");
  // The area moves to the pull request once it is shown; the first emit may come before it listens.
  for (let attempt = 0; ; attempt++) {
    await emitEvent(opened.page, "navigate-github", { tab: "prs", prNumber: 42 }, korvane.token);
    try {
      await detail.waitFor({ timeout: 3_000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
  return { ...opened, detail };
}

test("github pr detail: shows the pull request, posts a comment, shows an approval and merges", async (t) => {
  const { page, detail } = await openDetail(t);

  await detail.getByText("Add a response cache").first().waitFor();
  await detail.getByText("1 check passed").waitFor();
  await detail.getByText("This branch has no conflicts with the base branch").waitFor();
  await detail.getByText("Could the minute be a setting?").waitFor();
  // A colour that is not six hex digits never reaches the page's CSS.
  const odd = detail.locator('section[aria-label="Labels"] span', { hasText: "odd colour" });
  assert.equal(await odd.getAttribute("style"), "background-color: rgba(136, 136, 136, 0.125); color: rgb(136, 136, 136); border-color: rgba(136, 136, 136, 0.25);");
  await saveScreenshot(page, "prdetail-open");

  // Comment.
  const box = detail.getByPlaceholder("Add a comment…");
  await box.fill("Made it a setting in the last push.");
  await detail.getByRole("button", { name: "Comment", exact: true }).click();
  await page.getByText("Comment posted").waitFor();
  await detail.getByText("Made it a setting in the last push.").waitFor();
  assert.equal(await box.inputValue(), "");
  const comments = sent("POST", "/repos/octo/demo/issues/42/comments");
  assert.equal(comments.length, 1);
  assert.deepEqual(comments[0].body, { body: "Made it a setting in the last push." });

  // A check's steps and its log, inline.
  await detail.getByTestId("pr-check-row").filter({ hasText: "build" }).click();
  await detail.getByText("Run npm test").waitFor();
  await detail.getByRole("button", { name: "View logs" }).click();
  await detail.getByTestId("pr-check-log").getByText("12 tests passed").waitFor();
  await saveScreenshot(page, "prdetail-checks");

  // Clearing the milestone removes it on GitHub: the edit says so with a null milestone.
  await detail.getByRole("button", { name: "Edit milestone" }).click();
  await saveScreenshot(page, "prdetail-milestone-picker");
  await page.getByRole("menuitemcheckbox", { name: "Clear milestone" }).click();
  await detail.getByText("No milestone").waitFor();
  await eventually(() => sent("PATCH", "/repos/octo/demo/issues/42").length === 1, "the milestone edit");
  assert.deepEqual(sent("PATCH", "/repos/octo/demo/issues/42")[0].body, { milestone: null });
  assert.equal(github.state.pr.milestone, null);

  // A reviewer approves on GitHub; the detail shows it when it loads again.
  approveOnGithub(github.state);
  await detail.getByRole("button", { name: "Back" }).click();
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "navigate-github", { tab: "prs", prNumber: 42 }, korvane.token);
    try {
      await detail.getByTestId("pr-review").filter({ hasText: "approved" }).waitFor({ timeout: 3_000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
  await saveScreenshot(page, "prdetail-approved");

  // Merge with the repository's default merge commit text.
  await detail.getByRole("button", { name: "Create merge commit" }).click();
  await page.getByText("PR merged").waitFor();
  await detail.getByTestId("pr-state-badge").filter({ hasText: "Merged" }).waitFor();
  // The repository deletes head branches on merge: no need to ask the remote.
  await detail.getByText("Branch deleted").waitFor();
  const merges = sent("PUT", "/repos/octo/demo/pulls/42/merge");
  assert.equal(merges.length, 1);
  assert.equal(merges[0].body.merge_method, "merge");
  assert.equal(merges[0].body.commit_title, "Merge pull request #42 from feature/cache");
  assert.equal(merges[0].body.commit_message, "Add a response cache");
  assert.ok(github.requests.every((r) => r.authorization === `Bearer ${TOKEN}` || r.authorization === `token ${TOKEN}`));
  await eventually(() => github.state.pr.merged, "the stand-in's pull request merged");
  await saveScreenshot(page, "prdetail-merged");
});

test("github pr detail: one GitHub answers 502 says why, with Retry; Refresh all shows a review given on GitHub meanwhile", async (t) => {
  // The pull request as it was before the test above merged it.
  Object.assign(github.state, prDetailState());
  const repo = makeRepo("prdetail-reads", { files: { "README.md": "demo\n" } });
  git(repo.path, "remote", "add", "origin", "https://github.com/octo/demo.git");
  const { page } = await openRepoPage(browser, t, repo, { address: korvane.pageAddress });
  const listed = page.getByTestId("pr-row-42");
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "navigate-github", { tab: "prs" }, korvane.token);
    try {
      await listed.waitFor({ timeout: 3_000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }

  // GitHub's proxy fails the pull request's record: the list still opens it, and the detail says why.
  github.state.overrides["GET /repos/octo/demo/pulls/42"] = { status: 502, body: { message: "Bad Gateway" } };
  await listed.click();
  const detail = page.getByTestId("pr-detail");
  const failure = detail.getByRole("alert").filter({ hasText: "Could not load this pull request" });
  await failure.waitFor();
  assert.match(await failure.textContent(), /502/);
  for (const empty of ["No activity yet", "No linked issues", "Checking", "Loading activity"]) {
    assert.equal(await detail.getByText(empty).count(), 0, `no "${empty}" for a pull request that was not read`);
  }
  await saveScreenshot(page, "prdetail-502");
  // It is in the error history too.
  const history = await page.evaluate(() => JSON.parse(localStorage.getItem("korvane:errorHistory") ?? "[]"));
  assert.ok(history.some((e) => e.title === "Failed to load pull request #42" && /502/.test(e.message)), JSON.stringify(history));

  delete github.state.overrides["GET /repos/octo/demo/pulls/42"];
  await failure.getByRole("button", { name: "Retry" }).click();
  await detail.getByText("Could the minute be a setting?").waitFor();
  assert.equal(await failure.count(), 0);
  const reviewers = detail.locator('section[aria-label="Reviewers"]');
  await reviewers.getByText("requested", { exact: true }).waitFor();

  // On GitHub meanwhile: bo approves, and cy is asked for a review.
  approveOnGithub(github.state);
  github.state.pr.requested_reviewers = [{ login: "cy-reviewer", avatar_url: "" }];
  const reads = () => sent("GET", "/repos/octo/demo/pulls/42").length;
  const before = reads();
  await page.getByRole("button", { name: "Refresh all GitHub data" }).click();
  await detail.getByTestId("pr-review").filter({ hasText: "approved" }).waitFor();
  await reviewers.getByText("bo-reviewer").waitFor();
  // The open request is cy's now; bo's was answered by the review.
  await reviewers.getByText("cy-reviewer").waitFor();
  assert.equal(await reviewers.getByText("requested", { exact: true }).count(), 1);
  await page.waitForTimeout(1_000);
  assert.equal(reads() - before, 1, "the detail read once for the press");
  await saveScreenshot(page, "prdetail-refreshed");
});
