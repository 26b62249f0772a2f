import { beforeEach, describe, expect, it, vi } from "vitest";
import { DASHBOARD_PATH, tabLabel } from "@/state/tabs";
import { TabManager } from "@/state/tabsStore";
import { shellEventHandlers } from "./events";

let manager: TabManager;
let handlers: ReturnType<typeof shellEventHandlers>;
const actions = { refreshAllTabs: vi.fn(), newWorkspace: vi.fn(), showAbout: vi.fn(), checkForUpdates: vi.fn() };

beforeEach(() => {
  localStorage.clear();
  manager = new TabManager({ loadWorkspaces: async () => [], saveWorkspaces: async () => null });
  handlers = shellEventHandlers(
    () => ({
      activeTabId: manager.getState().activeTabId,
      openTab: manager.openTab,
      closeTabByPath: manager.closeTabByPath,
      markTabWorktree: manager.markTabWorktree,
    }),
    actions,
  );
  manager.openTabs(["/r/a", "/r/b", "/r/c"]);
});

const paths = () => manager.getState().tabs.map((t) => t.repoPath);
const activePath = () => manager.getState().activeTab?.repoPath;
const activate = (path: string) => manager.activateTab(manager.getState().tabs.find((t) => t.repoPath === path)!.id);

describe("open-tab", () => {
  it.each<[string, unknown, string[]]>([
    ["right after the active tab when asked", { path: "/r/new", insertAfterCurrent: true }, ["/r/a", "/r/new", "/r/b", "/r/c"]],
    ["last otherwise", { path: "/r/new" }, ["/r/a", "/r/b", "/r/c", "/r/new"]],
    ["last when the flag is not a real true", { path: "/r/new", insertAfterCurrent: "yes" }, ["/r/a", "/r/b", "/r/c", "/r/new"]],
  ])("opens %s", (_, payload, order) => {
    activate("/r/a");
    handlers["open-tab"](payload);
    expect(paths()).toEqual([DASHBOARD_PATH, ...order]);
    expect(activePath()).toBe("/r/new");
  });

  it("takes the label and the worktree flag", () => {
    handlers["open-tab"]({ path: "/r/wt", label: "wt [a]", isWorktree: true });
    expect(manager.getState().activeTab).toMatchObject({ customLabel: "wt [a]", isWorktree: true });
  });

  it.each([null, "text", {}, { path: "" }, { path: 7 }])("ignores the payload %j", (payload) => {
    handlers["open-tab"](payload);
    expect(paths()).toEqual([DASHBOARD_PATH, "/r/a", "/r/b", "/r/c"]);
  });
});

describe("close-tab-by-path", () => {
  it("closes the tab of the path and activates the tab of activatePath", () => {
    activate("/r/b");
    handlers["close-tab-by-path"]({ path: "/r/b", activatePath: "/r/a" });
    expect(paths()).toEqual([DASHBOARD_PATH, "/r/a", "/r/c"]);
    expect(activePath()).toBe("/r/a");
  });

  it("without a tab for activatePath, the tab moving into the place becomes active", () => {
    activate("/r/b");
    handlers["close-tab-by-path"]({ path: "/r/b", activatePath: "/elsewhere" });
    expect(activePath()).toBe("/r/c");
  });

  it("does nothing for a path that is not open", () => {
    handlers["close-tab-by-path"]({ path: "/r/zz" });
    expect(paths()).toHaveLength(4);
  });
});

describe("mark-tab-worktree", () => {
  it("renames and moves a worktree tab next to its main repository's tab", () => {
    const wt = manager.getState().tabs.find((t) => t.repoPath === "/r/c")!;
    handlers["mark-tab-worktree"]({ tabId: wt.id, isWorktree: true, label: "c [a]", mainWorktreePath: "/r/a" });
    expect(paths()).toEqual([DASHBOARD_PATH, "/r/a", "/r/c", "/r/b"]);
    expect(tabLabel(manager.getState().tabs[2])).toBe("c [a]");
  });

  it("with only the tab id (the listing failed) marks the tab and nothing else", () => {
    const wt = manager.getState().tabs.find((t) => t.repoPath === "/r/c")!;
    handlers["mark-tab-worktree"]({ tabId: wt.id });
    expect(manager.getState().tabs.at(-1)).toEqual({ ...wt, isWorktree: true });
  });
});

it("passes the other events to their actions", () => {
  handlers["request-refresh-all-tabs"](null);
  handlers["open-new-workspace"](null);
  handlers["show-about"](null);
  handlers["check-for-updates"](null);
  expect(actions.refreshAllTabs).toHaveBeenCalledOnce();
  expect(actions.newWorkspace).toHaveBeenCalledOnce();
  expect(actions.showAbout).toHaveBeenCalledOnce();
  expect(actions.checkForUpdates).toHaveBeenCalledOnce();
});
