// Opening a repository reads each thing once: a repository with merges, tags and a bare
// origin that is not on GitHub is opened from the welcome screen, and the calls the page
// makes to the core until everything it asked for has been answered are counted. The log's
// first page does not wait for the status, and nothing is asked of GitHub.

import assert from "node:assert/strict";
import { test } from "node:test";
import {
  commitRow,
  makeSharedRepos,
  openPage,
  pageUrl,
  saveScreenshot,
  server,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

/** A history with two merged topic branches, tags (one annotated) and a stash. */
function historyWithMerges() {
  const { origin, mine } = makeSharedRepos("ledger", { "README.md": "# Ledger\n" });
  for (const topic of ["import", "export"]) {
    mine.commit(`Prepare ${topic}`, { "main.txt": `before ${topic}\n` });
    mine.git("checkout", "-q", "-b", topic);
    mine.commit(`Add ${topic}`, { [`${topic}.txt`]: `${topic}\n` });
    mine.commit(`Test ${topic}`, { [`${topic}.test`]: `${topic} test\n` });
    mine.git("checkout", "-q", "main");
    mine.git("merge", "-q", "--no-ff", "-m", `Merge branch '${topic}'`, topic);
  }
  mine.git("tag", "v1.0.0", "HEAD~1");
  mine.git("tag", "-a", "-m", "Second release", "v2.0.0");
  mine.git("push", "-q", "origin", "main", "--tags");
  mine.write("main.txt", "work in progress\n");
  mine.git("stash", "push", "-q", "-m", "halfway");
  return { origin, mine };
}

/** Calls a command of the core from the page, as the page itself would. */
function invoke(page, command, args) {
  return page.evaluate(
    async ({ token, command, args }) => {
      const r = await fetch(`/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token, "X-Korvane-Window": "main" },
        body: JSON.stringify(args),
      });
      return r.json();
    },
    { token: server().token, command, args },
  );
}

test("opening a repository reads each thing once and asks GitHub nothing without a GitHub remote", async (t) => {
  const { mine } = historyWithMerges();
  const { page, problems } = await openPage(browser(), t, { width: 1400, height: 900 });
  await page.goto(pageUrl());

  // A fetch just made: the background fetch is not due, so no refresh of its own comes
  // while the open is counted.
  assert.equal((await invoke(page, "fetch_remote", { repoPath: mine.path })).ok, true);

  // Every call from the press on "Open": when it was sent and whether it was answered.
  const calls = [];
  let counting = false;
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (!counting || !path.startsWith("/ipc/")) return;
    const call = { command: path.slice(5), answered: false, order: calls.length };
    calls.push(call);
    const done = () => (call.answered = true);
    r.response().then(done, done);
  });
  page.on("requestfailed", (r) => {
    const call = calls.find((c) => !c.answered && `/ipc/${c.command}` === new URL(r.url()).pathname);
    if (call) call.answered = true;
  });

  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  const dialog = page.getByRole("dialog", { name: "Open Repository" });
  await dialog.getByLabel("Repository path").fill(mine.path);
  counting = true;
  await dialog.getByRole("button", { name: "Open", exact: true }).click();
  await commitRow(page, /Merge branch 'export'/).waitFor();

  // The open has settled once the reads that come last (the branch lists, the stashes, the
  // classification, which all wait for the first status) have been answered and nothing
  // else is in flight.
  const settled = () => {
    const seen = new Set(calls.map((c) => c.command));
    const last = ["get_repo_status", "get_commit_log", "get_tags", "get_branches", "list_stashes", "get_branch_classification"];
    return last.every((c) => seen.has(c)) && calls.every((c) => c.answered);
  };
  const until = Date.now() + 30_000;
  while (!settled()) {
    assert.ok(Date.now() < until, `the open did not settle: ${JSON.stringify(calls.filter((c) => !c.answered))}`);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }

  const count = (command) => calls.filter((c) => c.command === command).length;
  const reads = [
    "get_repo_status",
    "get_commit_log",
    "get_tags",
    "get_branches",
    "get_remotes",
    "list_stashes",
    "get_config_list",
    "get_default_base_branch",
    "get_branch_classification",
    "has_github_token",
  ];
  assert.deepEqual(
    Object.fromEntries(reads.map((c) => [c, count(c)])),
    Object.fromEntries(reads.map((c) => [c, 1])),
    `calls: ${calls.map((c) => c.command).join(", ")}`,
  );
  // The changes panel is built once the log's first rows are drawn; a clean repository whose
  // newest commit is selected by then shows that commit's detail, and never reads the changes.
  assert.ok(count("get_commit_context") <= 1, `calls: ${calls.map((c) => c.command).join(", ")}`);
  for (const github of ["list_prs", "get_ci_summary_batch", "get_ci_status"]) {
    assert.equal(count(github), 0, `${github} without a GitHub remote or token`);
  }
  // The log's first page is asked before the status has come back, not after it.
  const order = (command) => calls.find((c) => c.command === command).order;
  assert.ok(order("get_commit_log") < order("get_repo_status"), `calls: ${calls.map((c) => c.command).join(", ")}`);
  assert.deepEqual(problems, []);
  await saveScreenshot(page, "open-settled");
});
