import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { allowsNativeContextMenu, PING_INTERVAL_MS, startLivenessPing, windowKind } from "./boot";
import { resetIpcForTests } from "./lib/ipc";

describe("window routing", () => {
  it.each([
    ["?window=merge", "merge"],
    ["?window=main", "main"],
    ["?window=", "main"],
    ["?other=merge", "main"],
    ["", "main"],
  ])("routes %j to the %s root", (search, kind) => {
    expect(windowKind(search)).toBe(kind);
  });
});

describe("liveness ping", () => {
  beforeEach(() => {
    resetIpcForTests();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.webkit;
  });

  it("pings at once and every 10 s, carrying on after failures", async () => {
    let n = 0;
    const postMessage = vi.fn(async () => (++n % 2 ? Promise.reject(new Error("busy")) : { ok: true, value: null }));
    window.webkit = { messageHandlers: { korvane: { postMessage } } };
    const stop = startLivenessPing();
    expect(postMessage).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(PING_INTERVAL_MS * 3);
    expect(postMessage).toHaveBeenCalledTimes(4);
    expect(postMessage).toHaveBeenLastCalledWith({ cmd: "webview_ping", args: {} });
    stop();
  });
});

describe("context menu", () => {
  it("lets the webview's menu open only in text fields and opted-in regions", () => {
    document.body.innerHTML = `
      <input id="i"><textarea id="t"></textarea><div id="e" contenteditable="true"></div>
      <section data-allow-context-menu><span id="inside">x</span></section>
      <p id="plain">text</p>`;
    const el = (id: string) => document.getElementById(id);
    expect(allowsNativeContextMenu(el("i"))).toBe(true);
    expect(allowsNativeContextMenu(el("t"))).toBe(true);
    expect(allowsNativeContextMenu(el("e"))).toBe(true);
    expect(allowsNativeContextMenu(el("inside"))).toBe(true);
    expect(allowsNativeContextMenu(el("plain"))).toBe(false);
    expect(allowsNativeContextMenu(null)).toBe(false);
  });
});
