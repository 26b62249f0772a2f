// The GitHub area's issues tab against the loopback GitHub: the list with its counts, filters and
// a search that asks GitHub nothing per key; one issue's detail where a label and an assignee are
// added and a branch is made (checked out, read back with git); and a new issue whose request
// body is checked, with a milestone GitHub refuses named in the toast instead of a plain success.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, eventually, git, makeRepo, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";
import { addIssueRoutes, standInIssue, standInMilestone } from "./standins/github-issues.mjs";

const TOKEN = "ghp_e2eIssuesToken0123456789abcdefWXYZ";
const OWNER = "octo-org";
const REPO = "hello-world";

const browser = useBrowser();
let github;
let own;

const bug = { id: 1, name: "bug", color: "d73a4a", description: "Something isn't working", default: true };
const enhancement = { id: 2, name: "enhancement", color: "a2eeef", description: "New feature or request", default: true };
const docs = { id: 3, name: "documentation", color: "0075ca", description: "Improvements to the docs", default: true };
// A colour that is not six hex digits must never reach the page's CSS.
const odd = { id: 4, name: "odd colour", color: "red;background:url(https://x.invalid/)", description: null, default: false };
const v1 = standInMilestone(1, "v1.0");
const frozen = standInMilestone(2, "Frozen");
const bugType = { id: 11, name: "Bug", color: "red", description: "A defect" };

before(async () => {
  github = await startGithubStandIn({ tokens: [TOKEN], owner: OWNER, repo: REPO });
  const issue = (n, fields) => standInIssue(OWNER, REPO, n, fields);
  addIssueRoutes(github, {
    issues: [
      issue(1, { title: "Crash when opening an empty repository", labels: [bug, odd], type: bugType, comments: 0, milestone: v1, body: "Steps:\n\n1. `git init`\n2. Open it", sub_issues_summary: { total: 1, completed: 0, percent_completed: 0 } }),
      issue(2, { title: "Add a dark theme", author: "hubot", labels: [enhancement], comments: 4 }),
      issue(3, { title: "Explain where tokens are kept", labels: [docs] }),
      issue(12, { title: "Parser drops a line of large files" }),
      issue(120, { title: "Slow log with many commits", assignees: ["octocat"] }),
      issue(7, { title: "An old report", state: "closed" }),
    ],
    labels: [bug, enhancement, docs, odd],
    milestones: [v1, frozen],
    collaborators: ["octocat", "hubot"],
    types: [bugType],
    subIssues: { 1: [3] },
    refuseMilestones: [2],
  });
  own = await startOwnServer("issues", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: TOKEN });
});

after(async () => {
  await own?.stop();
  await github?.close();
});

const sent = (method, path) => github.requests.filter((r) => r.method === method && r.path === path);
const listReads = () => github.requests.filter((r) => r.method === "GET" && r.path === `/repos/${OWNER}/${REPO}/issues`).length;

async function openIssues(t, name) {
  const repo = makeRepo(name, { files: { "README.md": "# hello\n" } });
  repo.git("remote", "add", "origin", `https://github.com/${OWNER}/${REPO}.git`);
  const { page } = await openRepoPage(browser(), t, repo, { address: own.pageAddress });
  const heading = page.getByRole("heading", { name: "Issues", exact: true });
  // The area may not listen yet when the first navigation is sent.
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "navigate-github", { tab: "issues" }, own.token);
    try {
      await heading.waitFor({ timeout: 3_000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
  return { page, repo };
}

const row = (page, n) => page.getByTestId(`issue-row-${n}`);
const rows = (page) => page.locator('[data-testid^="issue-row-"]');

test("issues view: counts, filters and a search that narrows the list without asking GitHub per key", async (t) => {
  const { page } = await openIssues(t, "issues-list");
  await row(page, 1).waitFor();
  await page.getByRole("button", { name: "5 Open" }).waitFor();
  await page.getByRole("button", { name: "1 Closed" }).waitFor();
  await row(page, 1).getByText(/#1 · opened .* by octocat/).waitFor();
  await row(page, 1).getByText("0/1 task").waitFor();
  assert.equal(
    await row(page, 1).getByText("odd colour").getAttribute("style"),
    "background-color: rgba(136, 136, 136, 0.125); color: rgb(136, 136, 136); border-color: rgba(136, 136, 136, 0.314);",
  );
  await saveScreenshot(page, "issues-list");

  // "12" finds #12 and #120 by number; typing asks GitHub nothing.
  const before = listReads();
  await page.getByPlaceholder("Search issues...").pressSequentially("12", { delay: 40 });
  await eventually(async () => (await rows(page).count()) === 2, "two rows for 12");
  await row(page, 12).waitFor();
  await row(page, 120).waitFor();
  await page.getByPlaceholder("Search issues...").fill("DARK");
  await eventually(async () => (await rows(page).count()) === 1, "one row for DARK");
  await row(page, 2).waitFor();
  assert.equal(listReads(), before, "no list request while typing");
  await page.getByRole("button", { name: "Clear search" }).click();
  await eventually(async () => (await rows(page).count()) === 5, "every open issue again");

  // Author: only hubot's issue; the counts follow the author.
  await page.getByRole("button", { name: "Author", exact: true }).click();
  await page.getByRole("menu", { name: "Filter by author" }).getByRole("menuitem", { name: "hubot" }).click();
  await page.getByText("author:hubot").waitFor();
  await page.getByRole("button", { name: "1 Open" }).waitFor();
  await page.getByRole("button", { name: "0 Closed" }).waitFor();
  assert.equal(await rows(page).count(), 1);
  await page.getByRole("button", { name: "Clear all" }).click();

  // A label goes to GitHub with the list request; choosing it again clears it.
  await page.getByRole("button", { name: "Label", exact: true }).click();
  await page.getByRole("menu", { name: "Filter by label" }).getByRole("menuitem", { name: "bug" }).click();
  await page.getByText("label:bug").waitFor();
  await eventually(() => github.requests.some((r) => r.path.endsWith("/issues") && r.query.includes("labels=bug") && r.query.includes("state=open")), "a list request for bug");
  await eventually(async () => (await rows(page).count()) === 1, "one bug");
  await page.getByRole("button", { name: "1 Open" }).waitFor();
  await page.getByRole("button", { name: "Label: bug" }).click();
  await page.getByRole("menu", { name: "Filter by label" }).getByRole("menuitem", { name: "bug" }).click();
  await eventually(async () => (await rows(page).count()) === 5, "the label cleared");

  await page.getByRole("button", { name: "1 Closed" }).click();
  await row(page, 7).getByText(/#7 · closed .* by octocat/).waitFor();
});

test("issues view: open an issue, add a label and an assignee, make a branch from it", async (t) => {
  const { page, repo } = await openIssues(t, "issues-detail");
  await row(page, 1).click();
  const detail = page.getByTestId("issue-detail");
  await detail.getByRole("heading", { name: "Crash when opening an empty repository" }).waitFor();
  await detail.getByText("No comments yet.").waitFor();
  await detail.getByText("Sub-issues (0/1)").waitFor();
  await detail.getByText("Explain where tokens are kept").waitFor();
  await detail.locator('section[aria-label="Type"]').getByText("Bug").waitFor();
  await detail.locator('section[aria-label="Milestone"]').getByText("v1.0").waitFor();

  // A press outside a pop-up list closes it.
  const closePopUp = () => detail.getByRole("heading", { name: "Crash when opening an empty repository" }).click();
  const patches = () => sent("PATCH", `/repos/${OWNER}/${REPO}/issues/1`);
  await detail.getByRole("button", { name: "Edit labels" }).click();
  await page.getByRole("menuitemcheckbox", { name: /enhancement/ }).click();
  await eventually(() => patches().length === 1, "the label edit");
  assert.deepEqual(patches()[0].body, { labels: ["bug", "odd colour", "enhancement"] });
  await closePopUp();
  await detail.locator('section[aria-label="Labels"]').getByText("enhancement", { exact: true }).waitFor();

  await detail.getByRole("button", { name: "Edit assignees" }).click();
  await page.getByRole("menuitemcheckbox", { name: /hubot/ }).click();
  await page.getByText("Assigned hubot").waitFor();
  assert.deepEqual(patches()[1].body, { assignees: ["hubot"] });
  await closePopUp();
  await detail.locator('section[aria-label="Assignees"]').getByText("hubot").waitFor();

  await detail.getByRole("button", { name: "Create Branch" }).click();
  // The branch starts from the default branch unless another start is picked.
  const startFrom = page.getByRole("dialog", { name: "Create a branch for this issue" });
  await startFrom.getByRole("option", { name: "main (default)" }).waitFor({ state: "attached" });
  assert.equal(await startFrom.getByLabel("Start from").inputValue(), "main");
  await startFrom.getByRole("button", { name: "Create", exact: true }).click();
  await page.getByText("Branch created").waitFor();
  await page.getByText("Switched to issue-1-crash-when-opening-an-empty-repository").waitFor();
  await eventually(() => git(repo.path, "rev-parse", "--abbrev-ref", "HEAD").trim() === "issue-1-crash-when-opening-an-empty-repository", "the branch checked out");
  await saveScreenshot(page, "issues-detail");

  // Clearing the milestone removes it on GitHub (a null milestone, said outright).
  await detail.getByRole("button", { name: "Edit milestone" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Clear milestone" }).click();
  await detail.locator('section[aria-label="Milestone"]').getByText("No milestone").waitFor();
  await eventually(() => patches().some((p) => JSON.stringify(p.body) === '{"milestone":null}'), "the milestone removal");
  assert.equal(github.state.issueStore.issues.find((i) => i.number === 1).milestone, null);
});

test("issues view: projects GitHub could not read are named where they would be, not shown as none", async (t) => {
  github.state.issueStore.refuseProjects = true;
  t.after(() => (github.state.issueStore.refuseProjects = false));
  const { page } = await openIssues(t, "issues-projects-refused");
  await row(page, 2).click();
  const detail = page.getByTestId("issue-detail");
  await detail.getByRole("heading", { name: "Add a dark theme" }).waitFor();
  const projects = detail.locator('section[aria-label="Projects"]');
  const reason = projects.getByRole("alert");
  await reason.waitFor();
  assert.match(await reason.textContent(), /HTTP 502: Server Error/);
  assert.equal(await projects.getByText("None yet").count(), 0);
  await detail.getByRole("button", { name: "Edit projects" }).click();
  await page.getByRole("dialog", { name: "Filter projects" }).getByRole("alert").waitFor();
  assert.equal(await page.getByText("No projects available.").count(), 0);
  await saveScreenshot(page, "issues-projects-refused");
});

test("issues view: create an issue; a milestone GitHub refuses is named, the issue stays", async (t) => {
  const { page } = await openIssues(t, "issues-create");
  await page.getByRole("button", { name: "New Issue" }).click();
  const form = page.getByTestId("issue-create");
  await form.getByPlaceholder("Issue title").fill("Support sparse checkouts");
  await form.getByPlaceholder("Describe the issue...").fill("Large repositories need it.");
  await form.getByRole("button", { name: "Edit labels" }).click();
  await page.getByRole("menuitemcheckbox", { name: /bug/ }).click();
  await form.getByPlaceholder("Issue title").click();
  await form.getByRole("button", { name: "Edit milestone" }).click();
  await page.getByRole("menuitemcheckbox", { name: "Frozen" }).click();
  await form.locator('section[aria-label="Milestone"]').getByText("Frozen").waitFor();
  await saveScreenshot(page, "issues-create");

  await form.getByRole("button", { name: "Create Issue" }).click();
  await page.getByText("Issue created with problems").waitFor();
  await page.getByText("Not applied: milestone Frozen").waitFor();
  const posts = sent("POST", `/repos/${OWNER}/${REPO}/issues`);
  assert.equal(posts.length, 1);
  assert.deepEqual(posts[0].body, { title: "Support sparse checkouts", body: "Large repositories need it.", labels: ["bug"], assignees: [] });
  const created = github.state.issueStore.issues.find((i) => i.title === "Support sparse checkouts");
  assert.ok(created, "the issue exists on GitHub");
  assert.equal(created.milestone, null);
  await row(page, created.number).waitFor();
  // The toast has slid in by now.
  await page.waitForTimeout(500);
  await saveScreenshot(page, "issues-created");
});

test("issues view: two issues closed from their page leave the open list, and the counts say so, also after a while", async (t) => {
  // The repository's issues from here on: two open, two closed.
  const store = github.state.issueStore;
  const issue = (n, fields) => standInIssue(OWNER, REPO, n, fields);
  store.issues.splice(0, store.issues.length, issue(301, { title: "First to close" }), issue(302, { title: "Second to close" }), issue(303, { title: "Closed before", state: "closed" }), issue(304, { title: "Also closed before", state: "closed" }));
  const { page } = await openIssues(t, "issues-close-two");
  await page.getByRole("button", { name: "2 Open" }).waitFor();
  await page.getByRole("button", { name: "2 Closed" }).waitFor();

  for (const n of [301, 302]) {
    await row(page, n).click();
    const detail = page.getByTestId("issue-detail");
    await detail.getByRole("button", { name: "Close issue" }).click();
    await page.getByRole("heading", { name: "Issues", exact: true }).waitFor();
    await eventually(async () => (await row(page, n).count()) === 0, `#${n} out of the open list`);
  }
  assert.equal(store.issues.filter((i) => i.state === "open").length, 0, "both closed on GitHub");
  await page.getByRole("button", { name: "0 Open" }).waitFor();
  await page.getByRole("button", { name: "4 Closed" }).waitFor();
  await saveScreenshot(page, "issues-closed-two");

  // Past the reload after the writes and the window that kept the changed issues over GitHub's answers.
  await page.waitForTimeout(15_000);
  assert.equal(await rows(page).count(), 0);
  await page.getByRole("button", { name: "0 Open" }).waitFor({ timeout: 1_000 });
  await page.getByRole("button", { name: "4 Closed" }).waitFor({ timeout: 1_000 });
  await page.getByRole("button", { name: "4 Closed" }).click();
  await eventually(async () => (await rows(page).count()) === 4, "the four closed issues");
  await saveScreenshot(page, "issues-closed-two-later");
});

