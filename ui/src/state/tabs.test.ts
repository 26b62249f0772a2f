import { describe, expect, it } from "vitest";
import type { Workspace } from "@/lib/types";
import {
  DASHBOARD_PATH,
  activateTab,
  closeOtherTabs,
  closeTab,
  createWorkspace,
  deleteWorkspace,
  filterRecentRepos,
  folderName,
  followActiveIndex,
  hasUnsavedChanges,
  markTabWorktree,
  moveTab,
  normalizeWorkspaces,
  openDashboard,
  openTab,
  readRecent,
  recordRecent,
  removeRecent,
  renameTab,
  restoreSession,
  saveWorkspace,
  tabLabel,
  workspaceSession,
  type Tab,
  type TabEnv,
  type TabSession,
} from "./tabs";

function env(): TabEnv {
  let n = 0;
  return { newTabId: () => `t${++n}` };
}

const D: Tab = { id: "d", repoPath: DASHBOARD_PATH };
const tab = (id: string, customLabel?: string): Tab =>
  customLabel ? { id, repoPath: `/r/${id}`, customLabel } : { id, repoPath: `/r/${id}` };

/** Dashboard plus repository tabs a, b, c… with `active` active. */
function session(ids: string[], active: string | null): TabSession {
  return { tabs: [D, ...ids.map((id) => tab(id))], activeTabId: active };
}

const ids = (s: TabSession) => s.tabs.map((t) => t.id);

describe("openTab", () => {
  it("puts a new dashboard first when the first repository opens, and activates the new tab", () => {
    const { session: s, created } = openTab({ tabs: [], activeTabId: null }, "/r/a", {}, env());
    expect(created).toBe(true);
    expect(s.tabs.map((t) => t.repoPath)).toEqual([DASHBOARD_PATH, "/r/a"]);
    expect(s.activeTabId).toBe(s.tabs[1].id);
  });

  it("activates the tab already open on the path, keeping its label and flags", () => {
    const start: TabSession = { tabs: [D, tab("a", "mine"), tab("b")], activeTabId: "b" };
    const { session: s, created } = openTab(start, "/r/a", { label: "other", isWorktree: true }, env());
    expect(created).toBe(false);
    expect(s.tabs).toEqual(start.tabs);
    expect(s.activeTabId).toBe("a");
  });

  it.each<[string, string | null, string[]]>([
    ["after the named tab", "a", ["d", "a", "t1", "b"]],
    ["last without a target", null, ["d", "a", "b", "t1"]],
    ["last when the target is gone", "zz", ["d", "a", "b", "t1"]],
  ])("inserts %s", (_, afterTabId, order) => {
    const { session: s } = openTab(session(["a", "b"], "a"), "/r/new", { afterTabId }, env());
    expect(ids(s)).toEqual(order);
  });

  it("keeps the label and worktree flag of a new tab", () => {
    const { session: s } = openTab(session([], "d"), "/r/wt", { label: "wt [main]", isWorktree: true }, env());
    expect(s.tabs.at(-1)).toMatchObject({ customLabel: "wt [main]", isWorktree: true });
  });

  it("opens the dashboard on demand, first, and only once", () => {
    const s = openDashboard({ tabs: [tab("a")], activeTabId: "a" }, env());
    expect(ids(s)).toEqual(["t1", "a"]);
    expect(s.activeTabId).toBe("t1");
    expect(openDashboard(s, env())).toEqual(s);
  });
});

describe("closeTab", () => {
  it.each<[string, TabSession, string, string | undefined, string[], string | null]>([
    ["the active middle tab: the next one moves into its place", session(["a", "b", "c", "e"], "b"), "b", undefined, ["d", "a", "c", "e"], "c"],
    ["the active last tab: the new last one", session(["a", "b"], "b"), "b", undefined, ["d", "a"], "a"],
    ["with a tab to activate", session(["a", "b", "c"], "b"), "b", "a", ["d", "a", "c"], "a"],
    ["with a tab to activate that is the closed one", session(["a", "b", "c"], "b"), "b", "b", ["d", "a", "c"], "c"],
    ["an inactive tab: the active one stays", session(["a", "b"], "a"), "b", undefined, ["d", "a"], "a"],
    ["the last repository tab: the dashboard goes too", session(["a"], "a"), "a", undefined, [], null],
    ["the last repository tab while the dashboard is active", session(["a"], "d"), "a", undefined, [], null],
    ["the dashboard while others are open: nothing", session(["a"], "d"), "d", undefined, ["d", "a"], "d"],
    ["the dashboard alone", { tabs: [D], activeTabId: "d" }, "d", undefined, [], null],
    ["an unknown id: nothing", session(["a"], "a"), "zz", undefined, ["d", "a"], "a"],
  ])("%s", (_, start, id, activateId, order, active) => {
    const s = closeTab(start, id, activateId);
    expect(ids(s)).toEqual(order);
    expect(s.activeTabId).toBe(active);
  });

  it("activates the tab at the closed one's position: the third of five", () => {
    const s = closeTab(session(["a", "b", "c", "e"], "b"), "b");
    expect(s.tabs.indexOf(s.tabs.find((t) => t.id === s.activeTabId)!)).toBe(2);
  });
});

describe("closeOtherTabs and the dashboard rule", () => {
  it("on the dashboard leaves the dashboard as the only tab", () => {
    const s = closeOtherTabs(session(["a", "b"], "a"), "d", env());
    expect(ids(s)).toEqual(["d"]);
    expect(s.activeTabId).toBe("d");
  });

  it("on a repository tab keeps the dashboard first and activates the kept tab", () => {
    const start: TabSession = { tabs: [tab("a"), D, tab("b")], activeTabId: "a" };
    const s = closeOtherTabs(start, "b", env());
    expect(s.tabs.map((t) => t.repoPath)).toEqual([DASHBOARD_PATH, "/r/b"]);
    expect(s.activeTabId).toBe("b");
  });
});

describe("small tab operations", () => {
  it.each<[string, number, number, string[]]>([
    ["forward", 1, 3, ["d", "b", "c", "a"]],
    ["backward", 3, 0, ["c", "d", "a", "b"]],
    ["to the same place: nothing", 2, 2, ["d", "a", "b", "c"]],
    ["from out of range: nothing", 4, 0, ["d", "a", "b", "c"]],
    ["to a negative index: nothing", 1, -1, ["d", "a", "b", "c"]],
  ])("moveTab %s", (_, from, to, order) => {
    expect(ids(moveTab(session(["a", "b", "c"], "a"), from, to))).toEqual(order);
  });

  it("activateTab ignores unknown ids", () => {
    const s = session(["a"], "a");
    expect(activateTab(s, "zz")).toBe(s);
    expect(activateTab(s, "d").activeTabId).toBe("d");
  });

  it.each<[string, string | undefined, string, string | undefined]>([
    ["sets a label", undefined, "  work  ", "work"],
    ["an empty label removes it", "work", "   ", undefined],
    ["the folder name removes it", "work", "a", undefined],
    ["changes a label", "work", "play", "play"],
  ])("renameTab %s", (_, before, text, after) => {
    const s = { tabs: [D, tab("a", before)], activeTabId: "a" };
    const renamed = renameTab(s, "a", text).tabs[1];
    expect(renamed.customLabel).toBe(after);
    expect(tabLabel(renamed)).toBe(after ?? "a");
  });

  it("renaming the dashboard to its own name removes the label", () => {
    const s = { tabs: [{ ...D, customLabel: "Home" }], activeTabId: "d" };
    expect(renameTab(s, "d", "Dashboard").tabs[0].customLabel).toBeUndefined();
  });

  it.each([
    ["/home/me/project", "project"],
    ["/home/me/project/", "project"],
    ["/", "/"],
    ["relative", "relative"],
  ])("folderName(%s) is %s", (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});

describe("markTabWorktree", () => {
  const main: Tab = { id: "m", repoPath: "/src/app" };
  const wt: Tab = { id: "w", repoPath: "/src/app-feature" };

  it("marks, names and moves the worktree tab right after its main repository's tab", () => {
    const start: TabSession = { tabs: [D, main, tab("x"), tab("y"), wt], activeTabId: "w" };
    const s = markTabWorktree(start, {
      tabId: "w",
      isWorktree: true,
      label: "app-feature [app]",
      mainWorktreePath: "/src/app",
    });
    expect(ids(s)).toEqual(["d", "m", "w", "x", "y"]);
    expect(s.tabs[2]).toMatchObject({ isWorktree: true, customLabel: "app-feature [app]" });
    expect(s.activeTabId).toBe("w");
  });

  it("moves a worktree tab standing left of its main tab to just after it", () => {
    const s = markTabWorktree({ tabs: [D, wt, tab("x"), main], activeTabId: "w" }, {
      tabId: "w",
      isWorktree: true,
      mainWorktreePath: "/src/app",
    });
    expect(ids(s)).toEqual(["d", "x", "m", "w"]);
  });

  it("keeps a label the user gave and leaves the order when the main tab is not open", () => {
    const start: TabSession = { tabs: [D, tab("x"), { ...wt, customLabel: "mine" }], activeTabId: "w" };
    const s = markTabWorktree(start, { tabId: "w", isWorktree: true, label: "app-feature [app]", mainWorktreePath: "/src/app" });
    expect(ids(s)).toEqual(["d", "x", "w"]);
    expect(s.tabs[2]).toMatchObject({ customLabel: "mine", isWorktree: true });
  });

  it("without label and main path (the listing failed) only marks the tab", () => {
    const start: TabSession = { tabs: [D, main, tab("x"), wt], activeTabId: "w" };
    const s = markTabWorktree(start, { tabId: "w", isWorktree: true });
    expect(ids(s)).toEqual(["d", "m", "x", "w"]);
    expect(s.tabs[3]).toEqual({ ...wt, isWorktree: true });
  });
});

describe("restoreSession", () => {
  it.each<[string, unknown, string[]]>([
    ["puts a dashboard first when none was stored", { tabs: [tab("a"), tab("b")], activeTabId: "b" }, ["t1", "a", "b"]],
    ["moves a stored dashboard from the middle to the front", { tabs: [tab("a"), D, tab("b")], activeTabId: "b" }, ["d", "a", "b"]],
    ["drops unreadable entries", { tabs: [tab("a"), { id: 3 }, null, { id: "x", repoPath: "" }], activeTabId: "a" }, ["t1", "a"]],
  ])("%s", (_, stored, order) => {
    const { session: s, legacyPath } = restoreSession(stored, "/ignored", env());
    expect(ids(s)).toEqual(order);
    expect(legacyPath).toBeNull();
  });

  it("keeps the stored active tab, and falls back to the first tab when it is gone", () => {
    expect(restoreSession({ tabs: [D, tab("a")], activeTabId: "a" }, null, env()).session.activeTabId).toBe("a");
    expect(restoreSession({ tabs: [D, tab("a")], activeTabId: "gone" }, null, env()).session.activeTabId).toBe("d");
  });

  it("opens the older single-repository key only when no tabs were stored", () => {
    const { session: s, legacyPath } = restoreSession({ tabs: [], activeTabId: null }, "/old/repo", env());
    expect(s.tabs.map((t) => t.repoPath)).toEqual([DASHBOARD_PATH, "/old/repo"]);
    expect(s.activeTabId).toBe(s.tabs[1].id);
    expect(legacyPath).toBe("/old/repo");
  });

  it.each([null, "not json-shaped", 42, { tabs: "x" }])("starts without tabs from %j", (stored) => {
    expect(restoreSession(stored, null, env()).session).toEqual({ tabs: [], activeTabId: null });
  });
});

describe("recent repositories", () => {
  it("puts an opened path first without duplicates and keeps twenty", () => {
    const paths = Array.from({ length: 20 }, (_, i) => `/r/${i}`);
    const r = recordRecent({ paths, timestamps: {} }, ["/r/5", "/r/new"], 1000);
    expect(r.paths[0]).toBe("/r/new");
    expect(r.paths[1]).toBe("/r/5");
    expect(r.paths).toHaveLength(20);
    expect(new Set(r.paths).size).toBe(20);
    expect(r.paths).not.toContain("/r/19");
    expect(r.timestamps).toEqual({ "/r/5": 1000, "/r/new": 1000 });
  });

  it("removes a path with its timestamp", () => {
    const r = removeRecent({ paths: ["/a", "/b"], timestamps: { "/a": 1, "/b": 2 } }, "/a");
    expect(r).toEqual({ paths: ["/b"], timestamps: { "/b": 2 } });
  });

  it("reads unreadable stored values as empty", () => {
    expect(readRecent("x", [1])).toEqual({ paths: [], timestamps: {} });
    expect(readRecent(["/a", 3, "/a", "/b"], { "/a": 5, "/b": "x" })).toEqual({ paths: ["/a", "/b"], timestamps: { "/a": 5 } });
  });
});

describe("workspaces", () => {
  const NOW = "2024-05-01T10:00:00.000Z";
  const LATER = "2024-05-02T10:00:00.000Z";
  const ws = (id: string, paths: string[], extra: Partial<Workspace> = {}): Workspace => ({
    id,
    name: id,
    tabs: paths.map((repoPath) => ({ repoPath })),
    activeIndex: 0,
    createdAt: NOW,
    updatedAt: NOW,
    ...extra,
  });

  it("reads older records with only `repoPaths` as tabs and drops unreadable records", () => {
    const list = normalizeWorkspaces([
      { id: "ws-1", name: "Old", repoPaths: ["/a", "/b", 7], createdAt: NOW, updatedAt: NOW },
      { id: "ws-2", name: "New", tabs: [{ repoPath: "/c", customLabel: "see" }, { repoPath: DASHBOARD_PATH }], activeIndex: 1 },
      { name: "no id" },
      "junk",
    ]);
    expect(list).toEqual([
      { id: "ws-1", name: "Old", tabs: [{ repoPath: "/a" }, { repoPath: "/b" }], activeIndex: 0, createdAt: NOW, updatedAt: NOW },
      { id: "ws-2", name: "New", tabs: [{ repoPath: "/c", customLabel: "see" }], activeIndex: 1, createdAt: "", updatedAt: "" },
    ]);
    expect(normalizeWorkspaces({ not: "a list" })).toEqual([]);
  });

  it("saves the open tabs without the dashboard, with index 0 while the dashboard is active", () => {
    const s: TabSession = { tabs: [D, tab("a", "A"), tab("b")], activeTabId: "d" };
    const saved = saveWorkspace({ workspaces: [], activeWorkspaceId: null }, s, "Mine", false, NOW, "ws-9");
    expect(saved.id).toBe("ws-9");
    expect(saved.activeWorkspaceId).toBe("ws-9");
    expect(saved.workspaces).toEqual([
      { id: "ws-9", name: "Mine", tabs: [{ repoPath: "/r/a", customLabel: "A" }, { repoPath: "/r/b" }], activeIndex: 0, createdAt: NOW, updatedAt: NOW },
    ]);
    const loaded = workspaceSession(saved.workspaces[0], env());
    expect(loaded.activeTabId).toBe(loaded.tabs[1].id);
    expect(loaded.tabs.map(tabLabel)).toEqual(["Dashboard", "A", "b"]);
  });

  it("updates the active workspace in place, or appends a new one when asked or when it is gone", () => {
    const s: TabSession = { tabs: [D, tab("a"), tab("b")], activeTabId: "b" };
    const start = { workspaces: [ws("ws-1", ["/x"])], activeWorkspaceId: "ws-1" };

    const updated = saveWorkspace(start, s, "Renamed", false, LATER, "ws-new");
    expect(updated.id).toBe("ws-1");
    expect(updated.workspaces).toEqual([
      { ...start.workspaces[0], name: "Renamed", tabs: [{ repoPath: "/r/a" }, { repoPath: "/r/b" }], activeIndex: 1, updatedAt: LATER },
    ]);

    const asNew = saveWorkspace(start, s, "Copy", true, LATER, "ws-new");
    expect(asNew.workspaces.map((w) => w.id)).toEqual(["ws-1", "ws-new"]);
    expect(asNew.activeWorkspaceId).toBe("ws-new");

    const gone = saveWorkspace({ ...start, activeWorkspaceId: "ws-deleted" }, s, "Fresh", false, LATER, "ws-new");
    expect(gone.workspaces.map((w) => w.id)).toEqual(["ws-1", "ws-new"]);
  });

  it("loads the tab at activeIndex, else the first, and nothing for an empty workspace", () => {
    const second = workspaceSession(ws("w", ["/a", "/b"], { activeIndex: 1 }), env());
    expect(second.tabs.find((t) => t.id === second.activeTabId)?.repoPath).toBe("/b");
    const outOfRange = workspaceSession(ws("w", ["/a", "/b"], { activeIndex: 7 }), env());
    expect(outOfRange.tabs.find((t) => t.id === outOfRange.activeTabId)?.repoPath).toBe("/a");
    expect(workspaceSession(ws("w", []), env())).toEqual({ tabs: [], activeTabId: null });
  });

  it("creates a workspace from paths and makes it active", () => {
    const made = createWorkspace({ workspaces: [], activeWorkspaceId: null }, "Pair", ["/a", "/b"], NOW, "ws-5");
    expect(made.workspace).toEqual(ws("ws-5", ["/a", "/b"], { name: "Pair" }));
    expect(made.activeWorkspaceId).toBe("ws-5");
  });

  it("clears the active id only when deleting the active workspace", () => {
    const list = { workspaces: [ws("a", []), ws("b", [])], activeWorkspaceId: "a" };
    expect(deleteWorkspace(list, "b").activeWorkspaceId).toBe("a");
    expect(deleteWorkspace(list, "a")).toEqual({ workspaces: [ws("b", [])], activeWorkspaceId: null });
  });

  it.each<[string, Tab[], boolean]>([
    ["a missing label against an empty one", [D, tab("a"), tab("b", "B")], false],
    ["another label", [D, tab("a"), tab("b", "Bee")], true],
    ["another order", [D, tab("b", "B"), tab("a")], true],
    ["one tab more", [D, tab("a"), tab("b", "B"), tab("c")], true],
    ["no tabs", [], true],
  ])("hasUnsavedChanges with %s", (_, tabs, unsaved) => {
    const saved = ws("w", [], { tabs: [{ repoPath: "/r/a", customLabel: "" }, { repoPath: "/r/b", customLabel: "B" }] });
    const w = { workspaces: [saved], activeWorkspaceId: "w" };
    expect(hasUnsavedChanges(w, { tabs, activeTabId: null })).toBe(unsaved);
    expect(hasUnsavedChanges({ ...w, activeWorkspaceId: null }, { tabs, activeTabId: null })).toBe(false);
  });

  it("follows the active tab's index only when it moved", () => {
    const w = { workspaces: [ws("w", ["/r/a", "/r/b"]), ws("x", [])], activeWorkspaceId: "w" };
    expect(followActiveIndex(w, session(["a", "b"], "a"))).toBeNull();
    expect(followActiveIndex(w, session(["a", "b"], "b"))?.map((x) => x.activeIndex)).toEqual([1, 0]);
    expect(followActiveIndex({ ...w, activeWorkspaceId: null }, session(["a", "b"], "b"))).toBeNull();
  });
});

describe("quick switcher filter", () => {
  const recent = ["/home/me/korvane", "/home/me/website", "/srv/git/infra-tools"];
  it.each<[string, string[]]>([
    ["", recent],
    ["   ", recent],
    ["krvn", ["/home/me/korvane"]],
    ["KRV", ["/home/me/korvane"]],
    ["nrk", []],
    ["srvinf", ["/srv/git/infra-tools"]],
    ["me", ["/home/me/korvane", "/home/me/website"]],
  ])("%j", (query, expected) => {
    expect(filterRecentRepos(recent, query)).toEqual(expected);
  });
});
