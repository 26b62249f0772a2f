// A stack made in the create dialog and submitted against a loopback GitHub: three branches
// chained on main become three pull requests whose bases follow the chain, each branch pushed to
// the bare origin first. The repository's fetch address names GitHub, so the core asks the
// stand-in; its push address is the bare origin, where the test reads what was pushed.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, eventually, git, makeSharedRepos, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startStackStandIn } from "./standins/github-stacks.mjs";

const browser = useBrowser();
let github;
let own;

before(async () => {
  github = await startStackStandIn({ owner: "octo", name: "demo" });
  own = await startOwnServer("stack", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: "ghp_e2e_stack_submit" });
});

after(async () => {
  await own?.stop();
  await github?.close();
});

const CHAIN = ["feat/auth-model", "feat/auth-api", "feat/auth-ui"];

test("stack view: a stack created in the dialog is submitted as three pull requests with chained bases", async (t) => {
  const { origin, mine } = makeSharedRepos("stack-submit", { "README.md": "demo\n" });
  mine.git("remote", "set-url", "origin", "https://github.com/octo/demo.git");
  mine.git("remote", "set-url", "--push", "origin", origin);
  let parent = "main";
  for (const name of CHAIN) {
    mine.git("checkout", "-q", "-b", name, parent);
    mine.commit(`Work on ${name}`, { [`${name.replace("/", "-")}.txt`]: `${name}\n` });
    parent = name;
  }
  // A branch that is not part of the stack, to be left where it is.
  mine.git("checkout", "-q", "-b", "spike/other", "main");
  mine.git("checkout", "-q", "main");
  const tips = Object.fromEntries(CHAIN.map((b) => [b, mine.git("rev-parse", b).trim()]));

  const { page, problems } = await openRepoPage(browser(), t, mine, { address: own.pageAddress });
  await emitEvent(page, "menu:view-stack", null, own.token);
  await page.getByRole("button", { name: "Create a Stack" }).click();

  const dialog = page.getByRole("dialog", { name: "Create Stack" });
  await dialog.waitFor();
  const available = dialog.getByRole("list", { name: "Available branches" });
  await available.getByRole("button", { name: "spike/other" }).waitFor();
  // Added out of order, then put right with the arrows: the chain is what the list shows.
  for (const name of [CHAIN[1], CHAIN[0], CHAIN[2]]) await available.getByRole("button", { name }).click();
  await dialog.getByRole("button", { name: "Move down (later in stack)" }).first().click();
  const chosen = dialog.getByRole("list", { name: "Chosen branches" }).getByRole("listitem");
  assert.deepEqual(await chosen.allTextContents(), CHAIN.map((b, i) => `${i + 1}${b}`));
  await dialog.getByRole("button", { name: "main", exact: true }).click();
  await dialog.getByLabel("Stack name").fill("auth");
  await dialog.getByText("(3 selected)").waitFor();
  await saveScreenshot(page, "stack-create-dialog");
  await dialog.getByRole("button", { name: "Create Stack (3)" }).click();
  await dialog.waitFor({ state: "detached" });

  await page.getByRole("button", { name: /^auth/ }).click();
  const submit = page.getByRole("button", { name: "Submit 3 PRs" });
  await submit.waitFor();
  await submit.click();
  // The reloads that the submit's refresh brings carry no pull requests; the badges stay.
  await page.getByRole("button", { name: "All branches have PRs" }).waitFor();
  const rows = page.getByRole("list", { name: "Stack branches" }).getByRole("listitem");
  for (let i = 0; i < 3; i++) await rows.nth(i).getByRole("button", { name: /^#\d+$/ }).waitFor();
  await saveScreenshot(page, "stack-submitted");

  // One pull request per branch, each onto the branch below it.
  const created = github.state.created.map(({ head, base, draft }) => ({ head, base, draft }));
  assert.deepEqual(created, [
    { head: CHAIN[0], base: "main", draft: false },
    { head: CHAIN[1], base: CHAIN[0], draft: false },
    { head: CHAIN[2], base: CHAIN[1], draft: false },
  ]);
  for (const b of CHAIN) assert.equal(git(origin, "rev-parse", `refs/heads/${b}`).trim(), tips[b], `${b} reached the origin`);
  assert.throws(() => git(origin, "rev-parse", "--verify", "-q", "refs/heads/spike/other"), "a branch outside the stack is not pushed");
  // After the submit every description gets the stack's section, naming the whole chain.
  await eventually(() => github.state.edited.length === 3, "the three descriptions were updated");
  for (const edit of github.state.edited) {
    for (const b of CHAIN) assert.ok(String(edit.body).includes(b), `the description of #${edit.number} names ${b}`);
  }
  // The stored definition is what the dialog built.
  assert.deepEqual(
    JSON.parse(
      await page.evaluate(
        async ({ token, repoPath }) => {
          const r = await fetch("/ipc/stack_list", {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
            body: JSON.stringify({ repoPath }),
          });
          return JSON.stringify((await r.json()).value.stacks.map(({ name, base, branches }) => ({ name, base, branches })));
        },
        { token: own.token, repoPath: mine.path },
      ),
    ),
    [{ name: "auth", base: "main", branches: CHAIN }],
  );
  assert.deepEqual(problems, []);
});
