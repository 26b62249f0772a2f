// Getting repositories in from the welcome screen: clones (from a local bare repository and
// from a loopback HTTP server that can hold a clone half-way), a cancelled clone, and new
// repositories, each checked with git afterwards.

import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { branchRow, eventually, git, IDENTITY, makeRepo, openPage, pageUrl, saveScreenshot, sidebar, useBrowser } from "./harness.mjs";
import { startGitHttp } from "./standins/git-http.mjs";

const browser = useBrowser();

const place = realpathSync(mkdtempSync(join(tmpdir(), "korvane-e2e-setup-")));
process.on("exit", () => rmSync(place, { recursive: true, force: true }));

// A project with enough incompressible content that a held pack answer stops mid-way.
const seed = makeRepo("setup-seed");
for (let i = 0; i < 120; i++) seed.write(`data/blob-${i}.bin`, randomBytes(8 * 1024).toString("base64"));
seed.commit("Seed the project", { "README.md": "# project\n" });
const seedHead = seed.git("rev-parse", "HEAD").trim();

const served = join(place, "served");
mkdirSync(served);
git(place, "clone", "-q", "--bare", seed.path, join(served, "project.git"));
const bare = join(served, "project.git");

let http;
before(async () => {
  http = await startGitHttp(served);
});
after(() => http?.close());

/** A page on the welcome screen with `choice` clicked; answers the dialog that opened. */
async function fromWelcome(t, choice, dialogName) {
  const opened = await openPage(browser(), t, { width: 1280, height: 900 });
  await opened.page.goto(pageUrl());
  await opened.page.getByRole("button", { name: new RegExp(`^${choice}`) }).click();
  const dialog = opened.page.getByRole("dialog", { name: dialogName });
  await dialog.waitFor();
  return { ...opened, dialog };
}

/** Types the address and the destination into the URL tab and waits until Clone is offered. */
async function fillClone(dialog, url, parent, folder) {
  await dialog.getByPlaceholder(/^https:\/\//).fill(url);
  await dialog.getByText(/^Valid repository: /).waitFor();
  await dialog.getByLabel("Clone to", { exact: true }).fill(parent);
  if (folder !== undefined) await dialog.getByPlaceholder("repository-name").fill(folder);
  const clone = dialog.getByRole("button", { name: "Clone", exact: true });
  await eventuallyEnabled(clone);
  return clone;
}

async function eventuallyEnabled(button) {
  for (let i = 0; i < 150; i++) {
    if (await button.isEnabled()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail("the button stayed disabled");
}

const headOf = (path) => git(path, "rev-parse", "HEAD").trim();

test("a local bare repository is cloned from its file URL and opens in a tab", async (t) => {
  const { page, dialog, problems } = await fromWelcome(t, "Clone from URL", "Clone Repository");
  assert.equal(await dialog.getByRole("tab", { name: "URL" }).getAttribute("aria-selected"), "true");
  const parent = mkdtempSync(join(place, "file-"));
  const clone = await fillClone(dialog, `file://${bare}`, parent);
  // The folder name came from the address.
  assert.equal(await dialog.getByPlaceholder("repository-name").inputValue(), "project");
  await saveScreenshot(page, "setup-clone-dialog");
  await clone.click();

  await branchRow(page, "main").waitFor();
  const dest = join(parent, "project");
  assert.equal(headOf(dest), seedHead);
  assert.equal(git(dest, "remote", "get-url", "origin").trim(), `file://${bare}`);
  assert.deepEqual(problems, []);
});

test("a clone shows its progress while it runs and opens when it ends", async (t) => {
  const { page, dialog } = await fromWelcome(t, "Clone from URL", "Clone Repository");
  const parent = mkdtempSync(join(place, "http-"));
  const url = `${http.base}/project.git`;
  const clone = await fillClone(dialog, url, parent);
  http.hold(96 * 1024);
  await clone.click();

  const overlay = dialog.getByRole("status", { name: "Cloning repository" });
  await overlay.getByText(url).waitFor();
  await overlay.getByText("Receiving objects").waitFor();
  // Part of the objects arrived: "n / total" with n below the total, and the bar between.
  const counts = /^([\d,]+) \/ ([\d,]+)$/.exec(await overlay.getByText(/^[\d,]+ \/ [\d,]+$/).innerText());
  assert.ok(counts, "the count line");
  const [done, total] = [Number(counts[1].replace(/,/g, "")), Number(counts[2].replace(/,/g, ""))];
  assert.ok(done < total, `${done} of ${total}`);
  const percent = Number(await overlay.getByRole("progressbar").getAttribute("aria-valuenow"));
  assert.ok(percent < 100, `bar at ${percent}`);
  await saveScreenshot(page, "setup-clone-progress");
  http.release();

  await branchRow(page, "main").waitFor();
  assert.equal(headOf(join(parent, "project")), seedHead);
});

test("a cancelled clone leaves nothing behind and the same place can be cloned into again", async (t) => {
  const { page, dialog, problems } = await fromWelcome(t, "Clone from URL", "Clone Repository");
  const parent = mkdtempSync(join(place, "cancel-"));
  const dest = join(parent, "project");
  const url = `${http.base}/project.git`;
  const clone = await fillClone(dialog, url, parent);
  http.hold(0);
  const before = http.packRequests.length;
  await clone.click();

  // git has made the directory and asked for the pack, which the server holds.
  await eventually(() => existsSync(dest) && http.packRequests.length > before, "the clone under way");
  await dialog.getByRole("status", { name: "Cloning repository" }).getByRole("button", { name: "Cancel" }).click();
  await eventually(() => !existsSync(dest), "the half-made clone removed");
  assert.deepEqual(readdirSync(parent), []);
  http.release();

  // The dialog stays open on the same destination, free again.
  await eventuallyEnabled(clone);
  await clone.click();
  await branchRow(page, "main").waitFor();
  assert.equal(headOf(dest), seedHead);
  assert.deepEqual(problems, []);
});

/**
 * The first commit needs an identity, which the server's empty HOME does not have: given for
 * this test only, and taken back after it.
 */
function serverIdentity(t) {
  const file = join(process.env.KORVANE_E2E_HOME, ".gitconfig");
  const had = existsSync(file) ? readFileSync(file, "utf8") : null;
  writeFileSync(file, `${had ?? ""}\n[user]\n\tname = ${IDENTITY.name}\n\temail = ${IDENTITY.email}\n`);
  t.after(() => (had === null ? rmSync(file) : writeFileSync(file, had)));
}

test("a new local repository is created with its first commit, and an existing folder gets git", async (t) => {
  serverIdentity(t);
  const { page, dialog } = await fromWelcome(t, "Create local repo", "Create Local Repository");
  const parent = mkdtempSync(join(place, "new-"));
  await dialog.getByLabel("Parent directory", { exact: true }).fill(parent);
  await dialog.getByPlaceholder("repository-name").fill("fresh");
  await dialog.getByText(join(parent, "fresh")).waitFor();
  await saveScreenshot(page, "setup-create-local");
  await dialog.getByRole("button", { name: "Create repository" }).click();

  const fresh = join(parent, "fresh");
  await sidebar(page).waitFor();
  await page.locator(`[data-repo-path="${fresh}"]`).waitFor();
  assert.equal(git(fresh, "log", "-1", "--format=%an <%ae>|%s").trim(), `${IDENTITY.name} <${IDENTITY.email}>|Initial commit`);
  assert.equal(git(fresh, "rev-list", "--count", "HEAD").trim(), "1");
  assert.deepEqual(git(fresh, "ls-files").trim().split("\n").sort(), [".korvanerc", "README.md"]);
  assert.equal(git(fresh, "status", "--porcelain").trim(), "");

  // An existing folder, no files chosen: git is set up, nothing is committed, origin is added.
  const existing = mkdtempSync(join(place, "existing-"));
  writeFileSync(join(existing, "notes.txt"), "mine\n");
  const { dialog: second } = await fromWelcome(t, "Create local repo", "Create Local Repository");
  await second.getByRole("radio", { name: /Initialize existing/ }).click();
  await second.getByPlaceholder("Select a folder…").fill(existing);
  await second.getByText("Ready to initialize").waitFor();
  for (const name of ["README.md", ".korvanerc"]) await second.getByRole("checkbox", { name }).click();
  await second.getByRole("switch", { name: "Add remote origin" }).click();
  await second.getByLabel("Remote URL").fill("https://example.invalid/team/existing.git");
  await second.getByRole("button", { name: "Create repository" }).click();
  await second.waitFor({ state: "hidden" });

  assert.ok(existsSync(join(existing, ".git")));
  assert.throws(() => git(existing, "rev-parse", "--verify", "-q", "HEAD"));
  assert.equal(git(existing, "remote", "get-url", "origin").trim(), "https://example.invalid/team/existing.git");
  assert.equal(git(existing, "status", "--porcelain").trim(), "?? notes.txt");
});

test("without an identity a first commit is refused before the folder is made, and the same create works once there is one", async (t) => {
  // An empty HOME names nobody; this also stops git guessing an address from the host name,
  // so every machine sees the same refusal.
  const file = join(process.env.KORVANE_E2E_HOME, ".gitconfig");
  const had = existsSync(file) ? readFileSync(file, "utf8") : null;
  writeFileSync(file, `${had ?? ""}\n[user]\n\tuseConfigOnly = true\n`);
  t.after(() => (had === null ? rmSync(file) : writeFileSync(file, had)));

  const { page, dialog } = await fromWelcome(t, "Create local repo", "Create Local Repository");
  const parent = mkdtempSync(join(place, "anon-"));
  await dialog.getByLabel("Parent directory", { exact: true }).fill(parent);
  await dialog.getByPlaceholder("repository-name").fill("fresh");
  await dialog.getByText(join(parent, "fresh")).waitFor();
  await dialog.getByRole("button", { name: "Create repository" }).click();
  const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Failed to create repository" });
  await toast.getByText("Git identity is not set", { exact: false }).waitFor();
  await page.waitForTimeout(500); // the toast's entry animation
  await saveScreenshot(page, "setup-create-local-no-identity");
  assert.deepEqual(readdirSync(parent), []);

  writeFileSync(file, `${had ?? ""}\n[user]\n\tname = ${IDENTITY.name}\n\temail = ${IDENTITY.email}\n`);
  await dialog.getByRole("button", { name: "Create repository" }).click();
  const fresh = join(parent, "fresh");
  await page.locator(`[data-repo-path="${fresh}"]`).waitFor();
  assert.equal(git(fresh, "log", "--format=%s").trim(), "Initial commit");
  assert.deepEqual(git(fresh, "ls-files").trim().split("\n").sort(), [".korvanerc", "README.md"]);
});

test("the welcome screen offers the six ways in and the environment check", async (t) => {
  const { page } = await openPage(browser(), t, { width: 1280, height: 900 });
  await page.goto(pageUrl());
  for (const title of [
    "Open existing repo",
    "Clone from GitHub",
    "Clone from URL",
    "Create remote repo",
    "Create local repo",
    "New workspace",
  ]) {
    await page.getByRole("button", { name: new RegExp(`^${title}`) }).waitFor();
  }
  await page.getByRole("list", { name: "Environment check" }).getByText(/^Git \(>= 2\.35\.0\)/).waitFor();
  await saveScreenshot(page, "setup-welcome");

  // Without a token the GitHub tab says so.
  await page.getByRole("button", { name: /^Clone from GitHub/ }).click();
  const dialog = page.getByRole("dialog", { name: "Clone Repository" });
  await dialog.getByText("GitHub token not configured.").waitFor();
  await saveScreenshot(page, "setup-clone-github");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });

  // The new-repository dialog holds its name rules without any GitHub answer.
  await page.getByRole("button", { name: /^Create remote repo/ }).click();
  const create = page.getByRole("dialog", { name: "Create Repository" });
  await create.getByPlaceholder("my-repository").fill(".github");
  await create.getByText("Name cannot start with a dot").waitFor();
  assert.equal(await create.getByRole("button", { name: "Create repository" }).isDisabled(), true);
  await saveScreenshot(page, "setup-create-remote");
});
