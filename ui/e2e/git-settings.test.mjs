// The Git settings: the identity set there is who the next commit names; a new SSH key's
// passphrase reaches ssh-keygen without ever standing on a command line (the key test runs a
// `korvane --serve` of its own, with a private HOME, an ssh-agent and recording wrappers in
// front of the OpenSSH tools); and a comma-separated LFS pattern list tracks each pattern.

import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";
import {
  choosePaths,
  commitList,
  eventually,
  makeRepo,
  menuItem,
  openPage,
  openRepoPage,
  saveScreenshot,
  stagedList,
  toolbar,
  unstagedList,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();
const here = dirname(fileURLToPath(import.meta.url));
const BINARY = process.env.KORVANE_E2E_BINARY || join(here, "..", "..", "build", "dev", "shell", "korvane");

// ---- what the user sees ------------------------------------------------------------------

/**
 * Opens the settings from the toolbar and, where the settings view has sections, its Git
 * section. (On a build without the sectioned view the toolbar's Settings shows the Git
 * section alone.)
 */
async function openGitSettings(page) {
  await toolbar(page).getByRole("button", { name: "Settings" }).click();
  await page.getByRole("tab", { name: "Git", exact: true }).click();
  const identity = page.getByRole("region", { name: "Git Identity" });
  await identity.waitFor();
  return identity;
}

/** Edits one identity row (Name or Email) in the scope the editor chooses, and saves with Enter. */
async function editIdentity(card, label, text) {
  const row = card.getByLabel(`${label} row`);
  await row.hover();
  await row.getByRole("button", { name: `Edit ${label.toLowerCase()}` }).click();
  const field = card.getByRole("textbox", { name: label });
  await field.fill(text);
  await field.press("Enter");
  await card.getByTestId(`identity-${label.toLowerCase()}`).filter({ hasText: text }).waitFor();
}

// ---- identity ----------------------------------------------------------------------------

test("an identity set in the Git settings names the author of the next commit, in this repository only", async (t) => {
  // Nobody is named anywhere: neither the repository nor the server's HOME.
  const repo = makeRepo("identity", { files: { "a.txt": "a\n" }, identity: false });
  repo.write("a.txt", "a\nb\n");
  const { page, problems } = await openRepoPage(browser(), t, repo);

  const card = await openGitSettings(page);
  await card.getByText("Not set").first().waitFor();
  await editIdentity(card, "Name", "Pat Settings");
  await editIdentity(card, "Email", "pat@settings.test");
  // With a repository open the first edit writes the repository's configuration.
  assert.equal(repo.git("config", "--local", "user.name").trim(), "Pat Settings");
  assert.equal(repo.git("config", "--local", "user.email").trim(), "pat@settings.test");
  assert.equal(await card.getByLabel("Name row").getByText("repo", { exact: true }).count(), 1);
  await saveScreenshot(page, "git-identity");

  // Back to the log, stage and commit.
  await toolbar(page).getByRole("button", { name: "Settings" }).click();
  await unstagedList(page).getByRole("checkbox", { name: "Stage a.txt" }).click();
  await stagedList(page).locator('[role="option"][data-path="a.txt"]').waitFor();
  await menuItem(page, "toggle-commit-bar");
  const summary = page.getByPlaceholder("Summary (50 chars or less)");
  await summary.fill("Commit as the configured person");
  await page.getByRole("button", { name: "Commit", exact: true }).click();

  await eventually(() => repo.git("log", "-1", "--format=%s").trim() === "Commit as the configured person", "commit made");
  assert.equal(repo.git("log", "-1", "--format=%an <%ae>|%cn <%ce>").trim(), "Pat Settings <pat@settings.test>|Pat Settings <pat@settings.test>");
  await commitList(page).getByRole("option", { name: /Commit as the configured person/ }).waitFor();
  assert.deepEqual(problems, []);
});

// ---- LFS ---------------------------------------------------------------------------------

test("a comma-separated pattern list tracks each pattern on its own line of .gitattributes", async (t) => {
  const repo = makeRepo("lfs-list", { files: { "a.txt": "a\n" } });
  const { page } = await openRepoPage(browser(), t, repo);
  await openGitSettings(page);
  const lfs = page.getByRole("region", { name: "Git LFS" });
  const input = lfs.getByRole("textbox", { name: "Patterns to track" });
  await input.fill(" *.psd, *.mp4,, assets/** ");
  await lfs.getByRole("button", { name: "Add", exact: true }).click();

  // The page lists what the core reads back once every pattern is tracked.
  for (const pattern of ["*.psd", "*.mp4", "assets/**"]) {
    await lfs.getByRole("button", { name: `Untrack ${pattern}` }).waitFor();
  }
  const lines = repo.read(".gitattributes").trim().split("\n");
  assert.deepEqual(
    lines.map((l) => l.split(" ")[0]),
    ["*.psd", "*.mp4", "assets/**"],
  );
  assert.equal(await input.inputValue(), "");
  // Staged with the change, as git-lfs leaves it.
  assert.match(repo.git("diff", "--cached", "--name-only"), /^\.gitattributes$/m);
  // The lower cards: git-flow, LFS and the tool binaries as this machine resolves them.
  const tools = page.getByRole("region", { name: "Tool binaries" });
  await tools.getByRole("listitem", { name: "git", exact: true }).getByText(/^\/.*git$/).waitFor();
  await lfs.scrollIntoViewIfNeeded();
  await saveScreenshot(page, "git-lfs");
});

// ---- SSH keys, on a server of this file's own ----------------------------------------------

const PASSPHRASE = "Horse battery e2e-7 staple";

let keyServer = null;
let agent = null;
let keyWork = null;

after(async () => {
  for (const child of [keyServer, agent]) {
    if (child && child.exitCode === null) {
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await ended;
    }
  }
  if (keyWork) rmSync(keyWork, { recursive: true, force: true });
});

/**
 * A wrapper in front of an OpenSSH tool: appends one JSON line per run (its arguments, its own
 * /proc cmdline and whether it was told to ask through askpass), then runs the real tool.
 */
function recordingWrapper(dir, tool, record) {
  const real = execFileSync("sh", ["-c", `command -v ${tool}`], { encoding: "utf8" }).trim();
  const path = join(dir, tool);
  writeFileSync(
    path,
    `#!/bin/sh
cmdline=$(tr '\\0' ' ' < /proc/$$/cmdline)
printf '{"tool":"%s","args":"%s","cmdline":"%s","askpass":"%s"}\\n' '${tool}' "$*" "$cmdline" "$SSH_ASKPASS_REQUIRE" >> '${record}'
exec '${real}' "$@"
`,
  );
  chmodSync(path, 0o755);
}

async function startKeyServer() {
  keyWork = mkdtempSync(join(tmpdir(), "korvane-e2e-ssh-"));
  const home = join(keyWork, "home");
  const bin = join(keyWork, "bin");
  mkdirSync(home);
  mkdirSync(bin);
  const record = join(keyWork, "tools.jsonl");
  recordingWrapper(bin, "ssh-keygen", record);
  recordingWrapper(bin, "ssh-add", record);

  const sock = join(keyWork, "agent.sock");
  agent = spawn("ssh-agent", ["-D", "-a", sock], { stdio: "ignore" });
  await eventually(() => existsSync(sock), "the agent's socket");

  keyServer = spawn(BINARY, ["--serve", "--port", "0"], {
    env: {
      ...process.env,
      HOME: home,
      GIT_CONFIG_NOSYSTEM: "1",
      PATH: `${bin}:${process.env.PATH}`,
      SSH_AUTH_SOCK: sock,
      DISPLAY: "",
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    keyServer.stdout.on("data", (d) => {
      out += d;
      const m = /^Korvane is serving on (\S+)$/m.exec(out);
      if (m) resolve(new URL(m[1]));
    });
    keyServer.on("exit", (code) => reject(new Error(`korvane --serve ended with ${code}`)));
  });
  const token = new URLSearchParams(url.hash.slice(1)).get("token");
  return { home, record, sock, address: `${url.origin}/#token=${token}` };
}

/** Every process's command line that holds `text`, read from /proc (other users' too). */
function commandLinesHolding(text) {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
      if (cmdline.includes(text)) found.push(`${pid}: ${cmdline}`);
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

test("a key generated with a passphrase is encrypted with it, and the passphrase is never on a command line", async (t) => {
  const { home, record, sock, address } = await startKeyServer();
  const repo = makeRepo("ssh-key", { files: { "a.txt": "a\n" } });

  const { page, problems } = await openPage(browser(), t, { width: 1400, height: 1000 });
  await page.goto(address);
  // Debug logging on: whatever the page logs reaches the server's log, which is read below.
  await page.evaluate(() => localStorage.setItem("korvane:debugLogging", "true"));
  await page.goto(address);
  await page.getByRole("button", { name: /^Open existing repo/ }).click();
  await choosePaths(page, [repo.path]);
  await openGitSettings(page);

  const ssh = page.getByRole("region", { name: "SSH Keys" });
  await ssh.getByText("No SSH keys found in ~/.ssh or SSH agent.").waitFor();
  await ssh.getByRole("button", { name: "Generate New Key" }).click();
  const form = ssh.getByRole("form", { name: "Generate SSH key" });
  const email = form.getByPlaceholder("you@example.com");
  // The repository's identity fills the email.
  assert.equal(await email.inputValue(), "erin@example.test");
  const passphrase = form.getByLabel(/^Passphrase/);
  await passphrase.fill(PASSPHRASE);
  assert.equal(await passphrase.getAttribute("type"), "password");

  // Watch every command line on the machine while the key is made.
  const seen = [];
  let watching = true;
  const watcher = (async () => {
    while (watching) {
      seen.push(...commandLinesHolding(PASSPHRASE));
      await new Promise((r) => setImmediate(r));
    }
  })();
  await form.getByRole("button", { name: "Generate", exact: true }).click();
  const result = ssh.getByRole("region", { name: "Generated key" });
  await result.getByText("Key generated successfully").waitFor({ timeout: 30_000 });
  watching = false;
  await watcher;
  assert.deepEqual(seen, [], "no command line held the passphrase");

  const keyFile = join(home, ".ssh", "id_ed25519_korvane");
  await result.getByText(`Saved to ${keyFile} and added to SSH agent.`).waitFor();
  await saveScreenshot(page, "git-settings");

  // The tools were asked through askpass, and never given the passphrase as an argument.
  const runs = readFileSync(record, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  const keygen = runs.find((r) => r.tool === "ssh-keygen" && r.args.includes(keyFile) && !r.args.startsWith("-l"));
  assert.ok(keygen, JSON.stringify(runs));
  assert.equal(keygen.askpass, "force");
  assert.ok(runs.some((r) => r.tool === "ssh-add" && r.askpass === "force"), JSON.stringify(runs));
  for (const r of runs) {
    assert.ok(!r.args.includes(PASSPHRASE) && !r.cmdline.includes(PASSPHRASE), JSON.stringify(r));
  }

  // The key opens with the passphrase and with nothing else.
  const opens = (p) => spawnSync("ssh-keygen", ["-y", "-P", p, "-f", keyFile], { encoding: "utf8" });
  assert.notEqual(opens("wrong").status, 0, "a wrong passphrase does not open the key");
  assert.notEqual(opens("").status, 0, "the key is not unprotected");
  const opened = opens(PASSPHRASE);
  assert.equal(opened.status, 0, opened.stderr);
  assert.equal(opened.stdout.trim().split(" ").slice(0, 2).join(" "), readFileSync(`${keyFile}.pub`, "utf8").trim().split(" ").slice(0, 2).join(" "));
  assert.equal(await result.getByRole("textbox", { name: "Public key" }).inputValue(), readFileSync(`${keyFile}.pub`, "utf8").trim());

  // The agent holds it, and the list shows it there.
  const listed = spawnSync("ssh-add", ["-l"], { env: { ...process.env, SSH_AUTH_SOCK: sock }, encoding: "utf8" });
  assert.match(listed.stdout, /erin@example\.test \(ED25519\)/);
  await ssh.getByRole("listitem", { name: "id_ed25519_korvane" }).getByText("In agent").waitFor();

  // "Done" forgets the passphrase: the form opens empty again.
  await result.getByRole("button", { name: "Done" }).click();
  await ssh.getByRole("button", { name: "Generate New Key" }).click();
  assert.equal(await form.getByLabel(/^Passphrase/).inputValue(), "");

  // Neither the page's debug lines nor the server's log carry the passphrase.
  const log = readFileSync(join(home, ".korvane", "log", "korvane.log"), "utf8");
  assert.ok(log.length > 0, "debug logging wrote something");
  assert.ok(!log.includes(PASSPHRASE), "the log does not hold the passphrase");
  assert.deepEqual(problems, []);
});
