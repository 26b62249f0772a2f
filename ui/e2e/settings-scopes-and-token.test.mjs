// The settings view against a `korvane --serve` of this file's own, whose GitHub address is a
// loopback stand-in: values written at the repository's scope and the global one (checked in
// the files the core writes), and a GitHub token checked with the stand-in before it is stored
// and never shown back, neither in the page nor in any log.

import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import {
  branchRow,
  choosePaths,
  emitEvent as emitThrough,
  eventually,
  launchBrowser,
  makeRepo,
  openPage,
  saveScreenshot,
  startOwnServer,
  toolbar,
} from "./harness.mjs";
import { startGithubStandIn } from "./standins/github.mjs";

const GOOD_TOKEN = "ghp_e2eGoodToken0123456789abcdefWXYZ";
const BAD_TOKEN = "ghp_e2eRejectedToken9876543210";

let github;
let server;
let browser;

const home = () => server.home;
const pageAddress = () => server.pageAddress;
const readIfThere = (path) => (existsSync(path) ? readFileSync(path, "utf8") : "");
const readJsonIfThere = (path) => (existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : {});
const globalConfig = () => readJsonIfThere(join(home(), ".korvane", "korvanerc"));
const credentialsPath = () => join(home(), ".korvane", "credentials");
const debugLogText = () => readIfThere(join(home(), ".korvane", "log", "korvane.log"));

before(async () => {
  github = await startGithubStandIn({ tokens: [GOOD_TOKEN] });
  server = await startOwnServer("settings", { KORVANE_GITHUB_API_URL: github.base });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await github?.close();
});

/**
 * A page of its own with debug logging on (so that whatever the page logs does reach the log
 * file), every console line kept, and `repo` opened from the welcome screen.
 */
async function openRepo(t, repo) {
  const opened = await openPage(browser, t, { width: 1400, height: 1000 });
  const consoleLines = [];
  opened.page.on("console", (m) => consoleLines.push(m.text()));
  await opened.context.addInitScript(() => localStorage.setItem("korvane:debugLogging", "true"));
  await opened.page.goto(pageAddress());
  await opened.page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(opened.page, [repo.path]);
  await branchRow(opened.page, "main").waitFor();
  return { ...opened, consoleLines };
}

const emitEvent = (page, event, payload) => emitThrough(page, event, payload, server.token);

const settingsView = (page) => page.getByRole("region", { name: "Settings" });

async function chooseInterval(page, label) {
  await settingsView(page).getByRole("combobox", { name: "Auto-Fetch Interval" }).click();
  await page.getByRole("option", { name: label, exact: true }).click();
}

test("a value set for the repository overrides the global one until the override is cleared", async (t) => {
  const repo = makeRepo("settings-scope", { files: { "README.md": "scope\n" } });
  const { page, problems } = await openRepo(t, repo);
  await toolbar(page).getByRole("button", { name: "Settings" }).click();
  const row = settingsView(page).getByRole("group", { name: "Auto-Fetch Interval" });
  await row.getByText("Every 5 minutes").waitFor();
  assert.equal(await row.locator("[data-source]").textContent(), "default");

  // Globally: every repository without a value of its own fetches every ten minutes.
  await row.getByRole("button", { name: "Set globally" }).click();
  await chooseInterval(page, "Every 10 minutes");
  await row.getByRole("button", { name: "Save" }).click();
  await page.getByText("Auto-fetch interval updated (global)").waitFor();
  await row.getByText("Every 10 minutes").waitFor();
  assert.equal(await row.locator("[data-source]").textContent(), "global");
  assert.equal(globalConfig().autoFetchInterval, "10");

  // This repository alone: its own file wins over the global one, which stays as it was.
  await row.getByRole("button", { name: "Override locally" }).click();
  await chooseInterval(page, "Every 30 minutes");
  await row.getByRole("button", { name: "Save" }).click();
  await page.getByText("Auto-fetch interval updated (repo)").waitFor();
  await row.getByText("Every 30 minutes").waitFor();
  assert.equal(await row.locator("[data-source]").first().textContent(), "repo");
  assert.equal(readJsonIfThere(join(repo.path, ".korvanerc")).autoFetchInterval, "30");
  assert.equal(globalConfig().autoFetchInterval, "10");
  await saveScreenshot(page, "settings-general");

  await row.getByRole("button", { name: "Clear repo override" }).click();
  await page.getByText("Repo override removed").waitFor();
  await row.getByText("Every 10 minutes").waitFor();
  assert.equal(await row.locator("[data-source]").textContent(), "global");
  assert.equal(readJsonIfThere(join(repo.path, ".korvanerc")).autoFetchInterval, undefined);
  assert.equal(globalConfig().autoFetchInterval, "10");

  // The shortcut reference spells alternatives and ranges as whole key combinations, in this
  // platform's keys.
  const alternatives = settingsView(page).getByText("Shift+Up / Shift+Down", { exact: true });
  await alternatives.scrollIntoViewIfNeeded();
  await settingsView(page).getByText("Ctrl+1–Ctrl+9", { exact: true }).waitFor();
  assert.equal(await settingsView(page).getByText(/⌘/).count(), 0);
  await saveScreenshot(page, "settings-shortcuts");

  // Every repository entry reads as words, and one that no file sets shows what applies instead.
  await settingsView(page).getByRole("tab", { name: "Git" }).click();
  const stashes = settingsView(page).getByRole("group", { name: "Show stashes in commit graph" });
  await stashes.getByText("true", { exact: true }).waitFor();
  await settingsView(page).getByRole("group", { name: "Clone Protocol" }).getByText("https", { exact: true }).waitFor();
  assert.equal(await settingsView(page).getByText("showStashesInGraph").count(), 0);
  await stashes.scrollIntoViewIfNeeded();
  await saveScreenshot(page, "settings-repository");

  // The usage-ping switch is the page's own, kept in local storage for the next start.
  await settingsView(page).getByRole("tab", { name: "Developer" }).click();
  const analytics = settingsView(page).getByRole("switch", { name: "Anonymous usage analytics" });
  assert.equal(await analytics.getAttribute("aria-checked"), "true");
  await analytics.click();
  assert.equal(await analytics.getAttribute("aria-checked"), "false");
  assert.equal(await page.evaluate(() => localStorage.getItem("korvane:telemetry")), "false");
  await settingsView(page).getByText("Send one ping each time Korvane starts", { exact: false }).waitFor();
  await saveScreenshot(page, "settings-developer");

  // The close button hands the window back to the log.
  await settingsView(page).getByRole("button", { name: "Close settings" }).click();
  await settingsView(page).waitFor({ state: "detached" });
  assert.deepEqual(problems, []);
});

test("a GitHub token is checked with the service, stored, and never shown back unasked", async (t) => {
  const repo = makeRepo("settings-token", { files: { "README.md": "token\n" } });
  const { page, problems, consoleLines } = await openRepo(t, repo);

  // What the commit bar and the welcome screen send to open the settings at a tab.
  const credentials = settingsView(page).getByRole("tab", { name: "AI & Credentials" });
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "navigate-settings", { tab: "ai" });
    try {
      await credentials.and(page.locator('[aria-selected="true"]')).waitFor({ timeout: 3_000 });
      break;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
  const row = settingsView(page).getByRole("group", { name: "GitHub Access Token" });
  await row.getByRole("button", { name: "Set globally" }).click();
  const field = row.locator("input");
  assert.equal(await field.getAttribute("type"), "password");

  // A token the service refuses is not written.
  await field.fill(BAD_TOKEN);
  await row.getByRole("button", { name: "Save" }).click();
  await page.getByText("Invalid credential").waitFor();
  assert.ok(github.requests.some((r) => r.path === "/user" && r.authorization === `Bearer ${BAD_TOKEN}`));
  assert.equal(readIfThere(credentialsPath()).includes(BAD_TOKEN), false);

  // One it accepts is, in a file only its owner can read.
  await field.fill(GOOD_TOKEN);
  await row.getByRole("button", { name: "Save" }).click();
  await page.getByText("GitHub Access Token updated (global)").waitFor();
  await row.getByText(`••••${GOOD_TOKEN.slice(-4)}`).waitFor();
  assert.ok(github.requests.some((r) => r.path === "/user" && r.authorization === `Bearer ${GOOD_TOKEN}`));
  assert.equal(JSON.parse(readFileSync(credentialsPath(), "utf8")).githubAccessToken, GOOD_TOKEN);
  assert.equal(statSync(credentialsPath()).mode & 0o777, 0o600);
  assert.equal(statSync(dirname(credentialsPath())).mode & 0o777, 0o700);
  await saveScreenshot(page, "settings-credentials");

  const nowhere = async (what) => {
    assert.equal((await page.content()).includes(GOOD_TOKEN), false, `${what}: the page`);
    const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.equal(storage.includes(GOOD_TOKEN), false, `${what}: local storage`);
    assert.equal(consoleLines.some((line) => line.includes(GOOD_TOKEN)), false, `${what}: the page's console`);
    assert.equal(debugLogText().includes(GOOD_TOKEN), false, `${what}: the debug log`);
    assert.equal(server.output().includes(GOOD_TOKEN), false, `${what}: the server's output`);
  };
  await nowhere("after saving");
  // The debug log is on and was written to, so its silence about the token means something.
  await eventually(() => debugLogText().includes("[nav]"), "the page's lines in the debug log");

  // Shown in the clear on an explicit click, and hidden again once the pointer leaves the row.
  await row.getByRole("button", { name: "Show" }).click();
  await row.getByText(GOOD_TOKEN).waitFor();
  await page.mouse.move(5, 5);
  await row.getByText(`••••${GOOD_TOKEN.slice(-4)}`).waitFor();
  await nowhere("after a reveal");

  // A token kept for this repository only lives in its working tree, where git must not pick
  // it up: the file is excluded before it is written.
  const bitbucket = settingsView(page).getByRole("group", { name: "Bitbucket Token" });
  await bitbucket.getByRole("button", { name: "Set for this repo" }).click();
  await bitbucket.locator("input").fill("bb-e2e-repo-token");
  await bitbucket.getByRole("button", { name: "Save" }).click();
  await page.getByText("Bitbucket Token updated (repo)").waitFor();
  assert.equal(JSON.parse(readFileSync(join(repo.path, ".korvane.env"), "utf8")).bitbucketToken, "bb-e2e-repo-token");
  assert.match(readFileSync(join(repo.path, ".git", "info", "exclude"), "utf8"), /^\.korvane\.env$/m);
  assert.equal(repo.git("status", "--porcelain", "--", ".korvane.env"), "");
  assert.ok(!github.requests.some((r) => r.authorization?.includes("bb-e2e-repo-token")), "a Bitbucket token is not sent to GitHub");
  assert.deepEqual(problems, []);
});
