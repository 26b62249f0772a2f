// The AI settings against a loopback stand-in of the AI service: a `korvane --serve` of this
// file's own is pointed at it, so the key check and the prompt trial run through the real core
// and nothing reaches the real service. A key must be checked before it is stored, stored only
// in the private credentials file, and never shown back in the clear unless asked for.

import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  branchRow,
  choosePaths,
  emitEvent as emitThrough,
  launchBrowser,
  makeRepo,
  openPage,
  saveScreenshot,
  startOwnServer,
} from "./harness.mjs";
import { startAiStandIn } from "./standins/ai.mjs";

const GOOD_KEY = "sk-ant-e2e-good-key-7f3a9c21d4";
const BAD_KEY = "sk-ant-e2e-wrong-key-0b1e55aa";

let ai;
let server;
let browser;

const pageAddress = () => server.pageAddress;
const korvaneDir = () => join(server.home, ".korvane");
const readOr = (path, fallback) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return fallback;
  }
};
const debugLogText = () => readOr(join(korvaneDir(), "log", "korvane.log"), "");

const emitEvent = (page, event, payload) => emitThrough(page, event, payload, server.token);

/** Opens the settings on the AI tab as the commit bar's key button does; the tab listens once it has loaded. */
async function openAiSettings(page) {
  const region = page.getByRole("region", { name: "AI settings" });
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "navigate-settings", { tab: "ai" });
    try {
      await region.waitFor({ timeout: 3_000 });
      return region;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
}

before(async () => {
  ai = await startAiStandIn({ keys: [GOOD_KEY] });
  server = await startOwnServer("ai", { KORVANE_ANTHROPIC_BASE_URL: ai.base });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await ai?.close();
});

test("an AI key is checked before it is stored, kept private, and a prompt trial uses it", async (t) => {
  const repo = makeRepo("ai-settings", { files: { "README.md": "# Demo\n" } });
  repo.commit("Add the greeting", { "hello.txt": "hello\n" });

  const { page, context, problems } = await openPage(browser, t, { width: 1400, height: 1000 });
  // With the debug log on, whatever the page logs of these calls is there to be checked.
  await context.addInitScript(() => localStorage.setItem("korvane:debugLogging", "true"));
  await page.goto(pageAddress());
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  await branchRow(page, "main").waitFor();

  const settings = await openAiSettings(page);
  await settings.getByText("API Keys & Model").waitFor();
  const keyRow = settings.getByRole("group", { name: "Anthropic API Key" });
  await keyRow.getByText("Not set — optional for AI features, or set ANTHROPIC_API_KEY", { exact: true }).waitFor();

  // A key the service refuses is not written.
  await keyRow.getByRole("button", { name: "Set globally" }).click();
  const field = keyRow.locator("input");
  assert.equal(await field.getAttribute("type"), "password");
  assert.equal(await field.inputValue(), "");
  await field.fill(BAD_KEY);
  await keyRow.getByRole("button", { name: "Save", exact: true }).click();
  await page.getByText("Invalid credential").waitFor();
  await page.getByText("The Anthropic API Key was rejected by the API. Please check the value and try again.").waitFor();
  const checks = ai.requests.filter((r) => r.path === "/v1/models");
  assert.deepEqual(
    checks.map((r) => r.headers["x-api-key"]),
    [BAD_KEY],
  );
  assert.equal(readOr(join(korvaneDir(), "credentials"), "").includes(BAD_KEY), false);

  // The right one is checked, then stored in the private file.
  await field.fill(GOOD_KEY);
  await keyRow.getByRole("button", { name: "Save", exact: true }).click();
  await page.getByText("Anthropic API Key updated (global)").waitFor();
  await keyRow.getByText(`••••${GOOD_KEY.slice(-4)}`).waitFor();
  assert.deepEqual(
    ai.requests.filter((r) => r.path === "/v1/models").map((r) => r.headers["x-api-key"]),
    [BAD_KEY, GOOD_KEY],
  );
  const credentials = join(korvaneDir(), "credentials");
  assert.ok(readFileSync(credentials, "utf8").includes(GOOD_KEY));
  assert.equal(statSync(credentials).mode & 0o777, 0o600);
  assert.equal(statSync(korvaneDir()).mode & 0o777, 0o700);
  assert.equal(existsSync(join(repo.path, ".korvane.env")), false, "a global key stays out of the working tree");

  // A token set for this repository goes to its own private file, which git is told to ignore
  // before it is written; a Bitbucket token has no check.
  const BITBUCKET = "bb-e2e-token-5d2e8f";
  const bbRow = settings.getByRole("group", { name: "Bitbucket Token" });
  await bbRow.getByRole("button", { name: "Set for this repo" }).click();
  await bbRow.locator("input").fill(BITBUCKET);
  await bbRow.getByRole("button", { name: "Save", exact: true }).click();
  await page.getByText("Bitbucket Token updated (repo)").waitFor();
  await bbRow.getByText("repo", { exact: true }).waitFor();
  const repoFile = join(repo.path, ".korvane.env");
  assert.ok(readFileSync(repoFile, "utf8").includes(BITBUCKET));
  assert.equal(statSync(repoFile).mode & 0o777, 0o600);
  assert.match(readFileSync(join(repo.path, ".git", "info", "exclude"), "utf8"), /^\.korvane\.env$/m);
  assert.equal(repo.git("status", "--porcelain"), "");
  assert.equal(ai.requests.filter((r) => r.path === "/v1/models").length, 2, "no check for a Bitbucket token");

  // Shown in the clear only on request, and hidden again once the pointer leaves the row.
  const bodyText = () => page.evaluate(() => document.documentElement.outerHTML + document.body.innerText);
  assert.equal((await bodyText()).includes(GOOD_KEY), false);
  await keyRow.getByRole("button", { name: "Show", exact: true }).click();
  await keyRow.getByText(GOOD_KEY).waitFor();
  await page.mouse.move(5, 995);
  await keyRow.getByText(`••••${GOOD_KEY.slice(-4)}`).waitFor();
  assert.equal((await bodyText()).includes(GOOD_KEY), false);

  // A trial of an edited commit prompt reaches the service with that prompt and the stored key.
  ai.reply = (body) => `feat: answer to "${body.system?.[0]?.text}"`;
  const prompts = settings.getByText("AI Prompts");
  await prompts.waitFor();
  await settings.getByRole("button", { name: "Edit Commit Messages prompt" }).click();
  const dialog = page.getByRole("dialog", { name: "Edit Commit Messages Prompt" });
  const editor = dialog.getByRole("textbox", { name: "Commit Messages prompt" });
  await editor.fill("Write the summary in capitals.");
  await dialog.getByText("Modified").waitFor();
  await dialog.getByRole("button", { name: "Test", exact: true }).click();
  const result = dialog.getByRole("region", { name: "Test Result" });
  await result.getByText('feat: answer to "Write the summary in capitals."').waitFor();
  const trial = ai.requests.filter((r) => r.path === "/v1/messages");
  assert.equal(trial.length, 1);
  assert.equal(trial[0].headers["x-api-key"], GOOD_KEY);
  assert.equal(trial[0].body.model, "claude-haiku-4-5");
  assert.equal(trial[0].body.system[0].text, "Write the summary in capitals.");
  // The commit trial works on the last commit's changes when nothing is staged.
  assert.match(trial[0].body.messages[0].content, /hello/);
  await saveScreenshot(page, "ai-prompt-trial");

  // Closing without saving asks first, then leaves the prompt as it was; the trial is counted as usage.
  await dialog.getByRole("button", { name: "Close" }).click();
  const discard = page.getByRole("dialog", { name: "Discard changes?" });
  await discard.getByRole("button", { name: "Discard", exact: true }).click();
  await dialog.waitFor({ state: "hidden" });
  await settings.getByRole("button", { name: /^claude-haiku-4-5/ }).waitFor();
  await settings.getByRole("button", { name: /^claude-haiku-4-5/ }).click();
  await settings.getByText("Prompt Tests").waitFor();
  assert.equal(readOr(join(korvaneDir(), "korvanerc"), "").includes("Write the summary in capitals."), false);
  await saveScreenshot(page, "ai-settings");

  // Nothing the page or the core logged carries either key.
  const log = debugLogText();
  assert.ok(log.length > 0, "the debug log was written");
  assert.equal(log.includes(GOOD_KEY), false);
  assert.equal(log.includes(BAD_KEY), false);
  assert.equal(log.includes(BITBUCKET), false);
  assert.equal(JSON.stringify(await page.evaluate(() => ({ ...localStorage }))).includes(GOOD_KEY), false);
  assert.deepEqual(problems, []);
});

test("a prompt is edited as Markdown, with the toolbar and a preview", async (t) => {
  const repo = makeRepo("ai-prompt-editor", { files: { "README.md": "# Demo\n" } });
  const { page, problems } = await openPage(browser, t, { width: 1400, height: 1000 });
  await page.goto(pageAddress());
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  await branchRow(page, "main").waitFor();

  const settings = await openAiSettings(page);
  await settings.getByText("AI Prompts").waitFor();
  await settings.getByRole("button", { name: "Edit Release Notes prompt" }).click();
  const dialog = page.getByRole("dialog", { name: "Edit Release Notes Prompt" });
  const write = dialog.getByRole("tab", { name: "Write", exact: true });
  const preview = dialog.getByRole("tab", { name: "Preview", exact: true });
  await write.waitFor();
  await preview.waitFor();
  const toolbar = dialog.getByRole("toolbar", { name: "Formatting" });
  // The page runs on Linux here: the tooltips name Ctrl, not the macOS key.
  assert.equal(await toolbar.getByRole("button", { name: "Bold" }).getAttribute("title"), "Bold (Ctrl+B)");

  const editor = dialog.getByRole("textbox", { name: "Release Notes prompt" });
  await editor.fill("## Sections\n\nGroup by kind.");
  await editor.press("End");
  await editor.press("Shift+Home");
  await toolbar.getByRole("button", { name: "Bold" }).click();
  assert.equal(await editor.inputValue(), "## Sections\n\n**Group by kind.**");
  await saveScreenshot(page, "ai-prompt-editor");

  await preview.click();
  await dialog.getByRole("heading", { name: "Sections" }).waitFor();
  assert.equal(await dialog.locator("strong").textContent(), "Group by kind.");
  await saveScreenshot(page, "ai-prompt-preview");
  await write.click();
  assert.equal(await editor.inputValue(), "## Sections\n\n**Group by kind.**");

  // Lists in the preview keep their markers.
  await editor.fill("Kinds:\n\n- Features\n- Fixes\n\n1. First\n2. Second");
  await preview.click();
  assert.equal(await preview.getAttribute("aria-selected"), "true");
  const markers = await dialog
    .getByRole("tabpanel")
    .locator("li")
    .evaluateAll((items) => items.map((li) => getComputedStyle(li).listStyleType));
  assert.deepEqual(markers, ["disc", "disc", "decimal", "decimal"]);
  await saveScreenshot(page, "ai-prompt-preview-lists");

  // Unsaved text is not dropped unasked.
  await page.keyboard.press("Escape");
  const ask = page.getByRole("dialog", { name: "Discard changes?" });
  await ask.waitFor();
  await ask.getByRole("button", { name: "Cancel" }).click();
  await ask.waitFor({ state: "hidden" });
  await dialog.getByRole("tab", { name: "Write", exact: true }).click();
  assert.equal(await editor.inputValue(), "Kinds:\n\n- Features\n- Fixes\n\n1. First\n2. Second");
  await page.keyboard.press("Escape");
  await ask.getByRole("button", { name: "Discard" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.deepEqual(problems, []);
});
