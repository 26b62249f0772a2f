// The pull-request form's "Generate with AI" against loopback stand-ins of GitHub and the AI
// service: a reply that is not the TITLE:/BODY: form the prompt asks for, or an answer that is
// not JSON at all, is shown as a failure and leaves the title and body the user typed; a reply
// in form then fills both and the error line goes.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { emitEvent, makeSharedRepos, openRepoPage, saveScreenshot, startOwnServer, useBrowser } from "./harness.mjs";
import { startAiStandIn } from "./standins/ai.mjs";
import { startPrStandIn } from "./standins/github-prs.mjs";

const AI_KEY = "sk-ant-e2e-pr-text-5c81d07e";
const OUT_OF_FORM = "The AI service's answer was not in the expected form (a TITLE: line and a BODY: section).";
const UNREADABLE = "Invalid Anthropic response: the service's answer could not be read.";

const browser = useBrowser();
let github;
let ai;
let own;

before(async () => {
  github = await startPrStandIn({ owner: "octo", name: "demo", prs: [] });
  ai = await startAiStandIn({ keys: [AI_KEY] });
  own = await startOwnServer("pr-ai", {
    KORVANE_GITHUB_API_URL: github.base,
    GITHUB_TOKEN: "ghp_e2e_pr_ai_text",
    KORVANE_ANTHROPIC_BASE_URL: ai.base,
    ANTHROPIC_API_KEY: AI_KEY,
  });
});

after(async () => {
  await own?.stop();
  await ai?.close();
  await github?.close();
});

test("pr ai text: an AI reply out of form leaves the typed title and body and says why", async (t) => {
  const { origin, mine } = makeSharedRepos("pr-ai-text", { "README.md": "demo\n" });
  mine.git("remote", "set-url", "origin", "https://github.com/octo/demo.git");
  mine.git("remote", "set-url", "--push", "origin", origin);
  mine.git("checkout", "-q", "-b", "feature/widget");
  mine.commit("Add the widget", { "widget.txt": "widget\n" });

  const { page } = await openRepoPage(browser(), t, mine, { address: own.pageAddress, branch: "feature/widget" });
  await emitEvent(page, "open-pr-view", { create: true }, own.token);
  await page.getByText("1 commit", { exact: true }).waitFor();
  const title = page.getByPlaceholder("PR title");
  const body = page.getByPlaceholder("Describe your changes...");
  const errorLine = page.getByTestId("pr-create-error");
  const generate = page.getByRole("button", { name: "Generate with AI" });
  await title.fill("Add the widget, by hand");
  await body.fill("What I wrote myself.");

  ai.reply = () => "I am not sure what you mean.";
  await generate.click();
  await errorLine.getByText(OUT_OF_FORM, { exact: true }).waitFor();
  assert.equal(await title.inputValue(), "Add the widget, by hand");
  assert.equal(await body.inputValue(), "What I wrote myself.");
  await saveScreenshot(page, "pr-ai-text-out-of-form");

  // An answer cut short is no JSON: said in plain words, never the JSON parser's position.
  ai.rawAnswer = () => '{"id":"msg_cut","content":[{"type":"text","text":"TITLE: Add';
  await generate.click();
  await errorLine.getByText(UNREADABLE, { exact: true }).waitFor();
  assert.equal(await title.inputValue(), "Add the widget, by hand");
  assert.equal(await body.inputValue(), "What I wrote myself.");
  ai.rawAnswer = null;

  ai.reply = () => "TITLE: Add the widget\n\nBODY:\n## Summary\n- a widget on the start page";
  await generate.click();
  await page.waitForFunction(() => document.querySelector("#pr-title")?.value === "Add the widget");
  assert.equal(await body.inputValue(), "## Summary\n- a widget on the start page");
  await errorLine.waitFor({ state: "detached" });
  await saveScreenshot(page, "pr-ai-text-in-form");

  const asked = ai.requests.filter((r) => r.path === "/v1/messages");
  assert.equal(asked.length, 3);
  assert.ok(asked.every((r) => r.body.messages[0].content.startsWith("Source branch (what the PR is from): feature/widget\n")));
});
