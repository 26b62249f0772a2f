import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  call,
  CommandFailure,
  emit,
  eventsFlowing,
  isCommandError,
  listen,
  NO_WINDOW_CONTROLS,
  once,
  resetIpcForTests,
  transportKind,
  windowControls,
} from "./ipc";
import type { PostRequest } from "./ipc/postProtocol";
import { WORKER_POST_CHARS } from "./ipc/transport";

function setAddress(address: string) {
  window.history.replaceState(null, "", address);
}

function installDesktop(answer: (message: { cmd: string; args: unknown }) => unknown) {
  const postMessage = vi.fn(async (message: { cmd: string; args: unknown }) => answer(message));
  window.webkit = { messageHandlers: { korvane: { postMessage } } };
  return postMessage;
}

function jsonResponse(status: number, body: string) {
  return new Response(body, { status, headers: { "Content-Type": "application/json" } });
}

beforeEach(() => {
  resetIpcForTests();
  delete window.webkit;
  window.sessionStorage.clear();
  setAddress("/");
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("transport choice", () => {
  it.each([
    ["a WebKit handler, even with a token", true, "/#token=abc123", "desktop"],
    ["a token in the fragment", false, "/#token=abc123", "browser"],
    ["a token that is not hex", false, "/#token=zz", "none"],
    ["neither", false, "/", "none"],
  ])("picks the transport for %s", (_name, desktop, address, kind) => {
    if (desktop) installDesktop(() => ({ ok: true, value: null }));
    setAddress(address);
    expect(transportKind()).toBe(kind);
  });

  it("keeps the token for a reload of the tab that lost its fragment", () => {
    setAddress("/#token=beef");
    expect(transportKind()).toBe("browser");
    resetIpcForTests();
    setAddress("/");
    expect(transportKind()).toBe("browser");
  });

  it("chooses once: a handler that appears later is not used", async () => {
    expect(transportKind()).toBe("none");
    installDesktop(() => ({ ok: true, value: 1 }));
    await expect(call("webview_ping")).rejects.toThrow("Not connected to Korvane");
  });
});

describe("desktop transport", () => {
  it("posts the command with its argument object and an empty one without arguments", async () => {
    const post = installDesktop(() => ({ ok: true, value: null }));
    await call("append_debug_log", { line: "x", isDev: false });
    await call("webview_ping");
    expect(post.mock.calls.map((c) => c[0])).toEqual([
      { cmd: "append_debug_log", args: { line: "x", isDev: false } },
      { cmd: "webview_ping", args: {} },
    ]);
  });

  it.each([
    ["an object", { ok: true, value: "/home/u/.korvane/log/korvane.log" }],
    ["JSON text", '{"ok":true,"value":"/home/u/.korvane/log/korvane.log"}'],
  ])("unwraps a reply given as %s", async (_name, reply) => {
    installDesktop(() => reply);
    await expect(call("get_debug_log_path", { isDev: false })).resolves.toBe(
      "/home/u/.korvane/log/korvane.log",
    );
  });

  it("turns a missing value into null", async () => {
    installDesktop(() => ({ ok: true }));
    await expect(call("webview_ping")).resolves.toBeNull();
  });

  it("rejects with a CommandFailure carrying the CommandError", async () => {
    const error = {
      code: "STALE_INDEX_LOCK",
      message: "index.lock is stale",
      operation: "stage",
      details: { ageSeconds: 90 },
    };
    installDesktop(() => ({ ok: false, error }));
    const failure = await call("clear_debug_log", { isDev: false }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommandFailure);
    const f = failure as CommandFailure;
    expect(f.command).toBe("clear_debug_log");
    expect(f.message).toBe("index.lock is stale");
    expect(f.code).toBe("STALE_INDEX_LOCK");
    expect(f.operation).toBe("stage");
    expect(f.details).toEqual({ ageSeconds: 90 });
    expect(f.rejection).toEqual(error);
    expect(isCommandError(f)).toBe(true);
  });

  it("rejects with the registry's plain refusal text, which is no CommandError", async () => {
    const refusal = "invalid args `enabled` for command `set_debug_logging`: missing field";
    installDesktop(() => ({ ok: false, error: refusal }));
    const f = (await call("set_debug_logging", { enabled: true, isDev: false }).catch((e) => e)) as CommandFailure;
    expect(f).toBeInstanceOf(CommandFailure);
    expect(f.message).toBe(refusal);
    expect(f.rejection).toBe(refusal);
    expect(f.code).toBeUndefined();
    expect(isCommandError(f)).toBe(false);
  });

  it.each([
    ["a rejected postMessage", () => Promise.reject(new Error("handler went away")), "handler went away"],
    ["a reply without ok", () => ({ value: 1 }), "Malformed reply to webview_ping"],
    ["unparsable text", () => "{nope", "Malformed reply to webview_ping"],
  ])("fails cleanly on %s", async (_name, answer, message) => {
    installDesktop(answer);
    const f = await call("webview_ping").catch((e: unknown) => e);
    expect(f).toBeInstanceOf(CommandFailure);
    expect((f as Error).message).toBe(message);
  });
});

describe("browser transport", () => {
  it("posts to /ipc/<command> with the token, the window label and the arguments", async () => {
    setAddress("/index.html?window=merge#token=00ff");
    const fetch = vi.fn(async () => jsonResponse(200, '{"ok":true,"value":null}'));
    vi.stubGlobal("fetch", fetch);
    await call("set_menu_items_enabled", { ids: ["fetch", "pull"], enabled: false });
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/ipc/set_menu_items_enabled");
    expect(init.method).toBe("POST");
    expect(init.headers).toMatchObject({ "X-Korvane-Token": "00ff", "X-Korvane-Window": "merge-editor" });
    expect(JSON.parse(init.body as string)).toEqual({ ids: ["fetch", "pull"], enabled: false });
  });

  it("rejects with the CommandError of an ok:false answer", async () => {
    setAddress("/#token=00ff");
    vi.stubGlobal("fetch", async () =>
      jsonResponse(200, '{"ok":false,"error":{"code":"INTERNAL","message":"boom"}}'),
    );
    const f = (await call("webview_ping").catch((e) => e)) as CommandFailure;
    expect(f.code).toBe("INTERNAL");
    expect(f.message).toBe("boom");
  });

  it.each([
    ["a refusal without an envelope", async () => new Response("forbidden", { status: 403 }), /HTTP 403: forbidden/],
    ["a network failure", async () => Promise.reject(new TypeError("Failed to fetch")), /not reachable \(Failed to fetch\)/],
  ])("fails cleanly on %s", async (_name, fetch, message) => {
    setAddress("/#token=00ff");
    vi.stubGlobal("fetch", fetch);
    const f = await call("webview_ping").catch((e: unknown) => e);
    expect(f).toBeInstanceOf(CommandFailure);
    expect((f as Error).message).toMatch(message);
  });

  it("sends a large body from a worker, and small ones and those after a worker failure from the page", async () => {
    setAddress("/#token=00ff");
    const fetch = vi.fn(async () => jsonResponse(200, '{"ok":true,"value":[]}'));
    vi.stubGlobal("fetch", fetch);
    const workers: FakeWorker[] = [];
    class FakeWorker {
      onmessage: ((e: { data: unknown }) => void) | null = null;
      onerror: (() => void) | null = null;
      posted: PostRequest[] = [];
      constructor() {
        workers.push(this);
      }
      postMessage(message: PostRequest) {
        this.posted.push(message);
        queueMicrotask(() => this.onmessage?.({ data: { id: message.id, status: 200, text: '{"ok":true,"value":["from worker"]}' } }));
      }
      terminate() {}
    }
    vi.stubGlobal("Worker", FakeWorker);
    const large = "x".repeat(WORKER_POST_CHARS);

    await expect(call("validate_merge_content", { content: large, file: "a.ts" })).resolves.toEqual(["from worker"]);
    await expect(call("validate_merge_content", { content: "short", file: "a.ts" })).resolves.toEqual([]);
    expect(workers).toHaveLength(1);
    const [sent] = workers[0].posted;
    expect(new URL(sent.url).pathname).toBe("/ipc/validate_merge_content");
    expect(sent.headers).toMatchObject({ "X-Korvane-Token": "00ff", "X-Korvane-Window": "main" });
    expect(sent.args).toEqual({ content: large, file: "a.ts" });
    expect(fetch).toHaveBeenCalledTimes(1);

    // A worker that fails rejects what it held, and the page sends from then on.
    workers[0].postMessage = function (message: PostRequest) {
      this.posted.push(message);
      queueMicrotask(() => this.onerror?.());
    };
    await expect(call("validate_merge_content", { content: large })).rejects.toThrow(/not reachable/);
    await expect(call("validate_merge_content", { content: large })).resolves.toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(workers).toHaveLength(1);
  });

  it("opens the event stream on the first listener and delivers its messages", async () => {
    setAddress("/#token=00ff");
    const sources: { url: string; onmessage: ((e: { data: string }) => void) | null }[] = [];
    vi.stubGlobal(
      "EventSource",
      class {
        onmessage: ((e: { data: string }) => void) | null = null;
        constructor(public url: string) {
          sources.push(this);
        }
      },
    );
    const got: unknown[] = [];
    await listen("repo-fs-changed", ({ payload }) => got.push(payload));
    await listen("menu:refresh", () => got.push("menu"));
    expect(sources.map((s) => s.url)).toEqual(["/events?token=00ff"]);
    sources[0].onmessage?.({ data: '{"event":"repo-fs-changed","payload":{"repoPath":"/r"}}' });
    sources[0].onmessage?.({ data: "not json" });
    sources[0].onmessage?.({ data: '{"event":"menu:refresh","payload":null}' });
    expect(got).toEqual([{ repoPath: "/r" }, "menu"]);
  });
});

/** Stands in for the page's EventSource; answers the streams opened, which fire "open" when told. */
function stubEventSources(): EventTarget[] {
  const sources: EventTarget[] = [];
  vi.stubGlobal(
    "EventSource",
    class extends EventTarget {
      onmessage = null;
      constructor(public url: string) {
        super();
        sources.push(this);
      }
    },
  );
  return sources;
}

describe("events flowing", () => {
  it("waits in browser mode until the event stream is open, and not at all in the desktop", async () => {
    setAddress("/#token=00ff");
    const sources = stubEventSources();
    let flowing = false;
    const waiting = eventsFlowing().then(() => (flowing = true));
    await Promise.resolve();
    await Promise.resolve();
    expect(sources).toHaveLength(1);
    expect(flowing).toBe(false);
    sources[0].dispatchEvent(new Event("open"));
    await waiting;
    expect(flowing).toBe(true);

    resetIpcForTests();
    installDesktop(() => ({ ok: true, value: null }));
    await expect(eventsFlowing()).resolves.toBeUndefined();
  });

  it("sends an event of the page's own only once its stream is open, so the page hears it", async () => {
    setAddress("/#token=00ff");
    const sources = stubEventSources();
    const fetch = vi.fn(async () => jsonResponse(200, '{"ok":true,"value":null}'));
    vi.stubGlobal("fetch", fetch);
    const sent = emit("open-clone-dialog", { tab: "url" });
    for (let i = 0; i < 5; i++) await Promise.resolve();
    expect(sources).toHaveLength(1);
    expect(fetch).not.toHaveBeenCalled();
    sources[0].dispatchEvent(new Event("open"));
    await sent;
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0]).toEqual([
      "/ipc/event:emit",
      expect.objectContaining({ body: JSON.stringify({ event: "open-clone-dialog", payload: { tab: "url" } }) }),
    ]);
  });
});

describe("events", () => {
  it("delivers dispatched events to their listeners until they unlisten", async () => {
    installDesktop(() => ({ ok: true, value: null }));
    const a: unknown[] = [];
    const unlisten = await listen("auto-fetch-complete", ({ payload }) => a.push(payload));
    const b: unknown[] = [];
    await once("auto-fetch-complete", ({ payload }) => b.push(payload));
    window.__korvane_dispatch?.({ event: "auto-fetch-complete", payload: 1 });
    window.__korvane_dispatch?.({ event: "other", payload: 9 });
    unlisten();
    window.__korvane_dispatch?.({ event: "auto-fetch-complete", payload: 2 });
    expect(a).toEqual([1]);
    expect(b).toEqual([1]);
  });

  it("emits through the shell's event facility", async () => {
    const post = installDesktop(() => ({ ok: true, value: null }));
    await emit("open-tab", { path: "/r" });
    expect(post).toHaveBeenCalledWith({ cmd: "event:emit", args: { event: "open-tab", payload: { path: "/r" } } });
  });
});

describe("window controls", () => {
  it.each([
    ["a valid answer", { ok: true, value: { side: "right", width: 96 } }, { side: "right", width: 96 }],
    ["an unknown side", { ok: true, value: { side: "top", width: 96 } }, NO_WINDOW_CONTROLS],
    ["a negative width", { ok: true, value: { side: "left", width: -4 } }, NO_WINDOW_CONTROLS],
    ["a refusal", { ok: false, error: "Command window:controls not found" }, NO_WINDOW_CONTROLS],
  ])("reads %s from the desktop shell", async (_name, reply, expected) => {
    installDesktop(() => reply);
    await expect(windowControls()).resolves.toEqual(expected);
  });

  it("assumes no window buttons in a browser tab without asking", async () => {
    setAddress("/#token=00ff");
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    await expect(windowControls()).resolves.toEqual(NO_WINDOW_CONTROLS);
    expect(fetch).not.toHaveBeenCalled();
  });
});
