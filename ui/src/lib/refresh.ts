// The refresh bus: one announcement names a repository and the kinds of data that may be
// stale; every view that shows one of those kinds reloads after a short coalescing delay.
// Announcements travel on the shell's event bus, so they reach every window (the merge
// editor's included) and the sender itself.

import { useEffect, useRef, useState } from "react";
import { emit, listen, type Unlisten } from "./ipc";
import { markRefreshLost, markRefreshSent, REFRESH_EVENT } from "./refreshEpoch";

export { REFRESH_EVENT };

export type RefreshScope =
  | "status"
  | "log"
  | "sidebar-core"
  | "stashes"
  | "workspace"
  | "stacks"
  | "prs"
  | "github"
  | "ci-changed"
  | "classification"
  | "sidebar"
  | "all";

export type RefreshReason = "mutation" | "fs-changed" | "remote-fetched" | "user-refresh";

export interface RefreshAnnouncement {
  repoPath: string;
  reason: RefreshReason | string;
  scopes: RefreshScope[];
}

const EXPANSIONS: Partial<Record<RefreshScope, RefreshScope[]>> = {
  sidebar: ["sidebar-core", "stashes", "workspace"],
  "sidebar-core": ["workspace"],
};

/** The scopes with everything they stand for (`sidebar` is three lists, `sidebar-core` holds `workspace`). */
export function expandScopes(scopes: readonly string[]): Set<string> {
  const out = new Set<string>();
  const add = (scope: string) => {
    if (out.has(scope)) return;
    out.add(scope);
    for (const more of EXPANSIONS[scope as RefreshScope] ?? []) add(more);
  };
  for (const scope of scopes) add(scope);
  return out;
}

/** Whether an announcement for `announced` reaches a subscriber of `subscribed`. */
export function scopesMatch(announced: readonly string[], subscribed: readonly string[]): boolean {
  const a = expandScopes(announced);
  if (a.has("all")) return true;
  const s = expandScopes(subscribed);
  for (const scope of s) if (a.has(scope)) return true;
  return false;
}

export function announceRefresh(repoPath: string, reason: RefreshReason | string, scopes: RefreshScope[]): Promise<void> {
  // Stale at once for this page, before the announcement comes back from the core.
  markRefreshSent();
  const payload: RefreshAnnouncement = { repoPath, reason, scopes };
  return emit(REFRESH_EVENT, payload).catch(() => markRefreshLost());
}

/** After checking out or creating a branch. */
export function announceMutation(repoPath: string): Promise<void> {
  return announceRefresh(repoPath, "mutation", ["sidebar-core", "status", "log", "github", "stacks"]);
}

/** After every push. */
export function announcePushMutation(repoPath: string): Promise<void> {
  return announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status", "github", "prs", "ci-changed"]);
}

/** After a fetch (manual, background, or of every tab). */
export function announceRemoteFetched(repoPath: string): Promise<void> {
  return announceRefresh(repoPath, "remote-fetched", ["sidebar-core", "log", "prs", "status", "github"]);
}

function isAnnouncement(payload: unknown): payload is RefreshAnnouncement {
  if (typeof payload !== "object" || payload === null) return false;
  const p = payload as Record<string, unknown>;
  return typeof p.repoPath === "string" && Array.isArray(p.scopes);
}

export interface RefreshSubscription {
  /** Scopes may change at any time; the latest are used. */
  scopes: () => readonly string[];
  callback: (announcement: RefreshAnnouncement) => void;
}

/**
 * Subscribes outside React: calls back once, `delayMs` after the last matching announcement
 * of a burst (trailing debounce). Returns the function that ends the subscription.
 */
export function subscribeRefresh(
  repoPath: string,
  subscription: RefreshSubscription,
  delayMs = 150,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let ended = false;
  let unlisten: Unlisten | null = null;
  let last: RefreshAnnouncement | null = null;
  listen(REFRESH_EVENT, ({ payload }: { payload: unknown }) => {
    if (ended || !isAnnouncement(payload) || payload.repoPath !== repoPath) return;
    if (!scopesMatch(payload.scopes, subscription.scopes())) return;
    last = payload;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (!ended && last) subscription.callback(last);
    }, delayMs);
  }).then(
    (u) => {
      if (ended) u();
      else unlisten = u;
    },
    () => {},
  );
  return () => {
    ended = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    try {
      unlisten?.();
    } catch {
      // Ending a subscription never fails its owner.
    }
  };
}

/**
 * The hook form: set up again only when the repository or the delay changes; new scopes or
 * a new callback take effect at once.
 */
export function useRefreshSubscription(
  repoPath: string | null | undefined,
  scopes: readonly RefreshScope[],
  callback: (announcement: RefreshAnnouncement) => void,
  delayMs = 150,
): void {
  const scopesRef = useRef(scopes);
  const callbackRef = useRef(callback);
  useEffect(() => {
    scopesRef.current = scopes;
    callbackRef.current = callback;
  });
  useEffect(() => {
    if (!repoPath) return;
    return subscribeRefresh(
      repoPath,
      { scopes: () => scopesRef.current, callback: (a) => callbackRef.current(a) },
      delayMs,
    );
  }, [repoPath, delayMs]);
}

/**
 * Runs `task` without overlap: triggers during a run cause exactly one further run after it.
 * The task used is always the latest one set.
 */
export interface SingleFlight {
  trigger: () => void;
  setTask: (task: () => Promise<unknown>) => void;
  readonly running: boolean;
}

export function singleFlight(task: () => Promise<unknown>): SingleFlight {
  let current = task;
  let running = false;
  let pending = false;
  const run = async (): Promise<void> => {
    running = true;
    pending = false;
    try {
      await current();
    } catch {
      // The task reports its own failures.
    }
    running = false;
    if (pending) void run();
  };
  return {
    trigger() {
      if (running) {
        pending = true;
        return;
      }
      void run();
    },
    setTask(task) {
      current = task;
    },
    get running() {
      return running;
    },
  };
}

/** `singleFlight` bound to a component's life; the latest task is always the one run. */
export function useSingleFlight(task: () => Promise<unknown>): () => void {
  const [flight] = useState(() => singleFlight(task));
  useEffect(() => {
    flight.setTask(task);
  });
  return flight.trigger;
}
