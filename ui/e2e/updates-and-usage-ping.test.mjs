// Updates, the about dialog and the usage ping against loopback stand-ins of the update and
// usage services: a `korvane --serve` of this file's own is pointed at them (and at a test
// key and a throw-away "installed" executable), so nothing here reaches the maker's services
// or replaces the program under test.

import assert from "node:assert/strict";
import { createHash, generateKeyPairSync, sign } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { emitEvent as emitThrough, launchBrowser, openPage, saveScreenshot, startOwnServer } from "./harness.mjs";


// ---- minisign signatures with a key made here ----------------------------------------------

function makeKey(idByte) {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const id = Buffer.alloc(8, idByte);
  const file = `untrusted comment: minisign public key e2e\n${Buffer.concat([Buffer.from("Ed"), id, raw]).toString("base64")}\n`;
  return { privateKey, id, setting: Buffer.from(file).toString("base64") };
}

/**
 * Base64 of a signature file over the package's BLAKE2b-512 digest, for a release of
 * `version`: the program installs only a package whose trusted comment names the announced
 * version.
 */
function signature(key, data, version) {
  const digest = createHash("blake2b512").update(data).digest();
  const sig = sign(null, digest, key.privateKey);
  const comment = `timestamp:1700000000\tfile:korvane\tversion:${version}`;
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), key.privateKey);
  const file =
    "untrusted comment: signature from e2e\n" +
    `${Buffer.concat([Buffer.from("ED"), key.id, sig]).toString("base64")}\n` +
    `trusted comment: ${comment}\n${global.toString("base64")}\n`;
  return Buffer.from(file).toString("base64");
}

// ---- the stand-in services -----------------------------------------------------------------

const trusted = makeKey(7);
const stranger = makeKey(9);
const OLD = "#!/bin/sh\necho 0.38.0\n";
const pkg = Buffer.alloc(2 * 1024 * 1024);
for (let i = 0; i < pkg.length; i++) pkg[i] = (i * 31) % 251;

let offer = null; // {version, body, signature}
let released = () => {};
const pings = [];
let standIn;
let base;

function startStandIn() {
  standIn = createServer((req, res) => {
    const url = new URL(req.url, base);
    if (url.pathname === "/ping") {
      pings.push(url.search.slice(1));
      res.writeHead(204).end();
    } else if (url.pathname === "/api/download/korvane") {
      if (!offer) return void res.writeHead(204).end();
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ version: offer.version, notes: "Stand-in notes", url: `${base}/package`, signature: offer.signature }));
    } else if (url.pathname === "/package") {
      // Half at once, the rest when the test has seen the download under way.
      const body = offer.body;
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
      res.write(body.subarray(0, body.length / 2));
      released = () => res.end(body.subarray(body.length / 2));
      if (!offer.hold) released();
    } else {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => standIn.listen(0, "127.0.0.1", () => resolve(standIn.address().port)));
}

// ---- a server of this file's own ---------------------------------------------------------

let server;
let installPath;

async function startKorvane() {
  server = await startOwnServer("update", ({ work }) => {
    mkdirSync(join(work, "install"));
    installPath = join(work, "install", "korvane");
    writeFileSync(installPath, OLD, { mode: 0o755 });
    return {
      KORVANE_UPDATE_URL: `${base}/api/download/korvane?action=updater`,
      KORVANE_UPDATE_PUBLIC_KEY: trusted.setting,
      KORVANE_UPDATE_INSTALL_PATH: installPath,
      KORVANE_USAGE_PING_URL: base,
    };
  });
}

const pageAddress = () => server.pageAddress;
const debugLogText = () => {
  try {
    return readFileSync(join(server.home, ".korvane", "log", "korvane.log"), "utf8");
  } catch {
    return "";
  }
};

const emitEvent = (page, event) => emitThrough(page, event, null, server.token);

/** Waits for a condition of the world outside the page (a request, a log line). */
async function until(condition, what) {
  for (let i = 0; i < 600; i++) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`gave up waiting for ${what}`);
}

/**
 * Sends "check-for-updates" as the menu does and waits for `text` in the about dialog. The
 * page subscribes to events after it loads, so an event sent before that is sent again.
 */
async function checkFromMenu(page, text) {
  const dialog = page.getByRole("dialog", { name: "About Korvane" });
  for (let attempt = 0; ; attempt++) {
    await emitEvent(page, "check-for-updates");
    try {
      await dialog.getByText(text).waitFor({ timeout: 3_000 });
      return dialog;
    } catch (e) {
      if (attempt >= 9) throw e;
    }
  }
}

let browser;

before(async () => {
  base = `http://127.0.0.1:${await startStandIn()}`;
  await startKorvane();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  standIn?.close();
});

// ---- tests -------------------------------------------------------------------------------

test("the usage ping carries its query in order once per start, and nothing when switched off", async (t) => {
  pings.length = 0;
  const { page } = await openPage(browser, t);
  await page.goto(pageAddress());
  await until(() => pings.length > 0, "the ping");
  assert.equal(pings.length, 1);
  const query = new URLSearchParams(pings[0]);
  assert.deepEqual([...query.keys()], ["v", "os", "osv", "arch", "lang", "features", "client", "env", "id"]);
  assert.equal(query.get("v"), "0.38.0");
  assert.equal(query.get("os"), "linux");
  assert.equal(query.get("features"), "none");
  assert.equal(query.get("client"), "app");
  assert.match(query.get("id"), /^[0-9a-f-]{36}$/);

  // Switched off (and the debug log on, to see the page decide): no request at all.
  const { page: off, context } = await openPage(browser, t);
  await context.addInitScript(() => {
    localStorage.setItem("korvane:telemetry", "false");
    localStorage.setItem("korvane:debugLogging", "true");
  });
  await off.goto(pageAddress());
  await until(() => debugLogText().includes("Skipped — telemetry disabled"), "the page's decision");
  assert.equal(pings.length, 1);
});

test("the about dialog shows the environment check and the up-to-date state", async (t) => {
  offer = null;
  const { page, problems } = await openPage(browser, t);
  await page.goto(pageAddress());
  const dialog = await checkFromMenu(page, "You're up to date!");
  await dialog.getByText("A sharp GUI for managing git repositories").waitFor();
  await dialog.getByText("Version 0.38.0", { exact: true }).waitFor();
  const rows = dialog.getByRole("list", { name: "Environment check" });
  await rows.waitFor();
  for (const label of ["Git (>= 2.35.0)", "Anthropic", "GitHub", "Git LFS"]) {
    await rows.getByText(label, { exact: true }).waitFor();
  }
  // No credentials in the fresh HOME: both are optional warnings, pointing at the settings tab
  // (the dialog has nothing "below" to configure them in).
  await rows.getByText("optional for AI features — add it in Settings › AI & Credentials or set ANTHROPIC_API_KEY").waitFor();
  await rows.getByText("optional for PR features — add it in Settings › AI & Credentials or set GITHUB_TOKEN").waitFor();
  await dialog.getByText("You're up to date!").waitFor();
  await saveScreenshot(page, "about-dialog");
  assert.deepEqual(problems, []);
});

test("an offered update downloads with progress, is verified and installed", async (t) => {
  offer = { version: "0.39.0", body: pkg, signature: signature(trusted, pkg, "0.39.0"), hold: true };
  const { page, problems } = await openPage(browser, t);
  await page.goto(pageAddress());
  // The first silent check runs 5 s after start and puts the banner on the welcome screen.
  const banner = page.getByRole("status", { name: "Update" });
  await banner.getByText("Korvane v0.39.0").waitFor({ timeout: 20_000 });
  await saveScreenshot(page, "update-banner");
  await banner.getByRole("button", { name: "Update", exact: true }).click();

  // Half of the package is in and the rest held back: the bar stands between the ends.
  await banner.getByText("Downloading update v0.39.0...").waitFor();
  await page.waitForFunction(() => {
    const bar = document.querySelector('[role="progressbar"]');
    const value = Number(bar?.getAttribute("aria-valuenow"));
    return value >= 40 && value <= 60;
  });
  await saveScreenshot(page, "update-downloading");
  assert.equal(readFileSync(installPath, "utf8"), OLD, "nothing is installed while it downloads");
  released();

  await banner.getByText("Update installed — restarting...").waitFor();
  await saveScreenshot(page, "update-installed");
  assert.ok(readFileSync(installPath).equals(pkg), "the verified package replaced the executable");
  assert.equal(statSync(installPath).mode & 0o777, 0o755);
  assert.deepEqual(
    problems.filter((p) => !p.includes("process:restart")),
    [],
  );
});

test("badly signed updates are refused and the installed file stays as it was", async (t) => {
  writeFileSync(installPath, OLD, { mode: 0o755 });
  // Changed after it was signed with the trusted key: the signature itself must fail.
  const tampered = Buffer.from(pkg);
  tampered[tampered.length - 1] ^= 1;
  offer = { version: "0.40.0", body: tampered, signature: signature(trusted, pkg, "0.40.0"), hold: false };
  const { page } = await openPage(browser, t);
  await page.goto(pageAddress());
  const dialog = await checkFromMenu(page, "v0.40.0 is available");
  await dialog.getByRole("button", { name: "Download & Install" }).click();
  await dialog.getByText("The update was refused: The package's signature does not verify. Nothing was installed.").waitFor();
  await saveScreenshot(page, "update-refused");
  assert.equal(readFileSync(installPath, "utf8"), OLD);
  assert.deepEqual(readdirSync(join(server.work, "install")), ["korvane"], "the refused download is gone");

  // Signed by a key the program does not trust.
  offer = { version: "0.40.1", body: pkg, signature: signature(stranger, pkg, "0.40.1"), hold: false };
  await checkFromMenu(page, "v0.40.1 is available");
  await dialog.getByRole("button", { name: "Download & Install" }).click();
  await dialog.getByText("The update was refused: The package was signed with another key. Nothing was installed.").waitFor();
  assert.equal(readFileSync(installPath, "utf8"), OLD);
  assert.deepEqual(readdirSync(join(server.work, "install")), ["korvane"]);

  // An old package with its genuine signature, announced as a far newer version.
  offer = { version: "99.0.0", body: pkg, signature: signature(trusted, pkg, "0.37.0"), hold: false };
  await checkFromMenu(page, "v99.0.0 is available");
  await dialog.getByRole("button", { name: "Download & Install" }).click();
  await dialog
    .getByText("The update was refused: The update package is signed for version 0.37.0, not the announced 99.0.0. Nothing was installed.")
    .waitFor();
  assert.equal(readFileSync(installPath, "utf8"), OLD);
  assert.deepEqual(readdirSync(join(server.work, "install")), ["korvane"]);
});
