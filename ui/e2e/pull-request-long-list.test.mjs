// A long pull-request list against a loopback GitHub: only the rows in view are in the page, the
// scroll bar spans the whole list, and the keyboard reaches rows that were not drawn.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, makeSharedRepos, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { standInPr, startPrStandIn } from "./standins/github-prs.mjs";

const browser = useBrowser();
let github;
let own;

before(async () => {
  const prs = [];
  for (let n = 1; n <= 400; n++) {
    prs.push(
      standInPr(n, {
        title: `Change ${n} to the parser`,
        ci: ["SUCCESS", "FAILURE", "PENDING", null][n % 4],
        labels: n % 3 === 0 ? [{ name: "enhancement", color: "a2eeef" }] : [],
        author: n % 2 ? "octocat" : "hubot",
      }),
    );
  }
  github = await startPrStandIn({ owner: "octo", name: "demo", prs });
  own = await startOwnServer("prlist", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: "ghp_e2e_long_list" });
});

after(async () => {
  await own?.stop();
  await github?.close();
});

test("github prlist: a long list draws the rows in view, scrolls to its end and walks by keyboard", async (t) => {
  const { mine } = makeSharedRepos("prlist-long", { "README.md": "demo\n" });
  mine.git("remote", "set-url", "origin", "https://github.com/octo/demo.git");
  const { page } = await openRepoPage(browser(), t, mine, { address: own.pageAddress });
  await emitEvent(page, "navigate-github", { tab: "prs" }, own.token);
  const rows = page.locator('[data-testid^="pr-row-"]');
  // GitHub answers the 50 most recently updated (the stand-in's lowest numbers); the newest first.
  await page.getByTestId("pr-row-1").waitFor();
  await page.getByText("50 Open").waitFor();
  const drawn = await rows.count();
  assert.ok(drawn > 10 && drawn < 50, `only the rows in view are drawn (${drawn})`);
  await saveScreenshot(page, "prlist-long");

  // The keyboard walks past the drawn rows: End reaches the last one, focused.
  await page.getByTestId("pr-row-1").focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "pr-row-2");
  await page.keyboard.press("End");
  await page.getByTestId("pr-row-50").waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "pr-row-50");
  assert.ok((await rows.count()) < 50, "the rows scrolled away are dropped");
  await saveScreenshot(page, "prlist-long-end");

  // Enter opens the focused row's detail.
  await page.keyboard.press("Enter");
  await page.getByText("Change 50 to the parser").first().waitFor();
  await page.getByRole("button", { name: "Back" }).first().waitFor();
});
