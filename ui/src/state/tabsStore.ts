// The tab manager of the main window: holds the tabs, the recent repositories and the
// workspaces, writes each to local storage the moment it changes, and mirrors the workspaces
// to the core's per-user file. The rules themselves are the pure functions of tabs.ts.

import { useEffect, useState, useSyncExternalStore } from "react";
import { loadWorkspaces, saveWorkspaces } from "@/data/frame";
import { readFirstLogPageEarly } from "@/data/logPrefetch";
import type { Workspace } from "@/lib/types";
import { readJson, readText, removeKey, writeJson } from "@/lib/storage";
import {
  DASHBOARD_PATH,
  NO_TABS,
  activateTab,
  activeWorkspace,
  closeOtherTabs,
  closeTab,
  createWorkspace,
  deleteWorkspace,
  followActiveIndex,
  hasUnsavedChanges,
  isDashboard,
  markTabWorktree,
  moveTab,
  normalizeWorkspaces,
  openDashboard,
  openTab,
  readRecent,
  recordRecent,
  removeRecent,
  renameTab,
  renameWorkspace,
  restoreSession,
  sameTabStatus,
  saveWorkspace,
  tabIdSource,
  workspaceSession,
  type OpenTabOptions,
  type RecentRepos,
  type Tab,
  type TabEnv,
  type TabSession,
  type TabStatus,
  type WorkspaceList,
  type WorktreeMark,
} from "./tabs";

export const SESSION_KEY = "korvane:session";
export const LEGACY_REPO_KEY = "korvane:repoPath";
export const RECENT_KEY = "korvane:recent-repos";
export const RECENT_TIMES_KEY = "korvane:recent-repo-timestamps";
export const WORKSPACES_KEY = "korvane:workspaces";
export const ACTIVE_WORKSPACE_KEY = "korvane:activeWorkspaceId";

/** How long the active tab must stay put before the active workspace remembers it. */
export const ACTIVE_INDEX_FOLLOW_MS = 500;

export interface TabManagerState {
  tabs: Tab[];
  activeTabId: string | null;
  activeTab: Tab | null;
  tabStatuses: Readonly<Record<string, TabStatus>>;
  recent: RecentRepos;
  /**
   * Paths that left the recent list because their tab found no repository there, and that
   * were in it before that tab opened them (a typed path that never worked never was).
   */
  leftRecent: readonly string[];
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
  activeWorkspace: Workspace | null;
  hasUnsavedChanges: boolean;
}

export interface TabManagerDeps {
  now?: () => number;
  loadWorkspaces?: () => Promise<unknown>;
  saveWorkspaces?: (workspaces: Workspace[]) => Promise<unknown>;
}

export class TabManager {
  private readonly now: () => number;
  private readonly env: TabEnv;
  private readonly loadFromCore: () => Promise<unknown>;
  private readonly saveToCore: (workspaces: Workspace[]) => Promise<unknown>;
  private readonly listeners = new Set<() => void>();

  private session: TabSession;
  private legacyPath: string | null;
  private statuses: Record<string, TabStatus> = {};
  private recent: RecentRepos;
  /** Paths whose recent entry the opening of their tab made: they were not listed before. */
  private listedByOpening = new Set<string>();
  private leftRecent: readonly string[] = [];
  private ws: WorkspaceList;
  private snapshot: TabManagerState;

  private started = false;
  /** Counts local changes of the workspace list, so a late answer of the core cannot undo one. */
  private workspaceEdits = 0;
  private followTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: TabManagerDeps = {}) {
    this.now = deps.now ?? Date.now;
    this.env = { newTabId: tabIdSource(this.now) };
    this.loadFromCore = deps.loadWorkspaces ?? loadWorkspaces;
    this.saveToCore = deps.saveWorkspaces ?? saveWorkspaces;

    // Reading only: React may build a manager it then throws away.
    const restored = restoreSession(readJson<unknown>(SESSION_KEY, null), readText(LEGACY_REPO_KEY, null), this.env);
    this.session = restored.session;
    this.legacyPath = restored.legacyPath;
    this.recent = readRecent(readJson<unknown>(RECENT_KEY, []), readJson<unknown>(RECENT_TIMES_KEY, {}));
    const storedActive = readJson<unknown>(ACTIVE_WORKSPACE_KEY, null);
    this.ws = {
      workspaces: normalizeWorkspaces(readJson<unknown>(WORKSPACES_KEY, [])),
      activeWorkspaceId: typeof storedActive === "string" ? storedActive : null,
    };
    this.snapshot = this.buildSnapshot();
  }

  /** Finishes the start: moves the older single-repository key over and asks the core for the workspaces. */
  start(): void {
    if (this.started) return;
    this.started = true;
    if (this.legacyPath !== null) {
      this.recent = recordRecent(this.recent, [this.legacyPath], this.now());
      this.writeRecent();
      this.writeSession();
      removeKey(LEGACY_REPO_KEY);
      this.legacyPath = null;
    }
    const editsAtStart = this.workspaceEdits;
    this.loadFromCore().then(
      (value) => {
        const list = normalizeWorkspaces(value);
        if (!this.started || list.length === 0 || this.workspaceEdits !== editsAtStart) return;
        this.ws = { ...this.ws, workspaces: list };
        writeJson(WORKSPACES_KEY, list);
        this.changed();
      },
      () => {},
    );
  }

  dispose(): void {
    this.started = false;
    if (this.followTimer !== null) clearTimeout(this.followTimer);
    this.followTimer = null;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): TabManagerState => this.snapshot;

  // ---- tabs ----------------------------------------------------------------------------

  openTab = (path: string, options: OpenTabOptions = {}): void => {
    const { session, created } = openTab(this.session, path, options, this.env);
    if (created) {
      this.noteListing(path);
      this.addRecent([path]);
      readFirstLogPageEarly(path);
    }
    this.setSession(session);
  };

  /** One tab per path, the last one active (a folder picker's answer). */
  openTabs = (paths: readonly string[]): void => {
    paths.forEach((path, i) => {
      if (i === paths.length - 1) {
        this.openTab(path);
        return;
      }
      // Only the active tab's log mounts now: the others read their own when shown.
      const { session, created } = openTab(this.session, path, {}, this.env);
      if (created) {
        this.noteListing(path);
        this.addRecent([path]);
      }
      this.setSession(session);
    });
  };

  openDashboard = (): void => this.setSession(openDashboard(this.session, this.env));

  closeTab = (id: string, activateId?: string | null): void => this.setSession(closeTab(this.session, id, activateId));

  closeTabByPath = (path: string, activatePath?: string | null): void => {
    const tab = this.session.tabs.find((t) => t.repoPath === path);
    if (!tab) return;
    const activate = activatePath ? this.session.tabs.find((t) => t.repoPath === activatePath) : undefined;
    this.closeTab(tab.id, activate?.id ?? null);
  };

  closeOtherTabs = (id: string): void => this.setSession(closeOtherTabs(this.session, id, this.env));

  closeAllTabs = (): void => this.setSession(NO_TABS);

  activateTab = (id: string): void => this.setSession(activateTab(this.session, id));

  /** The tab at a position of the row (0 is the first), when there is one. */
  activateIndex = (index: number): void => {
    const tab = this.session.tabs[index];
    if (tab) this.activateTab(tab.id);
  };

  activateLast = (): void => this.activateIndex(this.session.tabs.length - 1);

  /** One step left (-1) or right (+1) of the active tab; nothing past either end. */
  activateNeighbour = (step: -1 | 1): void => {
    const index = this.session.tabs.findIndex((t) => t.id === this.session.activeTabId);
    if (index >= 0) this.activateIndex(index + step);
  };

  moveTab = (from: number, to: number): void => this.setSession(moveTab(this.session, from, to));

  renameTab = (id: string, label: string): void => this.setSession(renameTab(this.session, id, label));

  markTabWorktree = (mark: WorktreeMark): void => this.setSession(markTabWorktree(this.session, mark));

  reportTabStatus = (id: string, status: TabStatus): void => {
    const tab = this.session.tabs.find((t) => t.id === id);
    if (!tab || sameTabStatus(this.statuses[id], status)) return;
    // A folder that failed to open as a repository is not offered again from the recent list
    // (the switcher, the dashboard); opening it once it is back records it anew.
    if (status.missing) {
      const listedBefore = this.recent.paths.includes(tab.repoPath) && !this.listedByOpening.has(tab.repoPath);
      this.removeFromRecent(tab.repoPath);
      if (listedBefore && !this.leftRecent.includes(tab.repoPath)) this.leftRecent = [...this.leftRecent, tab.repoPath];
    }
    this.statuses = { ...this.statuses, [id]: { ...status } };
    this.changed();
  };

  removeFromRecent = (path: string): void => {
    const next = removeRecent(this.recent, path);
    if (next === this.recent) return;
    this.recent = next;
    this.writeRecent();
    this.changed();
  };

  // ---- workspaces ------------------------------------------------------------------------

  /**
   * Saves the open tabs into the active workspace, or as a new one. Refused (null) while no
   * repository tab is open: an empty snapshot would wipe the workspace's list of repositories.
   */
  saveWorkspace = (name: string, asNew: boolean): string | null => {
    if (!this.session.tabs.some((t) => !isDashboard(t))) return null;
    const saved = saveWorkspace(this.ws, this.session, name, asNew, this.isoNow(), `ws-${this.now()}`);
    this.setWorkspaces({ workspaces: saved.workspaces, activeWorkspaceId: saved.activeWorkspaceId });
    return saved.id;
  };

  loadWorkspace = (id: string): void => {
    const ws = this.ws.workspaces.find((x) => x.id === id);
    if (!ws) return;
    this.addRecent(ws.tabs.map((t) => t.repoPath));
    this.ws = { ...this.ws, activeWorkspaceId: id };
    writeJson(ACTIVE_WORKSPACE_KEY, id);
    this.setSession(workspaceSession(ws, this.env));
    this.changed();
  };

  createAndLoadWorkspace = (name: string, paths: readonly string[]): void => {
    const made = createWorkspace(this.ws, name, paths, this.isoNow(), `ws-${this.now()}`);
    this.setWorkspaces({ workspaces: made.workspaces, activeWorkspaceId: made.activeWorkspaceId });
    this.loadWorkspace(made.workspace.id);
  };

  deleteWorkspace = (id: string): void => this.setWorkspaces(deleteWorkspace(this.ws, id));

  renameWorkspace = (id: string, name: string): void => this.setWorkspaces(renameWorkspace(this.ws, id, name, this.isoNow()));

  /** Replaces the whole list (a new order). */
  updateWorkspaces = (workspaces: Workspace[]): void => this.setWorkspaces({ ...this.ws, workspaces });

  // ---- internals ---------------------------------------------------------------------------

  private isoNow(): string {
    return new Date(this.now()).toISOString();
  }

  /** Before an opening lists `path`: whether it was listed already decides what its failure may say. */
  private noteListing(path: string): void {
    if (this.recent.paths.includes(path)) this.listedByOpening.delete(path);
    else this.listedByOpening.add(path);
    this.leftRecent = this.leftRecent.filter((p) => p !== path);
  }

  private addRecent(paths: readonly string[]): void {
    const real = paths.filter((p) => p !== DASHBOARD_PATH);
    if (real.length === 0) return;
    this.recent = recordRecent(this.recent, real, this.now());
    this.writeRecent();
  }

  private setSession(next: TabSession): void {
    if (next === this.session) return;
    const activeChanged = next.activeTabId !== this.session.activeTabId;
    this.session = next;
    const open = new Set(next.tabs.map((t) => t.id));
    if (Object.keys(this.statuses).some((id) => !open.has(id))) {
      this.statuses = Object.fromEntries(Object.entries(this.statuses).filter(([id]) => open.has(id)));
    }
    this.writeSession();
    if (activeChanged) this.scheduleActiveIndexFollow();
    this.changed();
  }

  private setWorkspaces(next: WorkspaceList): void {
    this.workspaceEdits++;
    const activeChanged = next.activeWorkspaceId !== this.ws.activeWorkspaceId;
    this.ws = next;
    writeJson(WORKSPACES_KEY, next.workspaces);
    this.saveToCore(next.workspaces).catch(() => {});
    if (activeChanged) writeJson(ACTIVE_WORKSPACE_KEY, next.activeWorkspaceId);
    this.changed();
  }

  private scheduleActiveIndexFollow(): void {
    if (this.followTimer !== null) clearTimeout(this.followTimer);
    this.followTimer = setTimeout(() => {
      this.followTimer = null;
      const list = followActiveIndex(this.ws, this.session);
      if (list) this.setWorkspaces({ ...this.ws, workspaces: list });
    }, ACTIVE_INDEX_FOLLOW_MS);
  }

  private writeSession(): void {
    writeJson(SESSION_KEY, { tabs: this.session.tabs, activeTabId: this.session.activeTabId });
  }

  private writeRecent(): void {
    writeJson(RECENT_KEY, this.recent.paths);
    writeJson(RECENT_TIMES_KEY, this.recent.timestamps);
  }

  private buildSnapshot(): TabManagerState {
    const { tabs, activeTabId } = this.session;
    return {
      tabs,
      activeTabId,
      activeTab: tabs.find((t) => t.id === activeTabId) ?? null,
      tabStatuses: this.statuses,
      recent: this.recent,
      leftRecent: this.leftRecent,
      workspaces: this.ws.workspaces,
      activeWorkspaceId: this.ws.activeWorkspaceId,
      activeWorkspace: activeWorkspace(this.ws) ?? null,
      hasUnsavedChanges: hasUnsavedChanges(this.ws, this.session),
    };
  }

  private changed(): void {
    this.snapshot = this.buildSnapshot();
    for (const listener of [...this.listeners]) listener();
  }
}

export type TabManagerApi = TabManagerState &
  Pick<
    TabManager,
    | "openTab"
    | "openTabs"
    | "openDashboard"
    | "closeTab"
    | "closeTabByPath"
    | "closeOtherTabs"
    | "closeAllTabs"
    | "activateTab"
    | "activateIndex"
    | "activateLast"
    | "activateNeighbour"
    | "moveTab"
    | "renameTab"
    | "markTabWorktree"
    | "reportTabStatus"
    | "removeFromRecent"
    | "saveWorkspace"
    | "loadWorkspace"
    | "createAndLoadWorkspace"
    | "deleteWorkspace"
    | "renameWorkspace"
    | "updateWorkspaces"
  >;

/** The main window's one tab manager: its current values and its operations. */
export function useTabManager(deps?: TabManagerDeps): TabManagerApi {
  const [manager] = useState(() => new TabManager(deps));
  useEffect(() => {
    manager.start();
    return () => manager.dispose();
  }, [manager]);
  const state = useSyncExternalStore(manager.subscribe, manager.getState);
  const m = manager;
  return {
    ...state,
    openTab: m.openTab,
    openTabs: m.openTabs,
    openDashboard: m.openDashboard,
    closeTab: m.closeTab,
    closeTabByPath: m.closeTabByPath,
    closeOtherTabs: m.closeOtherTabs,
    closeAllTabs: m.closeAllTabs,
    activateTab: m.activateTab,
    activateIndex: m.activateIndex,
    activateLast: m.activateLast,
    activateNeighbour: m.activateNeighbour,
    moveTab: m.moveTab,
    renameTab: m.renameTab,
    markTabWorktree: m.markTabWorktree,
    reportTabStatus: m.reportTabStatus,
    removeFromRecent: m.removeFromRecent,
    saveWorkspace: m.saveWorkspace,
    loadWorkspace: m.loadWorkspace,
    createAndLoadWorkspace: m.createAndLoadWorkspace,
    deleteWorkspace: m.deleteWorkspace,
    renameWorkspace: m.renameWorkspace,
    updateWorkspaces: m.updateWorkspaces,
  };
}
