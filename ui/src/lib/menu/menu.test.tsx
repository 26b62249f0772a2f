import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A stand-in for the shell's event bus: listeners by event, and a switch that holds back the
// promises listen() returns, as a slow transport would.
const bus = vi.hoisted(() => {
  const listeners = new Map<string, Set<(m: { event: string; payload: unknown }) => void>>();
  const held: (() => void)[] = [];
  return {
    listeners,
    held,
    holdListen: false,
    calls: [] as { cmd: string; args: unknown }[],
    answer: (() => Promise.resolve(null)) as (cmd: string, args: unknown) => Promise<unknown>,
    zooms: [] as number[],
    send(event: string, payload: unknown = null) {
      for (const l of [...(listeners.get(event) ?? [])]) l({ event, payload });
    },
    count(event: string) {
      return listeners.get(event)?.size ?? 0;
    },
  };
});

vi.mock("@/lib/ipc", () => ({
  call: (cmd: string, args: unknown) => {
    bus.calls.push({ cmd, args });
    return bus.answer(cmd, args);
  },
  listen: (event: string, handler: (m: { event: string; payload: unknown }) => void) => {
    if (!bus.listeners.has(event)) bus.listeners.set(event, new Set());
    bus.listeners.get(event)!.add(handler);
    const unlisten = () => void bus.listeners.get(event)?.delete(handler);
    if (!bus.holdListen) return Promise.resolve(unlisten);
    return new Promise((resolve) => bus.held.push(() => resolve(unlisten)));
  },
  setZoom: (factor: number) => {
    bus.zooms.push(factor);
    return Promise.resolve();
  },
}));

import {
  GITHUB_MENU_IDS,
  githubWebUrl,
  MENU_GROUP_IDS,
  originWebUrl,
  QUICK_UNDO_MENU_ID,
  setGithubMenuEnabled,
  setMenuGroupEnabled,
  setQuickUndoMenuEnabled,
  steppedZoom,
  useMenuItems,
  zoomIn,
  zoomOut,
  zoomReset,
  type MenuHandlers,
} from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  bus.listeners.clear();
  bus.held.length = 0;
  bus.holdListen = false;
  bus.calls.length = 0;
  bus.zooms.length = 0;
  bus.answer = () => Promise.resolve(null);
});

describe("useMenuItems", () => {
  let root: Root;
  beforeEach(() => {
    root = createRoot(document.createElement("div"));
  });
  afterEach(() => act(() => root.unmount()));

  function Owner({ handlers, enabled }: { handlers: MenuHandlers; enabled: boolean }) {
    useMenuItems(handlers, enabled);
    return null;
  }
  const render = async (handlers: MenuHandlers, enabled = true) => {
    await act(async () => root.render(<Owner handlers={handlers} enabled={enabled} />));
  };

  it("runs the action of the item that was chosen, and only while enabled", async () => {
    const settings = vi.fn();
    const release = vi.fn();
    await render({ settings, release });
    bus.send("menu:release");
    await render({ settings, release }, false);
    bus.send("menu:release");
    bus.send("menu:settings");
    await render({ settings, release }, true);
    bus.send("menu:settings");
    expect(release).toHaveBeenCalledTimes(1);
    expect(settings).toHaveBeenCalledTimes(1);
  });

  it("runs the latest action without listening again while the ids stay the same", async () => {
    const first = vi.fn();
    const latest = vi.fn();
    await render({ "zoom-in": first, "zoom-out": () => {} });
    const listener = [...bus.listeners.get("menu:zoom-in")!][0];
    await render({ "zoom-out": () => {}, "zoom-in": latest });
    expect([...bus.listeners.get("menu:zoom-in")!][0]).toBe(listener);
    bus.send("menu:zoom-in");
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
  });

  it("follows a changed set of ids", async () => {
    await render({ pull: () => {}, fetch: () => {} });
    await render({ pull: () => {} });
    expect([bus.count("menu:pull"), bus.count("menu:fetch")]).toEqual([1, 0]);
  });

  it("removes a listener whose promise settles after the owner went away", async () => {
    bus.holdListen = true;
    const action = vi.fn();
    await render({ "close-tab": action });
    await act(async () => root.unmount());
    for (const release of bus.held) release();
    await Promise.resolve();
    bus.send("menu:close-tab");
    expect(action).not.toHaveBeenCalled();
    expect(bus.count("menu:close-tab")).toBe(0);
    root = createRoot(document.createElement("div"));
  });
});

describe("menu enabling", () => {
  it("holds the 45 repository ids in the menu's order, with the nine GitHub ids and the quick undo among them", () => {
    expect(MENU_GROUP_IDS).toHaveLength(45);
    expect(new Set(MENU_GROUP_IDS).size).toBe(45);
    expect([MENU_GROUP_IDS[0], MENU_GROUP_IDS[43], MENU_GROUP_IDS[44]]).toEqual(["fetch", "open-finder", "quick-undo"]);
    expect(GITHUB_MENU_IDS).toHaveLength(9);
    for (const id of GITHUB_MENU_IDS) expect(MENU_GROUP_IDS).toContain(id);
    expect(MENU_GROUP_IDS).toContain(QUICK_UNDO_MENU_ID);
  });

  it("sends each group in one call and ignores a failure", async () => {
    bus.answer = () => Promise.reject(new Error("menu bar gone"));
    await expect(setMenuGroupEnabled(false)).resolves.toBeUndefined();
    await expect(setGithubMenuEnabled(true)).resolves.toBeUndefined();
    await expect(setQuickUndoMenuEnabled(false)).resolves.toBeUndefined();
    expect(bus.calls).toEqual([
      { cmd: "set_menu_items_enabled", args: { ids: [...MENU_GROUP_IDS], enabled: false } },
      { cmd: "set_menu_items_enabled", args: { ids: [...GITHUB_MENU_IDS], enabled: true } },
      { cmd: "set_menu_items_enabled", args: { ids: ["quick-undo"], enabled: false } },
    ]);
  });
});

describe("githubWebUrl", () => {
  it.each([
    ["git@github.com:octo/hello.git", "https://github.com/octo/hello"],
    ["git@github.com:octo/hello", "https://github.com/octo/hello"],
    ["git@ghe.example.com:team/tool.git", "https://ghe.example.com/team/tool"],
    ["https://github.com/octo/hello.git", "https://github.com/octo/hello"],
    ["https://github.com/octo/hello", "https://github.com/octo/hello"],
    ["https://x-access-token:ghp_secret@github.com/octo/hello.git", "https://github.com/octo/hello"],
    ["/srv/git/hello.git", null],
    ["file:///srv/git/hello.git", null],
    ["javascript:alert(1)//.git", null],
    ["", null],
  ])("%s", (remote, expected) => {
    expect(githubWebUrl(remote)).toBe(expected);
  });

  it("asks for origin and gives null when that fails", async () => {
    bus.answer = () => Promise.resolve("git@github.com:octo/hello.git");
    await expect(originWebUrl("/r")).resolves.toBe("https://github.com/octo/hello");
    expect(bus.calls[0]).toEqual({ cmd: "get_remote_url", args: { repoPath: "/r", name: "origin" } });
    bus.answer = () => Promise.reject(new Error("No such remote 'origin'"));
    await expect(originWebUrl("/r")).resolves.toBeNull();
  });
});

describe("zoom", () => {
  it.each([
    [1, 1, 1.1],
    [1, -1, 0.9],
    [3, 1, 3],
    [0.5, -1, 0.5],
    [0.30000000000000004 + 0.4, 1, 0.8],
  ])("%s stepped by %s is %s", (from, step, to) => {
    expect(steppedZoom(from, step as 1 | -1)).toBe(to);
  });

  it("stops exactly at 3 after 25 steps in and at 0.5 on the way out, and applies every factor", () => {
    zoomReset();
    for (let i = 0; i < 25; i++) zoomIn();
    expect(bus.zooms.at(-1)).toBe(3);
    expect(bus.zooms.slice(1, 4)).toEqual([1.1, 1.2, 1.3]);
    for (let i = 0; i < 40; i++) zoomOut();
    expect(bus.zooms.at(-1)).toBe(0.5);
    expect(zoomReset()).toBe(1);
    expect(bus.zooms.at(-1)).toBe(1);
  });
});
