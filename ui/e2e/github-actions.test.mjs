// The GitHub area's Actions tab against a GitHub stand-in: a run's jobs and a job's log, then
// re-run and cancel, each write checked in the requests the stand-in received.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, eventually, makeRepo, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startActionsStandIn } from "./standins/github-actions.mjs";

const TOKEN = "ghp_actions0123456789abcdefghijklmnopqrst";
const browser = useBrowser();
let github;
let korvane;

before(async () => {
  github = await startActionsStandIn({ tokens: [TOKEN] });
  korvane = await startOwnServer("actions", { KORVANE_GITHUB_API_URL: github.base, GITHUB_TOKEN: TOKEN });
});

after(async () => {
  await korvane?.stop();
  await github?.close();
});

const emitOwn = (page, event, payload) => emitEvent(page, event, payload, korvane.token);

async function openActions(t, name) {
  const repo = makeRepo(name, { files: { "README.md": "demo\n" } });
  repo.git("remote", "add", "origin", "https://github.com/octo-org/demo.git");
  return openActionsFor(t, repo);
}

async function openActionsFor(t, repo) {
  const opened = await openRepoPage(browser(), t, repo, { address: korvane.pageAddress, width: 1500, height: 950 });
  const { page } = opened;
  const heading = page.getByRole("heading", { name: "Workflow Runs" });
  for (let attempt = 0; !(await heading.isVisible()); attempt++) {
    await emitOwn(page, "navigate-github", { tab: "actions" });
    const tab = page.getByRole("tab", { name: "Actions", exact: true });
    if (await tab.isVisible().catch(() => false)) await tab.click();
    if (attempt >= 9) await heading.waitFor({ timeout: 3_000 });
    await heading.waitFor({ timeout: 1_500 }).catch(() => {});
  }
  return { ...opened, runs: page.getByRole("list", { name: "Workflow runs" }) };
}

const runRow = (page, id) => page.locator(`[data-run-id="${id}"]`);
const posted = (path) => github.requests.filter((r) => r.method === "POST" && r.path === path);

test("github actions: a run's jobs and a failing job's log", async (t) => {
  const { page, problems } = await openActions(t, "actions-log");
  await page.getByRole("button", { name: "3 All" }).waitFor();
  await page.getByRole("button", { name: "1 Running" }).waitFor();
  await page.getByRole("button", { name: "1 Failed" }).waitFor();

  const failed = runRow(page, 30433641);
  await failed.getByRole("button", { expanded: false }).first().click();
  const testJob = failed.locator('[data-job="test"]');
  await testJob.waitFor();
  await failed.locator('[data-job="build"]').waitFor();
  assert.ok(github.requests.some((r) => r.method === "GET" && r.path === "/repos/octo-org/demo/actions/runs/30433641/jobs"));

  await testJob.getByRole("button", { expanded: false }).click();
  await testJob.locator('[data-step="Run tests"]').waitFor();
  await testJob.getByRole("button", { name: "View logs" }).click();
  const pane = page.getByLabel("Job log");
  await pane.getByText("5 lines").waitFor();
  await pane.getByText("##[error]Process completed with exit code 1.").waitFor();
  assert.ok(github.requests.some((r) => r.path === "/repos/octo-org/demo/actions/jobs/399444497/logs"));
  // The runner's time stands in the gutter, not in the text.
  assert.equal(await pane.getByText("2024-01-02T03:04:07").count(), 0);
  assert.equal(await pane.locator('[data-tone="error"]').count(), 1);
  await saveScreenshot(page, "actions-log");

  await pane.getByRole("button", { name: "Close logs" }).click();
  await pane.waitFor({ state: "detached" });
  assert.deepEqual(problems, []);
});

test("github actions: re-run a failed run and cancel a running one", async (t) => {
  const { page, problems } = await openActions(t, "actions-write");

  await runRow(page, 30433641).getByRole("button", { name: "Re-run workflow" }).click();
  await page.getByText("Workflow re-run triggered").waitFor();
  await eventually(() => posted("/repos/octo-org/demo/actions/runs/30433641/rerun").length === 1, "the re-run request");

  const running = runRow(page, 30433642);
  await running.getByRole("button", { name: "Cancel workflow" }).click();
  await page.getByText("Workflow cancelled").waitFor();
  await eventually(() => posted("/repos/octo-org/demo/actions/runs/30433642/cancel").length === 1, "the cancel request");
  await running.getByText("Cancelled", { exact: true }).waitFor();
  await running.getByRole("button", { name: "Cancel workflow" }).waitFor({ state: "detached" });
  // A cancelled run can be run again.
  await running.getByRole("button", { name: "Re-run workflow" }).waitFor();
  await saveScreenshot(page, "actions-runs");

  for (const r of github.requests.filter((r) => r.method === "POST")) assert.equal(r.authorization, `Bearer ${TOKEN}`);
  assert.deepEqual(problems, []);
});

const DEPLOY_WORKFLOW = `name: Deploy
on:
  workflow_dispatch:
    inputs:
      environment:
        description: Where to deploy
        required: true
        default: staging
        type: choice
        options:
          - staging
          - production
      dry-run:
        description: Only print what would change
        type: boolean
jobs:
  deploy:
    runs-on: ubuntu-latest
    steps:
      - run: echo deploy
`;

test("github actions: dispatch a workflow with its inputs, and the overview's CI panel", async (t) => {
  const repo = makeRepo("actions-trigger", { files: { "README.md": "demo\n", ".github/workflows/deploy.yml": DEPLOY_WORKFLOW } });
  repo.git("remote", "add", "origin", "https://github.com/octo-org/demo.git");
  // A remote-tracking main without a fetch, so the branch counts as having a remote.
  repo.git("update-ref", "refs/remotes/origin/main", "HEAD");
  repo.git("branch", "--set-upstream-to=origin/main", "main");
  const { page, problems } = await openActionsFor(t, repo);

  await page.getByRole("button", { name: "Dispatch", exact: true }).click();
  const form = page.getByLabel("Trigger Workflow");
  const workflow = form.locator('select[aria-label="Workflow"]');
  await workflow.locator("option", { hasText: "Deploy" }).waitFor({ state: "attached" });
  // A disabled workflow is not offered.
  assert.equal(await workflow.locator("option", { hasText: "Nightly" }).count(), 0);
  await workflow.selectOption({ label: "Deploy" });
  await form.getByText("Where to deploy").waitFor();
  await form.locator('select[aria-label="environment"]').selectOption("production");
  await saveScreenshot(page, "actions-dispatch");
  await form.getByRole("button", { name: "Run workflow" }).click();
  await page.getByText("Workflow triggered").waitFor();
  await form.waitFor({ state: "detached" });
  await eventually(() => github.state.dispatches.length === 1, "the dispatch request");
  // The untouched boolean is left to the workflow's own default.
  assert.deepEqual(github.state.dispatches[0], { workflowId: 161336, ref: "main", inputs: { environment: "production" } });

  await page.getByRole("tab", { name: "Overview", exact: true }).click();
  const panel = page.getByRole("region", { name: "CI Status" });
  const row = panel.locator('[data-branch="main"]');
  await row.waitFor();
  await row.getByText("current").waitFor();
  await row.getByLabel("Run history").locator("button").first().waitFor();
  await row.getByRole("button", { expanded: false }).first().click();
  await panel.getByText("#2").first().waitFor();
  await saveScreenshot(page, "actions-ci-panel");
  assert.deepEqual(problems, []);
});
