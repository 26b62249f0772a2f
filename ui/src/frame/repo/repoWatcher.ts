// The file watcher of the active tab: one core watcher session for its repository, file
// events coalesced into one refresh announcement, and the core's watchers paused while the
// window is in the background (the announcement on return catches up on what was missed).

import type { RefreshScope } from "@/lib/refresh";
import type { Timers } from "./timers";

export const FS_COALESCE_MS = 150;

const FS_SCOPES: RefreshScope[] = ["status", "log", "sidebar-core"];
const FOCUS_SCOPES: RefreshScope[] = ["status", "sidebar-core"];

export interface RepoWatcherDeps {
  repoPath: string;
  watch: (repoPath: string) => Promise<number>;
  unwatch: (repoPath: string, sessionId: number) => void;
  pause: () => void;
  resume: () => void;
  /** Listens to `repo-fs-changed`; resolves with the function that stops listening. */
  onFsChanged: (handler: (payload: unknown) => void) => Promise<() => void>;
  onFocusChange: (handler: (focused: boolean) => void) => () => void;
  /** Whether the window has the focus now. */
  hasFocus?: () => boolean;
  announce: (repoPath: string, reason: string, scopes: RefreshScope[]) => void;
  log: (message: string, data?: Record<string, unknown>) => void;
  errorText: (error: unknown) => string;
  onError: (message: string) => void;
  timers: Timers;
}

/** Starts watching; the returned function stops everything and ends the session. */
export function startRepoWatcher(deps: RepoWatcherDeps): () => void {
  const { repoPath, timers } = deps;
  let stopped = false;
  let sessionId: number | null = null;
  let events = 0;
  let timer: unknown = null;
  let stopListening: (() => void) | null = null;

  // Pausing is global in the core: a page that lost the focus and went away (a reload, a
  // closed browser tab) leaves every watcher paused, and a page that starts focused never
  // sees the focus change that would resume them.
  if (deps.hasFocus?.()) deps.resume();

  deps.watch(repoPath).then(
    (id) => {
      // Deactivated before the answer: the core must not keep a watcher nobody ends.
      if (stopped) {
        deps.unwatch(repoPath, id);
        return;
      }
      sessionId = id;
      deps.log("Started watching repo", { repo: repoPath, sessionId: id });
    },
    (error: unknown) => {
      if (!stopped) deps.onError(`File watcher unavailable: ${deps.errorText(error)}`);
    },
  );

  deps
    .onFsChanged((payload) => {
      if (stopped) return;
      const path = typeof payload === "object" && payload !== null ? (payload as { repoPath?: unknown }).repoPath : null;
      if (path !== repoPath) return;
      events += 1;
      if (timer !== null) timers.clearTimeout(timer);
      timer = timers.setTimeout(() => {
        timer = null;
        deps.log("File system changes detected", { repo: repoPath, events });
        events = 0;
        deps.announce(repoPath, "fs-changed", FS_SCOPES);
      }, FS_COALESCE_MS);
    })
    .then(
      (unlisten) => {
        if (stopped) unlisten();
        else stopListening = unlisten;
      },
      () => {},
    );

  const stopFocus = deps.onFocusChange((focused) => {
    if (stopped) return;
    if (focused) {
      deps.log("Resumed — window gained focus");
      deps.resume();
      deps.announce(repoPath, "fs-changed", FOCUS_SCOPES);
    } else {
      deps.log("Paused — window lost focus");
      deps.pause();
    }
  });

  return () => {
    if (stopped) return;
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    stopListening?.();
    stopListening = null;
    stopFocus();
    if (sessionId !== null) deps.unwatch(repoPath, sessionId);
    sessionId = null;
  };
}
