// GitHub's refusals as the page shows them, against a pull request stand-in that answers the
// detail's GraphQL query (and refuses any field GitHub's schema does not have): a pull request
// that a requested change blocks reads blocked, not ready; a merge refused by a proxy's HTML page
// is one line; a used-up rate limit says when it lifts.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, eventually, git, launchBrowser, makeRepo, openRepoPage, saveScreenshot, startOwnServer, toolbar } from "./harness.mjs";
import { startPrDetailStandIn } from "./standins/github-prdetail.mjs";

const TOKEN = "ghp_e2eGithubErrorsToken0123456789ab";

let github;
let korvane;
let browser;

before(async () => {
  github = await startPrDetailStandIn({ tokens: [TOKEN], graphql: true });
  korvane = await startOwnServer("gherrors", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: TOKEN });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await korvane?.stop();
  await github?.close();
});

const PROXY_PAGE =
  "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n" +
  "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";

test("github errors: blocked from GraphQL, a proxy's page in one line, a rate limit's reset time", async (t) => {
  // Branch protection requires an approving review, and a reviewer asked for changes.
  const state = github.state;
  Object.assign(state.pr, { mergeable: true, mergeable_state: "blocked" });
  state.reviewDecision = "CHANGES_REQUESTED";
  state.reviews.push({
    id: 7001,
    user: { login: "bo-reviewer", avatar_url: "" },
    state: "CHANGES_REQUESTED",
    body: "Please make the minute a setting.",
    submitted_at: "2024-05-02T10:30:00Z",
    html_url: "https://github.com/octo/demo/pull/42#pullrequestreview-7001",
  });
  // The window of the primary rate limit is used up for the next 25 minutes.
  const reset = Math.floor(Date.now() / 1000) + 25 * 60;
  state.overrides["GET /repos/octo/demo/notifications"] = {
    status: 403,
    headers: { "X-RateLimit-Limit": "5000", "X-RateLimit-Remaining": "0", "X-RateLimit-Reset": String(reset), "X-RateLimit-Resource": "core" },
    body: { message: "API rate limit exceeded for user ID 1.", documentation_url: "https://docs.github.com/rest/overview/rate-limits-for-the-rest-api", status: "403" },
  };
  // A proxy in front of GitHub answers the merge with its own page.
  state.overrides["PUT /repos/octo/demo/pulls/42/merge"] = { status: 502, text: PROXY_PAGE, headers: { "Content-Type": "text/html" } };

  const repo = makeRepo("gherrors", { files: { "README.md": "demo\n" } });
  git(repo.path, "remote", "add", "origin", "https://github.com/octo/demo.git");
  git(repo.path, "config", "protocol.https.allow", "never");
  const { page } = await openRepoPage(browser, t, repo, { address: korvane.pageAddress });
  const detail = page.getByTestId("pr-detail");
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "navigate-github", { tab: "prs", prNumber: 42 }, korvane.token);
    try {
      await detail.waitFor({ timeout: 3_000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }

  // The detail came from GraphQL, and reads blocked.
  await detail.getByText("Merging is blocked").waitFor();
  await detail.getByTestId("pr-review").filter({ hasText: "changes requested" }).waitFor();
  const detailQueries = github.requests.filter((r) => r.path === "/graphql" && String(r.body?.query).includes("closingIssuesReferences"));
  assert.ok(detailQueries.length > 0, "the detail asked GraphQL");
  assert.match(detailQueries[0].body.query, /mergeStateStatus/);
  // The REST fallback would have read the reviews on their own.
  assert.equal(github.requests.filter((r) => r.path === "/repos/octo/demo/pulls/42/reviews").length, 0);
  await saveScreenshot(page, "github-errors-blocked");

  // The merge GitHub's proxy refuses: its status line, never its page.
  await detail.getByRole("button", { name: "Create merge commit" }).click();
  const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Merge failed" });
  await toast.waitFor();
  await toast.getByText("Failed to merge PR: HTTP 502: Bad Gateway", { exact: true }).waitFor();
  assert.doesNotMatch(await toast.textContent(), /<html|nginx|center/);
  await page.waitForTimeout(500); // the toast's entrance
  await saveScreenshot(page, "github-errors-proxy-page");

  // The notifications the rate limit refuses: when it lifts, on the user's clock, and no scope advice.
  const bell = toolbar(page).getByRole("button", { name: "Notifications", exact: true });
  await bell.waitFor();
  await eventually(() => github.requests.some((r) => r.path === "/repos/octo/demo/notifications"), "the list was asked for");
  const expected = await page.evaluate((seconds) => {
    const at = new Date(seconds * 1000);
    return `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
  }, reset);
  await bell.click();
  const alert = page.getByRole("dialog", { name: "Notifications" }).getByRole("alert");
  await alert.getByText("Unable to fetch notifications").waitFor();
  const shown = await alert.locator("pre").textContent();
  assert.match(shown, /HTTP 403: API rate limit exceeded for user ID 1\./);
  assert.ok(shown.includes(`The rate limit resets at ${expected} (in 2`), shown);
  assert.equal(await alert.getByText("scope. Regenerate it at", { exact: false }).count(), 0);
  await page.waitForTimeout(500); // the popover's entrance
  await saveScreenshot(page, "github-errors-rate-limit");
});
