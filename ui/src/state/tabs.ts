// The rules of the main window's tabs, the session that keeps them across starts, the recent
// repositories and the saved workspaces. Every function here is pure: it takes the current
// value and gives the next one; the tab manager (tabsStore.ts) stores and persists them.

import type { Workspace, WorkspaceTab } from "@/lib/types";

/** The repository path the dashboard tab holds in place of a folder. */
export const DASHBOARD_PATH = "__dashboard__";
export const RECENT_LIMIT = 20;

export interface Tab {
  id: string;
  repoPath: string;
  customLabel?: string;
  isWorktree?: boolean;
}

export interface TabSession {
  tabs: Tab[];
  activeTabId: string | null;
}

export interface TabStatus {
  dirty: boolean;
  unpushed: boolean;
  loading: boolean;
  /** The folder is gone or holds no repository: it leaves the recent list. */
  missing?: boolean;
}

export interface TabEnv {
  /** A fresh tab id ("tab-{n}-{ms}"). */
  newTabId: () => string;
}

export const NO_TABS: TabSession = { tabs: [], activeTabId: null };

/** Ids "tab-{n}-{ms}": n counts from 1 for each page load, ms is the creation time. */
export function tabIdSource(now: () => number = Date.now): () => string {
  let n = 0;
  return () => `tab-${++n}-${now()}`;
}

export function isDashboard(tab: Pick<Tab, "repoPath">): boolean {
  return tab.repoPath === DASHBOARD_PATH;
}

/** The last segment of a path, without trailing slashes; the path itself when that is empty. */
export function folderName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const segment = trimmed.slice(trimmed.lastIndexOf("/") + 1);
  return segment || path;
}

/** What a tab is called without a custom label. */
export function defaultTabLabel(tab: Pick<Tab, "repoPath">): string {
  return isDashboard(tab) ? "Dashboard" : folderName(tab.repoPath);
}

export function tabLabel(tab: Tab): string {
  return tab.customLabel || defaultTabLabel(tab);
}

function dashboardTab(env: TabEnv): Tab {
  return { id: env.newTabId(), repoPath: DASHBOARD_PATH };
}

/** While any tab is open, a dashboard tab exists; a missing one is put first. */
export function withDashboard(tabs: Tab[], env: TabEnv): Tab[] {
  if (tabs.length === 0 || tabs.some(isDashboard)) return tabs;
  return [dashboardTab(env), ...tabs];
}

function activeOrFirst(tabs: Tab[], activeTabId: string | null): string | null {
  if (activeTabId !== null && tabs.some((t) => t.id === activeTabId)) return activeTabId;
  return tabs[0]?.id ?? null;
}

export interface OpenTabOptions {
  afterTabId?: string | null;
  label?: string | null;
  isWorktree?: boolean;
}

export interface OpenResult {
  session: TabSession;
  /** A new tab was made (the path is then recorded as recent); false when one was activated. */
  created: boolean;
}

export function openTab(s: TabSession, path: string, options: OpenTabOptions, env: TabEnv): OpenResult {
  if (path === DASHBOARD_PATH) return { session: openDashboard(s, env), created: false };
  const existing = s.tabs.find((t) => t.repoPath === path);
  if (existing) return { session: { ...s, activeTabId: existing.id }, created: false };

  const tab: Tab = { id: env.newTabId(), repoPath: path };
  if (options.label) tab.customLabel = options.label;
  if (options.isWorktree) tab.isWorktree = true;
  const tabs = [...s.tabs];
  const after = options.afterTabId ? tabs.findIndex((t) => t.id === options.afterTabId) : -1;
  if (after >= 0) tabs.splice(after + 1, 0, tab);
  else tabs.push(tab);
  return { session: { tabs: withDashboard(tabs, env), activeTabId: tab.id }, created: true };
}

/** Activates the dashboard tab, opening it first in the row when there is none. */
export function openDashboard(s: TabSession, env: TabEnv): TabSession {
  const existing = s.tabs.find(isDashboard);
  if (existing) return { ...s, activeTabId: existing.id };
  const tab = dashboardTab(env);
  return { tabs: [tab, ...s.tabs], activeTabId: tab.id };
}

export function closeTab(s: TabSession, id: string, activateId?: string | null): TabSession {
  const index = s.tabs.findIndex((t) => t.id === id);
  if (index < 0) return s;
  if (isDashboard(s.tabs[index]) && s.tabs.length > 1) return s;

  let tabs = s.tabs.filter((t) => t.id !== id);
  // The dashboard alone is no reason to keep the tab row: the welcome screen comes back.
  if (tabs.length === 1 && isDashboard(tabs[0])) tabs = [];
  if (s.activeTabId !== id) {
    return { tabs, activeTabId: activeOrFirst(tabs, s.activeTabId) };
  }
  let activeTabId: string | null;
  if (activateId && tabs.some((t) => t.id === activateId)) activeTabId = activateId;
  else if (tabs.length === 0) activeTabId = null;
  else activeTabId = tabs[Math.min(index, tabs.length - 1)].id;
  return { tabs, activeTabId };
}

export function closeOtherTabs(s: TabSession, id: string, env: TabEnv): TabSession {
  const keep = s.tabs.find((t) => t.id === id);
  if (!keep) return s;
  return { tabs: withDashboard([keep], env), activeTabId: keep.id };
}

export function activateTab(s: TabSession, id: string): TabSession {
  if (s.activeTabId === id || !s.tabs.some((t) => t.id === id)) return s;
  return { ...s, activeTabId: id };
}

export function moveTab(s: TabSession, from: number, to: number): TabSession {
  const n = s.tabs.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n) return s;
  const tabs = [...s.tabs];
  const [tab] = tabs.splice(from, 1);
  tabs.splice(to, 0, tab);
  return { ...s, tabs };
}

/** An empty label, or the one the tab would show anyway, removes the custom label. */
export function renameTab(s: TabSession, id: string, label: string): TabSession {
  const index = s.tabs.findIndex((t) => t.id === id);
  if (index < 0) return s;
  const current = s.tabs[index];
  const text = label.trim();
  const next: Tab = { ...current };
  if (!text || text === defaultTabLabel(current)) delete next.customLabel;
  else next.customLabel = text;
  if (next.customLabel === current.customLabel) return s;
  const tabs = [...s.tabs];
  tabs[index] = next;
  return { ...s, tabs };
}

export interface WorktreeMark {
  tabId: string;
  isWorktree: boolean;
  label?: string | null;
  mainWorktreePath?: string | null;
}

/**
 * Marks a tab as a linked worktree; a detected label names it unless the user already did,
 * and the tab moves right after the tab of its main worktree when that one is open.
 */
export function markTabWorktree(s: TabSession, mark: WorktreeMark): TabSession {
  const index = s.tabs.findIndex((t) => t.id === mark.tabId);
  if (index < 0) return s;
  const tab: Tab = { ...s.tabs[index] };
  if (mark.isWorktree) tab.isWorktree = true;
  else delete tab.isWorktree;
  if (mark.label && !tab.customLabel) tab.customLabel = mark.label;
  const tabs = [...s.tabs];
  tabs[index] = tab;

  const mainIndex = mark.mainWorktreePath ? tabs.findIndex((t) => t.repoPath === mark.mainWorktreePath) : -1;
  if (mainIndex >= 0 && mainIndex !== index && index !== mainIndex + 1) {
    tabs.splice(index, 1);
    const target = tabs.findIndex((t) => t.repoPath === mark.mainWorktreePath);
    tabs.splice(target + 1, 0, tab);
  }
  return { ...s, tabs };
}

/** Statuses are kept per tab; a report that changes none of the three values changes nothing. */
export function sameTabStatus(a: TabStatus | undefined, b: TabStatus): boolean {
  return (
    !!a && a.dirty === b.dirty && a.unpushed === b.unpushed && a.loading === b.loading && !!a.missing === !!b.missing
  );
}

// ---- the stored session -------------------------------------------------------------------

function readTab(value: unknown): Tab | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string" || !v.id || typeof v.repoPath !== "string" || !v.repoPath) return null;
  const tab: Tab = { id: v.id, repoPath: v.repoPath };
  if (typeof v.customLabel === "string" && v.customLabel) tab.customLabel = v.customLabel;
  if (v.isWorktree === true) tab.isWorktree = true;
  return tab;
}

/**
 * The session as the last run left it: with tabs, the dashboard stands first (moved there or
 * added). Without tabs the older single-repository key, when set, opens one tab for it
 * (`legacyPath` is returned so the caller records it and drops the older key).
 */
export function restoreSession(
  stored: unknown,
  legacyPath: string | null,
  env: TabEnv,
): { session: TabSession; legacyPath: string | null } {
  const rawTabs =
    typeof stored === "object" && stored !== null ? (stored as { tabs?: unknown }).tabs : undefined;
  const tabs = Array.isArray(rawTabs) ? rawTabs.map(readTab).filter((t): t is Tab => t !== null) : [];
  if (tabs.length > 0) {
    const dashboard = tabs.findIndex(isDashboard);
    if (dashboard > 0) tabs.unshift(...tabs.splice(dashboard, 1));
    const ordered = withDashboard(tabs, env);
    const storedActive = (stored as { activeTabId?: unknown }).activeTabId;
    return {
      session: { tabs: ordered, activeTabId: activeOrFirst(ordered, typeof storedActive === "string" ? storedActive : null) },
      legacyPath: null,
    };
  }
  if (legacyPath) {
    return { session: openTab(NO_TABS, legacyPath, {}, env).session, legacyPath };
  }
  return { session: NO_TABS, legacyPath: null };
}

// ---- recent repositories ----------------------------------------------------------------

export interface RecentRepos {
  /** Newest first, at most RECENT_LIMIT. */
  paths: string[];
  /** Path to the time it was last opened, in milliseconds since the epoch. */
  timestamps: Record<string, number>;
}

export function readRecent(paths: unknown, timestamps: unknown): RecentRepos {
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : [];
  const times: Record<string, number> = {};
  if (typeof timestamps === "object" && timestamps !== null && !Array.isArray(timestamps)) {
    for (const [path, ms] of Object.entries(timestamps)) {
      if (typeof ms === "number" && Number.isFinite(ms)) times[path] = ms;
    }
  }
  return { paths: [...new Set(list)].slice(0, RECENT_LIMIT), timestamps: times };
}

export function recordRecent(r: RecentRepos, paths: readonly string[], now: number): RecentRepos {
  let list = r.paths;
  const timestamps = { ...r.timestamps };
  for (const path of paths) {
    list = [path, ...list.filter((p) => p !== path)];
    timestamps[path] = now;
  }
  return { paths: list.slice(0, RECENT_LIMIT), timestamps };
}

export function removeRecent(r: RecentRepos, path: string): RecentRepos {
  if (!r.paths.includes(path) && !(path in r.timestamps)) return r;
  const timestamps = { ...r.timestamps };
  delete timestamps[path];
  return { paths: r.paths.filter((p) => p !== path), timestamps };
}

// ---- workspaces ----------------------------------------------------------------------------

function readWorkspaceTab(value: unknown): WorkspaceTab | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.repoPath !== "string" || !v.repoPath || v.repoPath === DASHBOARD_PATH) return null;
  return typeof v.customLabel === "string" && v.customLabel
    ? { repoPath: v.repoPath, customLabel: v.customLabel }
    : { repoPath: v.repoPath };
}

/** Reads a stored list; an older record with only `repoPaths` gets one tab per path. */
export function normalizeWorkspaces(value: unknown): Workspace[] {
  if (!Array.isArray(value)) return [];
  const list: Workspace[] = [];
  for (const item of value) {
    if (typeof item !== "object" || item === null) continue;
    const v = item as Record<string, unknown>;
    if (typeof v.id !== "string" || typeof v.name !== "string") continue;
    let tabs: WorkspaceTab[];
    if (Array.isArray(v.tabs)) {
      tabs = v.tabs.map(readWorkspaceTab).filter((t): t is WorkspaceTab => t !== null);
    } else if (Array.isArray(v.repoPaths)) {
      tabs = v.repoPaths.map((p) => readWorkspaceTab({ repoPath: p })).filter((t): t is WorkspaceTab => t !== null);
    } else {
      tabs = [];
    }
    const index = typeof v.activeIndex === "number" && Number.isInteger(v.activeIndex) ? v.activeIndex : 0;
    list.push({
      id: v.id,
      name: v.name,
      tabs,
      activeIndex: index,
      createdAt: typeof v.createdAt === "string" ? v.createdAt : "",
      updatedAt: typeof v.updatedAt === "string" ? v.updatedAt : "",
    });
  }
  return list;
}

export interface WorkspaceSnapshot {
  tabs: WorkspaceTab[];
  activeIndex: number;
}

/** The open tabs as a workspace holds them: without the dashboard, labels only when set. */
export function workspaceSnapshot(s: TabSession): WorkspaceSnapshot {
  const repoTabs = s.tabs.filter((t) => !isDashboard(t));
  const tabs = repoTabs.map((t) => (t.customLabel ? { repoPath: t.repoPath, customLabel: t.customLabel } : { repoPath: t.repoPath }));
  const activeIndex = Math.max(0, repoTabs.findIndex((t) => t.id === s.activeTabId));
  return { tabs, activeIndex };
}

export interface WorkspaceList {
  workspaces: Workspace[];
  activeWorkspaceId: string | null;
}

export function saveWorkspace(
  w: WorkspaceList,
  s: TabSession,
  name: string,
  asNew: boolean,
  nowIso: string,
  newId: string,
): WorkspaceList & { id: string } {
  const snapshot = workspaceSnapshot(s);
  const active = asNew ? undefined : w.workspaces.find((x) => x.id === w.activeWorkspaceId);
  if (active) {
    const updated: Workspace = { ...active, name, tabs: snapshot.tabs, activeIndex: snapshot.activeIndex, updatedAt: nowIso };
    return {
      workspaces: w.workspaces.map((x) => (x.id === active.id ? updated : x)),
      activeWorkspaceId: active.id,
      id: active.id,
    };
  }
  const created: Workspace = {
    id: newId,
    name,
    tabs: snapshot.tabs,
    activeIndex: snapshot.activeIndex,
    createdAt: nowIso,
    updatedAt: nowIso,
  };
  return { workspaces: [...w.workspaces, created], activeWorkspaceId: newId, id: newId };
}

/** New tabs for a workspace's entries; the one at `activeIndex` (else the first) is active. */
export function workspaceSession(ws: Workspace, env: TabEnv): TabSession {
  const repoTabs: Tab[] = ws.tabs.map((entry) => {
    const tab: Tab = { id: env.newTabId(), repoPath: entry.repoPath };
    if (entry.customLabel) tab.customLabel = entry.customLabel;
    return tab;
  });
  if (repoTabs.length === 0) return NO_TABS;
  const active = repoTabs[ws.activeIndex] ?? repoTabs[0];
  return { tabs: withDashboard(repoTabs, env), activeTabId: active.id };
}

export function createWorkspace(
  w: WorkspaceList,
  name: string,
  paths: readonly string[],
  nowIso: string,
  newId: string,
): WorkspaceList & { workspace: Workspace } {
  const workspace: Workspace = {
    id: newId,
    name,
    tabs: paths.map((repoPath) => ({ repoPath })),
    activeIndex: 0,
    createdAt: nowIso,
    updatedAt: nowIso,
  };
  return { workspaces: [...w.workspaces, workspace], activeWorkspaceId: newId, workspace };
}

export function deleteWorkspace(w: WorkspaceList, id: string): WorkspaceList {
  return {
    workspaces: w.workspaces.filter((x) => x.id !== id),
    activeWorkspaceId: w.activeWorkspaceId === id ? null : w.activeWorkspaceId,
  };
}

export function renameWorkspace(w: WorkspaceList, id: string, name: string, nowIso: string): WorkspaceList {
  return { ...w, workspaces: w.workspaces.map((x) => (x.id === id ? { ...x, name, updatedAt: nowIso } : x)) };
}

export function activeWorkspace(w: WorkspaceList): Workspace | undefined {
  return w.activeWorkspaceId === null ? undefined : w.workspaces.find((x) => x.id === w.activeWorkspaceId);
}

/** The open tabs differ from what the active workspace holds (a missing label counts as ""). */
export function hasUnsavedChanges(w: WorkspaceList, s: TabSession): boolean {
  const ws = activeWorkspace(w);
  if (!ws) return false;
  const { tabs } = workspaceSnapshot(s);
  if (tabs.length !== ws.tabs.length) return true;
  return tabs.some(
    (t, i) => t.repoPath !== ws.tabs[i].repoPath || (t.customLabel ?? "") !== (ws.tabs[i].customLabel ?? ""),
  );
}

/** The list with the active workspace's `activeIndex` following the active tab, or null when it already does. */
export function followActiveIndex(w: WorkspaceList, s: TabSession): Workspace[] | null {
  const ws = activeWorkspace(w);
  if (!ws) return null;
  const { activeIndex } = workspaceSnapshot(s);
  if (ws.activeIndex === activeIndex) return null;
  return w.workspaces.map((x) => (x.id === ws.id ? { ...x, activeIndex } : x));
}

// ---- quick switcher ------------------------------------------------------------------------

/** The letters of `query` occur in `text` in the same order, gaps allowed (case-insensitive). */
export function isSubsequence(query: string, text: string): boolean {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  let i = 0;
  for (let j = 0; i < q.length && j < t.length; j++) {
    if (q[i] === t[j]) i++;
  }
  return i === q.length;
}

export function filterRecentRepos(paths: readonly string[], query: string): string[] {
  const q = query.trim();
  if (!q) return [...paths];
  return paths.filter((p) => isSubsequence(q, folderName(p)) || isSubsequence(q, p));
}
