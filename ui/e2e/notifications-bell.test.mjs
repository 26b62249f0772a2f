// The toolbar's notifications bell against a `korvane --serve` of each test's own, whose GitHub
// address is the loopback stand-in: with a token set through the settings command, the bell
// lists the stand-in's threads and marks one and then all read (the requests checked at the
// stand-in); without a token there is no bell and GitHub is asked nothing at all.
//
// The repository's origin names a GitHub repository, but git may not use https in it, so the
// tab's background fetch fails at once instead of reaching out of this machine.

import assert from "node:assert/strict";
import { test } from "node:test";
import { branchRow, callCore, choosePaths, eventually, makeRepo, openPage, saveScreenshot, startOwnServer, toolbar, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";
import { notificationThreads } from "./standins/github-notifications.mjs";

const browser = useBrowser();

const TOKEN = "ghp_e2eBellToken0123456789abcdefWXYZ";

const THREADS = [
  { id: 101, reason: "review_requested", title: "Add the export button", type: "PullRequest", number: 12, minutesAgo: 4 },
  { id: 102, reason: "mention", title: "Crash when the list is empty", type: "Issue", number: 7, minutesAgo: 90 },
  { id: 103, reason: "ci_activity", title: "CI workflow run failed for main", type: "CheckSuite", minutesAgo: 60 * 26 },
  { id: 104, reason: "subscribed", title: "v1.4.0", type: "Release", unread: false, minutesAgo: 60 * 24 * 40 },
];

/** A repository whose origin is on GitHub, as the core reads it, and never fetched over https. */
function githubRepo(name) {
  const repo = makeRepo(name, { files: { "README.md": "bell\n" } });
  repo.git("remote", "add", "origin", "https://github.com/acme/widgets.git");
  repo.git("config", "protocol.https.allow", "never");
  return repo;
}

/** A stand-in with the repository's threads, and a server of the test's own pointed at it. */
async function startAll(t, { scopeless = false } = {}) {
  const threads = notificationThreads({ owner: "acme", repo: "widgets", threads: THREADS, scopeless });
  const github = await startGithubStandIn({ tokens: [TOKEN], routes: [threads.route] });
  t.after(() => github.close());
  // An empty GITHUB_TOKEN is no token: only what the test sets counts.
  const own = await startOwnServer("bell", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: "" });
  t.after(() => own.stop());
  return { github, threads, own };
}

/** Runs a command of the core that serves the page (the test's own), as a view does. */
const callFromPage = async (page, command, args) =>
  callCore(page, command, args, new URL(page.url()).hash.replace("#token=", ""));

async function openRepo(page, address, repo) {
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  await branchRow(page, "main").waitFor();
}

test("notifications bell: with a token it lists the stand-in's threads and marks one, then all, read", async (t) => {
  const repo = githubRepo("bell-token");
  const { github, threads, own } = await startAll(t);
  const { page, problems } = await openPage(browser(), t, { width: 1400, height: 820 });
  await page.goto(own.pageAddress);
  await callFromPage(page, "set_config_value", { repoPath: repo.path, key: "githubAccessToken", value: TOKEN, global: true });
  await openRepo(page, own.pageAddress, repo);

  const bell = toolbar(page).getByRole("button", { name: "Notifications, 3 unread" });
  await bell.waitFor();
  assert.equal((await bell.textContent()).trim(), "3");
  const list = github.requests.filter((r) => r.method === "GET" && r.path === "/repos/acme/widgets/notifications");
  assert.ok(list.length >= 1, "the list was asked for");
  assert.ok(list.every((r) => r.authorization === `Bearer ${TOKEN}`));

  await bell.click();
  const popover = page.getByRole("dialog", { name: "Notifications" });
  const rows = popover.getByRole("list", { name: "Notification list" }).getByRole("listitem");
  await rows.first().waitFor();
  assert.equal(await rows.count(), 4);
  const row = (title) => rows.filter({ hasText: title });
  await row("Add the export button").getByText("Review requested").waitFor();
  await row("Add the export button").getByText("4m ago").waitFor();
  await row("Crash when the list is empty").getByText("Mentioned").waitFor();
  await row("Crash when the list is empty").getByText("1h ago").waitFor();
  await row("CI workflow run failed for main").getByText("1d ago").waitFor();
  assert.equal(await row("CI workflow run failed for main").getAttribute("data-tone"), "red");
  await row("v1.4.0").getByText("Watching").waitFor();
  assert.equal(await row("v1.4.0").getByRole("button", { name: "Mark as read" }).count(), 0, "a read thread offers no mark");
  await saveScreenshot(page, "bell-popover");

  await row("Crash when the list is empty").getByRole("button", { name: "Mark as read" }).click();
  await toolbar(page).getByRole("button", { name: "Notifications, 2 unread" }).waitFor();
  await eventually(
    () => github.requests.some((r) => r.method === "PATCH" && r.path === "/notifications/threads/102" && r.authorization === `Bearer ${TOKEN}`),
    "the thread is marked read at GitHub",
  );
  assert.equal(threads.threads.find((x) => x.id === "102").unread, false);
  assert.equal(threads.threads.find((x) => x.id === "101").unread, true, "only the chosen thread is marked");
  // Marking read does not open the thread: the popover stays.
  await popover.waitFor();
  assert.equal(await row("Crash when the list is empty").getByRole("button", { name: "Mark as read" }).count(), 0);
  await saveScreenshot(page, "bell-marked");

  await popover.getByRole("button", { name: "mark all" }).click();
  await page.getByText("All notifications marked as read").waitFor();
  await toolbar(page).getByRole("button", { name: "Notifications", exact: true }).waitFor();
  assert.ok(github.requests.some((r) => r.method === "PUT" && r.path === "/repos/acme/widgets/notifications"));
  assert.deepEqual(threads.threads.filter((x) => x.unread), []);
  assert.deepEqual(problems, []);
});

test("notifications bell: without a token there is no bell and GitHub is asked nothing", async (t) => {
  const repo = githubRepo("bell-no-token");
  const { github, own } = await startAll(t);
  const { page, problems } = await openPage(browser(), t, { width: 1400, height: 820 });
  const asked = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) asked.push(path.slice("/ipc/".length));
  });
  await page.goto(own.pageAddress);
  await openRepo(page, own.pageAddress, repo);
  await eventually(() => asked.includes("has_github_token"), "the page asked whether a token is set");
  // The bell's first look, and the rest of the tab's start, have had their time.
  await page.waitForTimeout(3_000);

  assert.equal(await toolbar(page).getByRole("button", { name: /^Notifications/ }).count(), 0);
  assert.ok(!asked.includes("list_notifications"), "the page never asked for notifications");
  assert.deepEqual(github.requests, [], "the GitHub stand-in was asked nothing");
  await saveScreenshot(page, "bell-no-token");
  assert.deepEqual(problems, []);
});

test("notifications bell: a token GitHub refuses the list to shows why, in place of the list", async (t) => {
  const repo = githubRepo("bell-scope");
  const { github, own } = await startAll(t, { scopeless: true });
  const { page } = await openPage(browser(), t, { width: 1400, height: 820 });
  await page.goto(own.pageAddress);
  await callFromPage(page, "set_config_value", { repoPath: repo.path, key: "githubAccessToken", value: TOKEN, global: true });
  await openRepo(page, own.pageAddress, repo);

  const bell = toolbar(page).getByRole("button", { name: "Notifications", exact: true });
  await bell.waitFor();
  await eventually(() => github.requests.some((r) => r.path === "/repos/acme/widgets/notifications"), "the list was asked for");
  await bell.click();
  const popover = page.getByRole("dialog", { name: "Notifications" });
  const alert = popover.getByRole("alert");
  await alert.getByText("Unable to fetch notifications").waitFor();
  assert.match(await alert.locator("pre").textContent(), /403/);
  await alert.getByText("scope. Regenerate it at", { exact: false }).waitFor();
  await alert.getByRole("button", { name: "github.com/settings/tokens" }).waitFor();
  assert.equal(await popover.getByRole("list", { name: "Notification list" }).count(), 0);
  await saveScreenshot(page, "bell-error");
});
