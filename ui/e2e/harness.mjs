// What every end-to-end test needs: the address of the running `korvane --serve` (started by
// scripts/e2e, which passes its URL line on) and Debian's Chromium, driven by playwright-core.
// Playwright never downloads a browser here.

import { readFileSync } from "node:fs";
import { join } from "node:path";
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
