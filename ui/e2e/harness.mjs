// What every end-to-end test needs: the address of the running `korvane --serve` (started by
// scripts/e2e, which passes its URL line on) and Debian's Chromium, driven by playwright-core.
// Playwright never downloads a browser here.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium, request } from "playwright-core";

export const CHROMIUM = process.env.KORVANE_E2E_CHROMIUM || "/usr/bin/chromium";

// Playwright adds a fresh temporary --user-data-dir to every launch (and refuses one passed
// in `args`), so each run starts from an empty profile.
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** The served page's address, its origin and the token, from the server's URL line. */
export function server() {
  const line = process.env.KORVANE_E2E_URL;
  if (!line) throw new Error("KORVANE_E2E_URL is not set; run the tests through scripts/e2e");
  const url = new URL(line);
  const token = new URLSearchParams(url.hash.slice(1)).get("token");
  if (!token) throw new Error(`no token in ${line}`);
  return { url: url.href, origin: url.origin, token, port: url.port };
}

/** The page of one window: "main" (no query) or "merge" (?window=merge). */
export function pageUrl(kind = "main") {
  const { origin, token } = server();
  return kind === "merge" ? `${origin}/index.html?window=merge#token=${token}` : `${origin}/#token=${token}`;
}

export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

/** An HTTP client outside the browser, free to send any Host or Origin. */
export function apiClient() {
  return request.newContext();
}

/** The server's debug log under the temporary HOME that scripts/e2e gave it. */
export function debugLog() {
  const home = process.env.KORVANE_E2E_HOME;
  if (!home) throw new Error("KORVANE_E2E_HOME is not set; run the tests through scripts/e2e");
  try {
    return readFileSync(join(home, ".korvane", "log", "korvane.log"), "utf8");
  } catch {
    return "";
  }
}

/** Resolves with the first answer to POST /ipc/<command> that the page receives. */
export function answerTo(page, command) {
  return page.waitForResponse(
    (r) => r.request().method() === "POST" && new URL(r.url()).pathname === `/ipc/${command}`,
  );
}

// ---- screenshots -------------------------------------------------------------------------

/** Where screenshots are kept after the run (scripts/e2e sets it; a temporary folder otherwise). */
export function artifactsDir() {
  const dir = process.env.KORVANE_E2E_ARTIFACTS || join(tmpdir(), "korvane-e2e-artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Saves a screenshot of the page as `<name>.png` among the artefacts and returns its path. */
export async function saveScreenshot(page, name) {
  const path = join(artifactsDir(), `${name}.png`);
  await page.screenshot({ path });
  return path;
}

// ---- temporary repositories --------------------------------------------------------------

export const IDENTITY = { name: "Erin Example", email: "erin@example.test" };

let scratchRoot = null;

/**
 * One scratch folder per test process, removed when the process ends. Its real path is used,
 * so the paths the page shows and the paths git prints are the same text.
 */
function scratch() {
  if (!scratchRoot) {
    scratchRoot = realpathSync(mkdtempSync(join(tmpdir(), "korvane-e2e-repos-")));
    mkdirSync(join(scratchRoot, "home"));
    process.on("exit", () => rmSync(scratchRoot, { recursive: true, force: true }));
  }
  return scratchRoot;
}

// The test's own git runs see neither the developer's configuration nor the system's.
function gitEnv() {
  const env = { ...process.env, HOME: join(scratch(), "home"), GIT_CONFIG_NOSYSTEM: "1" };
  for (const key of Object.keys(env)) {
    if (key.startsWith("GIT_") && key !== "GIT_CONFIG_NOSYSTEM") delete env[key];
  }
  env.GIT_AUTHOR_DATE = env.GIT_COMMITTER_DATE = "2024-05-01T12:00:00Z";
  // A test reads the repository while the program writes it: a status that refreshed the
  // index would hold index.lock and make the program's own write fail.
  env.GIT_OPTIONAL_LOCKS = "0";
  return env;
}

/** Runs git in `cwd` with a fixed identity given on the command line; answers stdout. */
export function git(cwd, ...args) {
  return execFileSync(
    "git",
    ["-c", `user.name=${IDENTITY.name}`, "-c", `user.email=${IDENTITY.email}`, ...args],
    { cwd, env: gitEnv(), encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] },
  );
}

/**
 * The paths git still holds as unmerged in `repo`, sorted. Read from the index alone: a
 * work-tree diff may rewrite the index (whatever GIT_OPTIONAL_LOCKS says) and so take
 * index.lock from under a step the program is running.
 */
export function unmergedPaths(repo) {
  const paths = repo
    .git("ls-files", "--unmerged", "-z")
    .split("\0")
    .filter(Boolean)
    .map((entry) => entry.slice(entry.indexOf("\t") + 1));
  return [...new Set(paths)].sort();
}

/**
 * A fresh repository on branch main under the scratch folder, with `files` ({path: text})
 * committed as its first commit when given. With `identity` (the default) the repository's
 * own configuration names who commits, because the server's HOME has no configuration.
 */
export function makeRepo(name, { files, identity = true } = {}) {
  const path = mkdtempSync(join(scratch(), `${name}-`));
  git(path, "init", "-q", "-b", "main");
  const repo = repoAt(path, { identity });
  if (files) repo.commit("Initial commit", files);
  return repo;
}

/** The test's handle on the working copy at `path`; `identity` as for makeRepo. */
function repoAt(path, { identity = true } = {}) {
  if (identity) {
    git(path, "config", "user.name", IDENTITY.name);
    git(path, "config", "user.email", IDENTITY.email);
  }
  const repo = {
    path,
    name: path.split("/").pop(),
    git: (...args) => git(path, ...args),
    write(rel, text) {
      const file = join(path, rel);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, text);
      return repo;
    },
    read: (rel) => readFileSync(join(path, rel), "utf8"),
    commit(message, more = {}) {
      for (const [rel, text] of Object.entries(more)) repo.write(rel, text);
      git(path, "add", "-A");
      git(path, "commit", "-q", "--no-verify", "-m", message);
      return repo;
    },
  };
  return repo;
}

/**
 * A bare "origin" holding `files` as its first commit on main, the user's clone of it
 * (`mine`, named after `name`) and a colleague's clone (`theirs`), both tracking origin/main.
 */
export function makeSharedRepos(name, files) {
  const seed = makeRepo(`${name}-seed`, { files });
  const origin = mkdtempSync(join(scratch(), `${name}-origin-`)) + "/origin.git";
  git(scratch(), "clone", "-q", "--bare", seed.path, origin);
  const clone = (as) => {
    const path = join(mkdtempSync(join(scratch(), `${as}-`)), name);
    git(scratch(), "clone", "-q", origin, path);
    return repoAt(path);
  };
  return { origin, mine: clone("mine"), theirs: clone("theirs") };
}

/**
 * A repository with a README whose origin is the GitHub stand-in's repository (`state` names its
 * owner and repo). With `tracking`, origin/main stands at HEAD and main tracks it, as after a push.
 */
export function makeGithubRepo(name, { owner, repo: repoName }, { tracking = false } = {}) {
  const repo = makeRepo(name, { files: { "README.md": "# hello\n" } });
  repo.git("remote", "add", "origin", `https://github.com/${owner}/${repoName}.git`);
  if (tracking) {
    repo.git("update-ref", "refs/remotes/origin/main", "HEAD");
    repo.git("config", "branch.main.remote", "origin");
    repo.git("config", "branch.main.merge", "refs/heads/main");
  }
  return repo;
}

/** `count` numbered lines "line 1\n" … , the body of a file whose lines a test changes. */
export function numberedLines(count, prefix = "line") {
  let text = "";
  for (let i = 1; i <= count; i++) text += `${prefix} ${i}\n`;
  return text;
}

// ---- pages -------------------------------------------------------------------------------

/**
 * A page in a browser context of its own (its own local storage); `problems` collects page
 * errors and console errors for the test to look at.
 */
export async function openPage(browser, t, { width = 1280, height = 820 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  t.after(() => context.close());
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()}`);
  });
  return { context, page, problems };
}

/**
 * Calls `command` of the core that serves the page, from the page, and answers its value;
 * `token` is that server's (a server of the test's own answers its own).
 */
export function callCore(page, command, args, token = server().token) {
  return page.evaluate(
    async ({ token, command, args }) => {
      const r = await fetch(`/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
        body: JSON.stringify(args),
      });
      const answer = await r.json();
      if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
      return answer.value;
    },
    { token, command, args },
  );
}

/** Sends an event through the core to every window, as the native menu or a view would. */
export function emitEvent(page, event, payload = null, token = server().token) {
  return callCore(page, "event:emit", { event, payload }, token);
}

/** What the native menu sends for the item `id`. */
export function menuItem(page, id) {
  return emitEvent(page, `menu:${id}`);
}

// ---- shared by the tests ----------------------------------------------------------------

/**
 * One browser for the tests of a file, launched before the first and closed after the last;
 * call it at the top of the file. Answers a getter, since the browser exists only once the
 * hook has run.
 */
export function useBrowser() {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return () => {
    if (!browser) throw new Error("the browser is launched in a before hook; call useBrowser() at the top of the file");
    return browser;
  };
}

/**
 * Waits until `check` holds, for what the page does on its own in the repository (a read of
 * git, not of the page: the page has its own waits). A check that throws counts as not yet;
 * its last failure is what the test reports when time runs out.
 */
export async function eventually(check, what, timeout = 15_000) {
  const until = Date.now() + timeout;
  for (;;) {
    let failure;
    try {
      if (check()) return;
    } catch (e) {
      failure = e;
    }
    if (Date.now() > until) throw failure ?? new Error(`${what}: still not so after ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Waits until `locator`'s text is `want`, for a figure the page recomputes after a change; when
 * time runs out the test fails on the text it last read.
 */
export async function eventuallyText(locator, want, timeout = 10_000) {
  const until = Date.now() + timeout;
  for (;;) {
    const got = await locator.textContent();
    if (got === want) return;
    if (Date.now() > until) assert.equal(got, want);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// What the user sees, by the names the page gives its parts.
export const sidebar = (page) => page.getByRole("navigation", { name: "Repository sidebar" });
export const branchRow = (page, name) => sidebar(page).getByRole("treeitem", { name, exact: true });
export const toolbar = (page) => page.getByRole("toolbar", { name: "Repository toolbar" });
export const commitList = (page) => page.getByRole("listbox", { name: "Commits" });
export const commitRow = (page, text) => commitList(page).getByRole("option", { name: text });
export const unstagedList = (page) => page.getByRole("listbox", { name: "Unstaged files", exact: true });
export const stagedList = (page) => page.getByRole("listbox", { name: "Staged files", exact: true });

/** Answers the page's own path dialog, which browser mode shows instead of a folder picker. */
export async function choosePaths(page, paths) {
  const dialog = page.getByRole("dialog", { name: "Open Repository" });
  await dialog.getByLabel("Repository path").fill(paths.join("\n"));
  await dialog.getByRole("button", { name: "Open", exact: true }).click();
  await dialog.waitFor({ state: "hidden" });
}

/** The welcome screen's "Open existing repo" with `repo` chosen; the tab then loads. */
/**
 * A `korvane --serve` of the caller's own, for tests whose core must reach a stand-in through
 * its environment (service addresses, keys): a fresh HOME, git's system settings off, and
 * `env` on top (a function of the HOME and the server's folder, where the caller puts files of
 * its own). Answers its page address, token, HOME, folder, everything it printed so far
 * (`output()`), and stop(), which also removes the folder.
 */
export async function startOwnServer(prefix, env = {}) {
  const binary =
    process.env.KORVANE_E2E_BINARY ||
    join(dirname(fileURLToPath(import.meta.url)), "..", "..", "build", "dev", "shell", "korvane");
  const work = mkdtempSync(join(realpathSync(tmpdir()), `korvane-e2e-${prefix}-`));
  const home = join(work, "home");
  mkdirSync(home);
  const childEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: "1" };
  // A key from the developer's environment would stand in for the test's own.
  delete childEnv.ANTHROPIC_API_KEY;
  const child = spawn(binary, ["--serve", "--port", "0"], {
    env: { ...childEnv, ...(typeof env === "function" ? env({ home, work }) : env) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  child.stderr.on("data", (d) => {
    out += d;
    process.stderr.write(d);
  });
  const url = await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^Korvane is serving on (\S+)$/m.exec(out);
      if (m) resolve(new URL(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`korvane --serve ended with ${code}`)));
  });
  const token = new URLSearchParams(url.hash.slice(1)).get("token");
  return {
    home,
    work,
    token,
    output: () => out,
    pageAddress: `${url.origin}/#token=${token}`,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await ended;
      }
      rmSync(work, { recursive: true, force: true });
    },
  };
}

export async function openFromWelcome(page, repo, address = pageUrl()) {
  await page.goto(address);
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
}

/**
 * openRepoPage after the GitHub token is stored as the settings view stores it (through the
 * core's own command), so the repository's tab knows it from the start. `address`: the page of
 * the server whose GitHub stand-in is to answer (startOwnServer).
 */
export async function openRepoPageWithToken(browser, t, repo, token, address, { width = 1400, height = 900 } = {}) {
  const opened = await openPage(browser, t, { width, height });
  await opened.page.goto(address);
  const ipcToken = new URL(address).hash.replace("#token=", "");
  await callCore(opened.page, "set_config_value", { repoPath: repo.path, key: "githubAccessToken", value: token, global: true }, ipcToken);
  await openFromWelcome(opened.page, repo, address);
  await branchRow(opened.page, "main").waitFor();
  return opened;
}

/**
 * A page of its own (see openPage) with `repo` opened from the welcome screen, once the
 * sidebar lists `branch`. `address`: another server's page (startOwnServer).
 */
export async function openRepoPage(browser, t, repo, { branch = "main", width = 1400, height = 900, address } = {}) {
  const opened = await openPage(browser, t, { width, height });
  await openFromWelcome(opened.page, repo, address);
  await branchRow(opened.page, branch).waitFor();
  return opened;
}
