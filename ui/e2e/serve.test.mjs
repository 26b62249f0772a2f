// The real UI over the real core, in a real browser: `korvane --serve` started by
// scripts/e2e, Debian's Chromium driven by playwright-core, node's own test runner.

import assert from "node:assert/strict";
import { test } from "node:test";
import {
  answerTo,
  apiClient,
  debugLog,
  openPage,
  pageUrl,
  saveScreenshot,
  server,
  useBrowser,
} from "./harness.mjs";

const browser = useBrowser();

test("the main page boots from the served assets and shows the welcome screen", async (t) => {
  const { page, problems } = await openPage(browser(), t);
  const response = await page.goto(pageUrl());
  assert.equal(response.status(), 200);
  assert.match(response.headers()["content-security-policy"] ?? "", /script-src 'self'/);

  assert.equal(await page.title(), "Korvane");
  await page.getByRole("heading", { level: 1, name: "Korvane" }).waitFor();
  await page.getByText("A sharp GUI for managing git repositories").waitFor();
  await saveScreenshot(page, "boot");
  // A blocked script, style or connection under the policy would show up here.
  assert.deepEqual(problems, []);
});

test("each window pings the core with its token and label, and the core answers", async (t) => {
  const { page } = await openPage(browser(), t);
  for (const [kind, label] of [
    ["main", "main"],
    ["merge", "merge-editor"],
  ]) {
    const ping = answerTo(page, "webview_ping");
    await page.goto(pageUrl(kind));
    const answer = await ping;
    assert.equal(answer.status(), 200, kind);
    assert.deepEqual(await answer.json(), { ok: true, value: null }, kind);
    const sent = answer.request().headers();
    assert.equal(sent["x-korvane-token"], server().token, kind);
    assert.equal(sent["x-korvane-window"], label, kind);
  }
});

test("an event emitted through the core arrives on the page's event stream", async (t) => {
  const { page } = await openPage(browser(), t);
  await page.goto(pageUrl());
  const received = await page.evaluate(async (token) => {
    const stream = new EventSource(`/events?token=${token}&window=main`);
    try {
      await new Promise((resolve, reject) => {
        stream.onopen = resolve;
        stream.onerror = () => reject(new Error("the event stream did not open"));
      });
      // The stream is the whole server's: other tests' background work (an auto-fetch of a
      // repository already removed) may speak on it too.
      const message = new Promise((resolve) => {
        stream.onmessage = (e) => {
          const data = JSON.parse(e.data);
          if (data.event === "e2e-hello") resolve(data);
        };
      });
      const answer = await fetch("/ipc/event:emit", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
        body: JSON.stringify({ event: "e2e-hello", payload: { text: "a\nb" } }),
      });
      return { answer: await answer.json(), message: await message };
    } finally {
      stream.close();
    }
  }, server().token);
  assert.deepEqual(received, {
    answer: { ok: true, value: null },
    message: { event: "e2e-hello", payload: { text: "a\nb" } },
  });
});

test("a rejected command reaches the page and is shown with its text and hint", async (t) => {
  const { page } = await openPage(browser(), t);
  await page.goto(pageUrl());
  await page.getByText("A sharp GUI for managing git repositories").waitFor();

  // The page's own IPC layer and error display, handed to tests by the UI in browser mode.
  const hooked = await page.evaluate(
    () =>
      typeof window.__korvaneTest?.call === "function" &&
      typeof window.__korvaneTest?.reportError === "function",
  );
  if (!hooked) {
    t.skip("the UI exposes no window.__korvaneTest {call, reportError} in browser mode");
    return;
  }
  const callAndReport = (command, args, title) =>
    page.evaluate(
      async ({ command, args, title }) => {
        try {
          await window.__korvaneTest.call(command, args);
          return "resolved";
        } catch (e) {
          window.__korvaneTest.reportError(title, e);
          return e instanceof Error ? e.message : String(e);
        }
      },
      { command, args, title },
    );

  // A refused argument: the registry's own text, shown as it came.
  const refusal =
    'invalid args `enabled` for command `set_debug_logging`: invalid type: string "yes", expected a boolean';
  assert.equal(
    await callAndReport("set_debug_logging", { enabled: "yes", isDev: false }, "Debug logging not changed"),
    refusal,
  );
  await page.getByText("Debug logging not changed").waitFor();
  await page.getByText(refusal).waitFor();

  // A failing command: its CommandError, with the hint its code brings.
  const missingRepo = "/nonexistent/korvane-e2e";
  const text = await callAndReport("get_repo_status", { repoPath: missingRepo }, "Status not loaded");
  if (text === "Command get_repo_status not found") {
    t.diagnostic("get_repo_status is not registered yet; the hint case waits for it");
    return;
  }
  await page.getByText("Status not loaded").waitFor();
  await page.getByText("Check the repository path or re-add it in the sidebar.").waitFor();
});

test("browser mode refuses a call without the token and a call from a foreign origin", async (t) => {
  const { origin, token, port } = server();
  const { context, page } = await openPage(browser(), t);
  await page.goto(pageUrl());
  // clear_debug_log empties the log, so a refused call that ran anyway would show there.
  assert.match(debugLog(), /\[lifecycle\] app setup/);

  // The served page itself, without the token.
  const withoutToken = await page.evaluate(async () => {
    const call = await fetch("/ipc/clear_debug_log", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ isDev: false }),
    });
    const events = await fetch("/events");
    return [call.status, events.status];
  });
  assert.deepEqual(withoutToken, [403, 403]);

  // A page of another origin that somehow knows the token: the header needs a preflight,
  // which gets no CORS answer, so the browser never sends the call.
  await context.route("http://evil.example/**", (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><title>Elsewhere</title>" }),
  );
  const foreign = await context.newPage();
  await foreign.goto("http://evil.example/");
  const fromForeignPage = await foreign.evaluate(
    async ({ origin, token }) => {
      try {
        const r = await fetch(`${origin}/ipc/clear_debug_log`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
          body: JSON.stringify({ isDev: false }),
        });
        return `answered ${r.status}`;
      } catch {
        return "blocked";
      }
    },
    { origin, token },
  );
  assert.equal(fromForeignPage, "blocked");

  // Outside a browser nothing stops a client from sending the token; the foreign Origin or
  // Host is refused all the same, and no CORS header is ever offered.
  const api = await apiClient();
  t.after(() => api.dispose());
  for (const headers of [
    { Origin: "http://evil.example" },
    { Origin: "null" },
    { Host: `evil.example:${port}` },
  ]) {
    const r = await api.post(`${origin}/ipc/clear_debug_log`, {
      headers: { "X-Korvane-Token": token, ...headers },
      data: { isDev: false },
    });
    assert.equal(r.status(), 403, JSON.stringify(headers));
    assert.equal(r.headers()["access-control-allow-origin"], undefined);
  }

  assert.match(debugLog(), /\[lifecycle\] app setup/);
});
