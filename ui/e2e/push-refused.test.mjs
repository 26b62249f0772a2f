// A push the remote refuses after the user rebased a branch they had pushed: the page says
// what happened and offers a pull or a push with lease, asks once more before the lease push,
// and the origin then holds the rebased branch. A branch without upstream is pushed from the
// toolbar and gets one. Outcomes are checked against the bare origin with the git CLI.

import assert from "node:assert/strict";
import { test } from "node:test";
import {
  eventually,
  git,
  makeSharedRepos,
  openRepoPage,
  saveScreenshot,
  toolbar,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();


const onOrigin = (origin, branch) => git(origin, "rev-parse", `refs/heads/${branch}`).trim();

test("a push refused after a rebase is answered with a confirmed lease push", async (t) => {
  const { origin, mine } = makeSharedRepos("lease", { "app.txt": "v1\n" });
  mine.git("checkout", "-q", "-b", "topic");
  mine.commit("Topic work", { "topic.txt": "one\n" });
  mine.commit("More topic work", { "topic.txt": "one\ntwo\n" });
  mine.git("push", "-q", "-u", "origin", "topic");
  const pushedTip = mine.git("rev-parse", "HEAD").trim();
  mine.git("checkout", "-q", "main");
  mine.commit("Main moves on", { "app.txt": "v2\n" });
  mine.git("push", "-q", "origin", "main");
  mine.git("checkout", "-q", "topic");
  mine.git("rebase", "-q", "main");
  const rebasedTip = mine.git("rev-parse", "HEAD").trim();
  assert.notEqual(rebasedTip, pushedTip);

  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "topic" });
  await toolbar(page).getByRole("button", { name: "Push", exact: true }).click();

  const refused = page.getByRole("dialog", { name: "Push refused" });
  await refused.waitFor();
  await refused.getByText("origin/topic has commits that topic no longer has").waitFor();
  assert.equal(await refused.getByRole("button", { name: "Pull", exact: true }).isVisible(), true);
  await saveScreenshot(page, "refused-push-choice");
  assert.equal(onOrigin(origin, "topic"), pushedTip, "the refused push moved nothing");

  await refused.getByRole("button", { name: "Push with lease…" }).click();
  const confirm = page.getByRole("dialog", { name: "Push with lease?" });
  await confirm.getByText("This replaces").waitFor();
  await saveScreenshot(page, "refused-push-confirm");
  assert.equal(onOrigin(origin, "topic"), pushedTip, "nothing is pushed before the confirmation");
  await confirm.getByRole("button", { name: "Push topic to origin/topic" }).click();
  await confirm.waitFor({ state: "hidden" });

  await eventually(() => onOrigin(origin, "topic") === rebasedTip, "origin holds the rebased topic");
  assert.equal(mine.git("rev-parse", "--abbrev-ref", "topic@{upstream}").trim(), "origin/topic");
  assert.deepEqual(problems, []);
});

test("a branch without upstream is pushed from the toolbar and gets one", async (t) => {
  const { origin, mine } = makeSharedRepos("fresh", { "app.txt": "v1\n" });
  mine.git("checkout", "-q", "-b", "fresh");
  mine.commit("Fresh work", { "fresh.txt": "new\n" });
  const tip = mine.git("rev-parse", "HEAD").trim();

  const { page, problems } = await openRepoPage(browser(), t, mine, { branch: "fresh" });
  const bar = toolbar(page);
  await bar.getByText("No upstream", { exact: true }).waitFor();
  assert.equal(await bar.getByRole("button", { name: "Pull", exact: true }).isDisabled(), true);
  await bar.getByRole("button", { name: "Push", exact: true }).click();

  await eventually(() => {
    try {
      return onOrigin(origin, "fresh") === tip;
    } catch {
      return false;
    }
  }, "origin holds fresh");
  await eventually(
    () => mine.git("rev-parse", "--abbrev-ref", "fresh@{upstream}").trim() === "origin/fresh",
    "fresh tracks origin/fresh",
  );
  await bar.getByText("No upstream", { exact: true }).waitFor({ state: "hidden" });

  // A failure git explains at length: one line and the hint in the toast, git's whole
  // report only behind Details.
  mine.git("remote", "set-url", "origin", `${origin}-moved`);
  await bar.getByRole("button", { name: "Fetch", exact: true }).click();
  const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Fetch failed" });
  const details = toast.getByRole("button", { name: "Details", exact: true });
  await details.waitFor();
  assert.equal(await toast.getByText("Could not read from remote repository").count(), 0, "the report is folded");
  await details.click();
  await toast.getByText("Could not read from remote repository", { exact: false }).waitFor();
  await saveScreenshot(page, "error-toast-details");
  assert.deepEqual(problems, []);
});
