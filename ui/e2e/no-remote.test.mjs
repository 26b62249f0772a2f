// A repository made with git init and never given a remote: the page offers no push that could
// only fail ("'origin' does not appear to be a git repository") and says why, as it does for
// fetch. Once a remote is added, the same branch is pushed from the toolbar and tracks it.

import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually, git, makeRepo, menuItem, openRepoPage, saveScreenshot, toolbar, useBrowser } from "./harness.mjs";

const browser = useBrowser();

test("without a remote the branch offers no push and says there is no remote", async (t) => {
  const repo = makeRepo("no-remote", { files: { "README.md": "# Local only\n" } });
  const { page, problems } = await openRepoPage(browser(), t, repo);

  const insights = page.getByRole("list", { name: "Insights" });
  const card = insights.getByRole("listitem", { name: "No tracking branch" });
  await card.waitFor();
  assert.match(await card.innerText(), /No remote configured/);
  assert.equal(await insights.getByRole("button", { name: /^Push/ }).count(), 0);

  const push = toolbar(page).getByRole("button", { name: "Push", exact: true });
  assert.equal(await push.isDisabled(), true);
  await saveScreenshot(page, "no-remote-toolbar");

  // A remote added outside the page: after a refresh the push goes and sets the upstream.
  const origin = `${repo.path}-origin.git`;
  git(repo.path, "init", "-q", "--bare", origin);
  repo.git("remote", "add", "origin", origin);
  await menuItem(page, "refresh");
  await toolbar(page).locator('button[aria-label="Push"]:not([disabled])').waitFor();
  await insights.getByRole("button", { name: "Push: No tracking branch" }).click();
  await eventually(() => repo.git("rev-parse", "--abbrev-ref", "main@{upstream}").trim() === "origin/main", "main tracks origin/main");
  assert.equal(git(origin, "rev-parse", "main").trim(), repo.git("rev-parse", "HEAD").trim());
  assert.deepEqual(problems, []);
});
