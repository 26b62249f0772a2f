import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Workspace } from "@/lib/types";
import { DASHBOARD_PATH } from "./tabs";
import {
  ACTIVE_WORKSPACE_KEY,
  LEGACY_REPO_KEY,
  RECENT_KEY,
  RECENT_TIMES_KEY,
  SESSION_KEY,
  TabManager,
  WORKSPACES_KEY,
  type TabManagerDeps,
} from "./tabsStore";

const T0 = Date.UTC(2024, 4, 1, 10, 0, 0);

function stored(key: string): unknown {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
}

function ws(id: string, paths: string[], extra: Partial<Workspace> = {}): Workspace {
  return { id, name: id, tabs: paths.map((repoPath) => ({ repoPath })), activeIndex: 0, createdAt: "", updatedAt: "", ...extra };
}

interface Harness {
  manager: TabManager;
  saved: Workspace[][];
  answerLoad: (value: unknown) => Promise<void>;
  failLoad: () => Promise<void>;
}

function makeManager(deps: TabManagerDeps = {}): Harness {
  const saved: Workspace[][] = [];
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const load = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  let now = T0;
  const manager = new TabManager({
    now: () => now++,
    loadWorkspaces: () => load,
    saveWorkspaces: async (list) => {
      saved.push(list);
    },
    ...deps,
  });
  return {
    manager,
    saved,
    answerLoad: async (value) => {
      resolve(value);
      await vi.runAllTimersAsync();
    },
    failLoad: async () => {
      reject(new Error("Command load_workspaces not found"));
      await vi.runAllTimersAsync();
    },
  };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("session", () => {
  it("is written at once on every change of the tabs or the active tab", () => {
    const { manager } = makeManager();
    manager.start();
    manager.openTab("/r/a");
    const first = stored(SESSION_KEY) as { tabs: { repoPath: string }[]; activeTabId: string };
    expect(first.tabs.map((t) => t.repoPath)).toEqual([DASHBOARD_PATH, "/r/a"]);
    expect(first.activeTabId).toBe(manager.getState().activeTab?.id);

    manager.activateIndex(0);
    expect((stored(SESSION_KEY) as { activeTabId: string }).activeTabId).toBe(manager.getState().tabs[0].id);

    manager.closeAllTabs();
    expect(stored(SESSION_KEY)).toEqual({ tabs: [], activeTabId: null });
  });

  it("comes back in a new manager, as a restart would", () => {
    const a = makeManager().manager;
    a.start();
    a.openTab("/r/a");
    a.openTab("/r/b", { label: "Bee" });
    a.activateIndex(1);
    const b = makeManager().manager;
    expect(b.getState().tabs).toEqual(a.getState().tabs);
    expect(b.getState().activeTabId).toBe(a.getState().activeTabId);
  });

  it("moves the older single-repository key over once, recording it as recent", () => {
    localStorage.setItem(LEGACY_REPO_KEY, "/old/repo");
    const { manager } = makeManager();
    // Building a manager only reads: React may build one and throw it away.
    expect(localStorage.getItem(LEGACY_REPO_KEY)).toBe("/old/repo");
    manager.start();
    expect(localStorage.getItem(LEGACY_REPO_KEY)).toBeNull();
    expect((stored(SESSION_KEY) as { tabs: { repoPath: string }[] }).tabs.map((t) => t.repoPath)).toEqual([
      DASHBOARD_PATH,
      "/old/repo",
    ]);
    expect(stored(RECENT_KEY)).toEqual(["/old/repo"]);
  });

  it("records new tabs as recent with their time, and not a tab that was only activated", () => {
    const { manager } = makeManager();
    manager.start();
    manager.openTab("/r/a");
    manager.openTab("/r/b");
    manager.openTab("/r/a");
    expect(stored(RECENT_KEY)).toEqual(["/r/b", "/r/a"]);
    expect(Object.keys(stored(RECENT_TIMES_KEY) as object).sort()).toEqual(["/r/a", "/r/b"]);
    manager.removeFromRecent("/r/b");
    expect(stored(RECENT_KEY)).toEqual(["/r/a"]);
    expect(manager.getState().recent.paths).toEqual(["/r/a"]);
  });

  it("steps to neighbouring tabs but not past either end", () => {
    const { manager } = makeManager();
    manager.openTabs(["/r/a", "/r/b"]);
    const idOf = (i: number) => manager.getState().tabs[i].id;
    manager.activateNeighbour(1);
    expect(manager.getState().activeTabId).toBe(idOf(2));
    manager.activateIndex(0);
    manager.activateNeighbour(-1);
    expect(manager.getState().activeTabId).toBe(idOf(0));
    manager.activateIndex(5);
    expect(manager.getState().activeTabId).toBe(idOf(0));
  });
});

describe("tab statuses", () => {
  it("change only when one of the three values changes, and go with their tab", () => {
    const { manager } = makeManager();
    manager.openTabs(["/r/a", "/r/b"]);
    const [, a, b] = manager.getState().tabs;
    const listener = vi.fn();
    manager.subscribe(listener);

    manager.reportTabStatus(a.id, { dirty: true, unpushed: false, loading: false });
    manager.reportTabStatus(a.id, { dirty: true, unpushed: false, loading: false });
    expect(listener).toHaveBeenCalledTimes(1);
    manager.reportTabStatus(b.id, { dirty: false, unpushed: true, loading: false });
    manager.reportTabStatus("gone", { dirty: true, unpushed: true, loading: true });
    expect(Object.keys(manager.getState().tabStatuses)).toEqual([a.id, b.id]);

    manager.closeTab(a.id);
    expect(Object.keys(manager.getState().tabStatuses)).toEqual([b.id]);
  });
});

describe("a folder that failed to open", () => {
  it("leaves the recent list when its tab finds no repository there, and comes back when opened again", () => {
    const { manager } = makeManager();
    manager.start();
    manager.openTabs(["/r/gone", "/r/kept"]);
    const gone = manager.getState().tabs.find((t) => t.repoPath === "/r/gone")!;
    const kept = manager.getState().tabs.find((t) => t.repoPath === "/r/kept")!;
    manager.reportTabStatus(kept.id, { dirty: false, unpushed: false, loading: false, missing: false });
    manager.reportTabStatus(gone.id, { dirty: false, unpushed: false, loading: false, missing: true });
    expect(manager.getState().recent.paths).toEqual(["/r/kept"]);
    expect(stored(RECENT_KEY)).toEqual(["/r/kept"]);
    // The tab itself stays, showing why; closing it is the user's choice.
    expect(manager.getState().tabs.map((t) => t.repoPath)).toContain("/r/gone");

    manager.closeTab(gone.id);
    manager.openTab("/r/gone");
    expect(manager.getState().recent.paths).toEqual(["/r/gone", "/r/kept"]);
  });

  it("is said to have left the recent list only when it was in it before its tab opened it", () => {
    const { manager } = makeManager();
    manager.start();
    manager.openTabs(["/r/listed"]);
    manager.closeTab(manager.getState().tabs.find((t) => t.repoPath === "/r/listed")!.id);
    const missing = { dirty: false, unpushed: false, loading: false, missing: true };

    // Opened again from the recent list, then gone: it was listed and leaves the list.
    manager.openTab("/r/listed");
    // A typed path that never held a repository: its opening listed it for a moment only.
    manager.openTab("/r/typo");
    for (const tab of manager.getState().tabs) manager.reportTabStatus(tab.id, missing);
    expect(manager.getState().recent.paths).toEqual([]);
    expect(manager.getState().leftRecent).toEqual(["/r/listed"]);

    // Opening it anew clears the mark until its tab fails again.
    manager.closeTab(manager.getState().tabs.find((t) => t.repoPath === "/r/listed")!.id);
    manager.openTab("/r/listed");
    expect(manager.getState().leftRecent).toEqual([]);
  });
});

describe("workspaces", () => {
  it("persists every change to local storage and to the core", () => {
    const { manager, saved } = makeManager();
    manager.start();
    manager.openTabs(["/r/a", "/r/b"]);
    const id = manager.saveWorkspace("Pair", false);
    expect(id).toMatch(/^ws-\d{13}$/);
    expect(stored(WORKSPACES_KEY)).toEqual(saved.at(-1));
    expect(stored(ACTIVE_WORKSPACE_KEY)).toBe(id);
    manager.renameWorkspace(id!, "Two");
    manager.deleteWorkspace(id!);
    expect(saved.map((list) => list.map((w) => w.name))).toEqual([["Pair"], ["Two"], []]);
    expect(stored(ACTIVE_WORKSPACE_KEY)).toBeNull();
  });

  it("refuses to save while no repository tab is open, so a workspace is never emptied", () => {
    localStorage.setItem(WORKSPACES_KEY, JSON.stringify([ws("w", ["/r/a"])]));
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, JSON.stringify("w"));
    const { manager, saved } = makeManager();
    manager.start();
    expect(manager.getState().hasUnsavedChanges).toBe(true);
    expect(manager.saveWorkspace("w", false)).toBeNull();
    manager.openDashboard();
    expect(manager.saveWorkspace("w", false)).toBeNull();
    expect(saved).toEqual([]);
    expect(manager.getState().workspaces[0].tabs).toEqual([{ repoPath: "/r/a" }]);
  });

  it("takes a non-empty list from the core and writes it back locally", async () => {
    localStorage.setItem(WORKSPACES_KEY, JSON.stringify([ws("local", ["/x"])]));
    const h = makeManager();
    h.manager.start();
    await h.answerLoad([{ id: "core", name: "From file", repoPaths: ["/a"] }]);
    const expected = [{ id: "core", name: "From file", tabs: [{ repoPath: "/a" }], activeIndex: 0, createdAt: "", updatedAt: "" }];
    expect(h.manager.getState().workspaces).toEqual(expected);
    expect(stored(WORKSPACES_KEY)).toEqual(expected);
    expect(h.saved).toEqual([]);
  });

  it.each<[string, (h: Harness) => Promise<void>]>([
    ["the core's list is empty", (h) => h.answerLoad([])],
    ["the core's file is unreadable", (h) => h.answerLoad({ not: "a list" })],
    ["the command fails", (h) => h.failLoad()],
    [
      "the user changed the list before the answer came",
      async (h) => {
        h.manager.openTab("/r/z");
        h.manager.saveWorkspace("Newer", true);
        h.manager.deleteWorkspace(h.manager.getState().activeWorkspaceId!);
        await h.answerLoad([ws("core", ["/a"])]);
      },
    ],
  ])("keeps the local list when %s", async (_, act) => {
    localStorage.setItem(WORKSPACES_KEY, JSON.stringify([ws("local", ["/x"])]));
    const h = makeManager();
    h.manager.start();
    await act(h);
    expect(h.manager.getState().workspaces.map((w) => w.id)).toEqual(["local"]);
  });

  it("loads a workspace: its tabs replace the open ones, the saved tab is active, the paths become recent", () => {
    localStorage.setItem(WORKSPACES_KEY, JSON.stringify([ws("w", ["/a", "/b"], { activeIndex: 1 })]));
    const { manager } = makeManager();
    manager.start();
    manager.openTab("/other");
    manager.loadWorkspace("w");
    const s = manager.getState();
    expect(s.tabs.map((t) => t.repoPath)).toEqual([DASHBOARD_PATH, "/a", "/b"]);
    expect(s.activeTab?.repoPath).toBe("/b");
    expect(s.activeWorkspaceId).toBe("w");
    expect(s.hasUnsavedChanges).toBe(false);
    expect(s.recent.paths.slice(0, 2).sort()).toEqual(["/a", "/b"]);
  });

  it("creates and loads a workspace from chosen folders, the first active", () => {
    const { manager, saved } = makeManager();
    manager.start();
    manager.createAndLoadWorkspace("Trio", ["/a", "/b", "/c"]);
    const s = manager.getState();
    expect(s.tabs.map((t) => t.repoPath)).toEqual([DASHBOARD_PATH, "/a", "/b", "/c"]);
    expect(s.activeTab?.repoPath).toBe("/a");
    expect(s.activeWorkspace?.name).toBe("Trio");
    expect(saved.at(-1)?.map((w) => w.tabs.length)).toEqual([3]);
  });

  it("remembers the active tab in the active workspace 500 ms after it last changed", () => {
    localStorage.setItem(WORKSPACES_KEY, JSON.stringify([ws("w", ["/a", "/b", "/c"])]));
    const { manager, saved } = makeManager();
    manager.start();
    manager.loadWorkspace("w");
    vi.advanceTimersByTime(1000);
    expect(saved).toEqual([]);

    manager.activateIndex(2);
    vi.advanceTimersByTime(300);
    manager.activateIndex(3);
    vi.advanceTimersByTime(499);
    expect(saved).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saved.map((list) => list[0].activeIndex)).toEqual([2]);
    expect((stored(WORKSPACES_KEY) as Workspace[])[0].activeIndex).toBe(2);
  });
});
