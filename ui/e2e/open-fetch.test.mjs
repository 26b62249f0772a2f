// A background fetch that brings nothing refreshes nothing. A repository that was never
// fetched is opened, so its background fetch is due at once; once that fetch is on record, a
// file written by another program refreshes the views. By then any refresh the fetch
// announced would have gone out before the file's (the core sends its events in order), and
// none did: the history was read once for the open and once for the file.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { makeSharedRepos, openPage, pageUrl, saveScreenshot, useBrowser } from "./harness.mjs";

const browser = useBrowser();

/** Whether the server has recorded a finished fetch of the repository named `name`. */
function fetchRecorded(name) {
  const repos = join(process.env.KORVANE_E2E_HOME ?? "", ".korvane", "repos");
  if (!existsSync(repos)) return false;
  return readdirSync(repos).some((dir) => dir.startsWith(`${name}-`) && existsSync(join(repos, dir, "fetch-timestamp")));
}

async function until(what, check) {
  const limit = Date.now() + 30_000;
  while (!check()) {
    assert.ok(Date.now() < limit, `waited in vain for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test("a background fetch that brings nothing leaves the opened views alone", async (t) => {
  const name = "quietfetch";
  const { mine } = makeSharedRepos(name, { "README.md": "# Quiet\n" });
  mine.commit("Local work", { "notes.txt": "mine\n" });
  assert.equal(fetchRecorded(name), false);
  const { page, problems } = await openPage(browser(), t, { width: 1400, height: 900 });
  await page.goto(pageUrl());

  const ours = (payload) => typeof payload?.repoPath === "string" && payload.repoPath.endsWith(`/${name}`);
  const announced = [];
  const logReads = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path === "/ipc/event:emit") {
      const body = JSON.parse(r.postData() ?? "{}");
      if (body.event === "korvane:refresh" && ours(body.payload)) announced.push(body.payload.reason);
    } else if (path === "/ipc/get_commit_log") {
      const read = { answered: false };
      logReads.push(read);
      const done = () => (read.answered = true);
      r.response().then(done, done);
    }
  });

  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  const dialog = page.getByRole("dialog", { name: "Open Repository" });
  await dialog.getByLabel("Repository path").fill(mine.path);
  await dialog.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("listbox", { name: "Commits" }).getByRole("option", { name: /Local work/ }).waitFor();

  await until("the background fetch", () => fetchRecorded(name));
  mine.write("from-editor.txt", "written elsewhere\n");
  await until("the refresh for the file", () => announced.includes("fs-changed"));
  await until("the history read again", () => logReads.length >= 2 && logReads.every((r) => r.answered));

  assert.deepEqual(announced, ["fs-changed"]);
  assert.equal(logReads.length, 2);
  // The refresh the file caused did reach the views: the log now leads with the changes.
  await page.getByRole("listbox", { name: "Commits" }).getByRole("option", { name: /Uncommitted changes/ }).waitFor();
  assert.deepEqual(problems, []);
  await saveScreenshot(page, "open-after-quiet-fetch");
});
