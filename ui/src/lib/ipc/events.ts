// Events on the shell's bus, typed by one map: what each event carries. An event that comes
// from outside the page (the core, the other window) is still read defensively by its
// handler; the map says what a well-formed one holds.

import type { StashRow } from "../types";
import { eventsFlowing, invokeFacility, listenRaw, onceRaw, type EventMessage, type Unlisten, type WindowLabel } from "./transport";

export type { EventMessage, Unlisten } from "./transport";

type Empty = null;

/** Every named event of the page, with its payload. Menu items arrive as `menu:{id}`. */
export interface Events {
  // From the core.
  "repo-fs-changed": { repoPath: string };
  "auto-fetch-started": { repoPath: string };
  "auto-fetch-complete": { repoPath: string; refsChanged?: boolean };
  "auto-fetch-error": { repoPath: string; error: string };
  /** A classification under way: first the branches it assesses, then one verdict at a time. */
  "branch-classification-progress": {
    repoPath: string;
    done: number;
    total: number;
    pending?: string[];
    protected?: string[];
    currentBranch?: string;
    branch?: string;
    riskLevel?: string;
  };
  /** A conflict radar scan under way: branches scanned of all. */
  "radar-scan-progress": { repoPath: string; done: number; total: number };
  "show-about": Empty;
  "check-for-updates": Empty;
  "window-controls-changed": unknown;
  "update-download-progress": unknown;
  "clone-progress": { url: string; phase: string; current: number; total: number; percent: number };
  "clone-complete": { url: string; path: string };
  "clone-error": { url: string; error: string };
  // The refresh bus.
  "korvane:refresh": { repoPath: string; reason: string; scopes: string[] };
  // Navigation.
  "open-tab": { path: string; insertAfterCurrent?: boolean; label?: string; isWorktree?: boolean };
  "close-tab-by-path": { path: string; activatePath?: string | null };
  "mark-tab-worktree": { tabId: string; isWorktree: boolean; label?: string; mainWorktreePath?: string };
  "navigate-settings": { tab?: string };
  "navigate-github": { tab?: string; issueNumber?: number; prNumber?: number; releaseId?: number };
  "open-pr-view": { create?: boolean };
  "open-issue-view": { number: number };
  "open-stack-view": Empty;
  "open-file-blame": { filePath: string; line: number; commitHash: string };
  "open-merge-dialog": unknown;
  "open-clone-dialog": { tab: "github" | "url" };
  "open-create-remote-repo": Empty;
  "open-create-local-repo": Empty;
  "open-new-workspace": Empty;
  "request-refresh-all-tabs": Empty;
  "show-keyboard-shortcuts": Empty;
  "toggle-commit-bar": Empty;
  // Menu relays to the views that own the action.
  "menu-commit": Empty;
  "menu-commit-push": Empty;
  "menu-amend-commit": Empty;
  "menu-ai-commit-message": Empty;
  "menu-stage-all": Empty;
  "menu-unstage-all": Empty;
  "menu-discard-all": Empty;
  "menu-merge-branch": Empty;
  "menu-rebase-branch": Empty;
  "menu-stash-apply": Empty;
  "menu-stash-drop": Empty;
  "menu-create-tag": Empty;
  "menu-cherry-pick": Empty;
  "menu-revert-commit": Empty;
  "menu-reset-to-commit": Empty;
  "trigger-quick-push": Empty;
  "trigger-quick-pull": Empty;
  // Sidebar state.
  "branch-patch": { branch: string; current?: boolean; ahead?: number; behind?: number; hasRemote?: boolean };
  "branch-removed": { branch: string };
  "remote-branch-removed": { remote: string; branch: string };
  "sidebar-push-loading": string | null;
  "sidebar-pull-loading": string | null;
  "sidebar:create-branch": { source: string };
  "sidebar:open-merge": { branch: string; mode: "merge" | "rebase" };
  "sidebar:stash-apply": { stashRef: string };
  "sidebar:stash-drop": { stash: StashRow };
  /** A stash row's menu in the commit graph: the stashes section acts on the stash of `oid`. */
  "sidebar:stash-action": { oid: string; action: StashAction };
  "stash-created": StashRow;
  "stash-dropped": { index: number };
  "stash-renamed": { oid: string; message: string };
  "tag-created": { name: string; pushed?: boolean; oid?: string };
  "tag-updated": { name: string; hasLocal?: boolean; hasRemote?: boolean };
  "tag-removed": { name: string; deletedLocal: boolean; deletedRemote: boolean };
}

/** What a stash's menu offers, in the sidebar and on the stash's row in the commit graph. */
export type StashAction = "apply" | "apply-keep" | "rename" | "delete";

export type EventName = keyof Events | `menu:${string}`;
export type EventPayload<E extends EventName> = E extends keyof Events ? Events[E] : Empty;
type PayloadArg<E extends EventName> = EventPayload<E> extends Empty ? [payload?: Empty] : [payload: EventPayload<E>];

/** Calls `handler` for every `event` until the returned function is called. */
export function listen<E extends EventName>(
  event: E,
  handler: (message: EventMessage<EventPayload<E>>) => void,
): Promise<Unlisten> {
  return listenRaw<EventPayload<E>>(event, handler);
}

/** Like `listen`, removed after the first delivery. */
export function once<E extends EventName>(
  event: E,
  handler: (message: EventMessage<EventPayload<E>>) => void,
): Promise<Unlisten> {
  return onceRaw<EventPayload<E>>(event, handler);
}

/**
 * Sends an event to every window, this one included (a round trip through the shell). In
 * browser mode it waits for this page's event stream first: the server sends nothing to a
 * stream it has not registered, so a choice clicked while the page was still connecting
 * (the welcome screen's "Clone from URL") would otherwise open nothing.
 */
export async function emit<E extends EventName>(event: E, ...payload: PayloadArg<E>): Promise<void> {
  await eventsFlowing();
  await invokeFacility("event:emit", { event, payload: payload[0] ?? null });
}

/** Sends an event to one window. */
export async function emitTo<E extends EventName>(target: WindowLabel, event: E, ...payload: PayloadArg<E>): Promise<void> {
  await invokeFacility("event:emit_to", { target, event, payload: payload[0] ?? null });
}
