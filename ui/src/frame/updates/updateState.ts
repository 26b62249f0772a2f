// The update flow's state, as the banner, the tab-row indicator and the about dialog show
// it, and the rules that move it. Held in memory only: a page reload starts over.

import type { DownloadEvent, FoundUpdate } from "@/lib/ipc";

export interface UpdateState {
  /** The pending update of the last successful check. */
  available: FoundUpdate | null;
  version: string | null;
  notes: string | null;
  checking: boolean;
  /** Download and installation are running. */
  downloading: boolean;
  /** Per cent, 0 to 100; null before the first download. */
  progress: number | null;
  /** Installed; the restart is pending. */
  readyToInstall: boolean;
  /** Message of the last failed manual check or installation. */
  error: string | null;
  dismissed: boolean;
  /** The last manual check found nothing. */
  upToDate: boolean;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  available: null,
  version: null,
  notes: null,
  checking: false,
  downloading: false,
  progress: null,
  readyToInstall: false,
  error: null,
  dismissed: false,
  upToDate: false,
};

export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_PERIOD_MS = 1_800_000;
export const RESTART_DELAY_MS = 1_500;

export type UpdateAction =
  | { type: "check-start"; manual: boolean }
  | { type: "check-found"; update: FoundUpdate; dismissedVersion: string | null }
  | { type: "check-none"; manual: boolean }
  | { type: "check-failed"; manual: boolean; message: string }
  | { type: "check-end" }
  | { type: "download-start" }
  | { type: "progress"; progress: number }
  | { type: "installed" }
  | { type: "download-failed"; message: string }
  | { type: "download-end" }
  | { type: "dismiss" };

export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  switch (action.type) {
    case "check-start":
      return { ...state, checking: true, error: null, upToDate: action.manual ? false : state.upToDate };
    case "check-found":
      return {
        ...state,
        available: action.update,
        version: action.update.version,
        notes: action.update.notes,
        // A dismissal holds for the version it was made for, not for a newer one.
        dismissed: action.update.version === action.dismissedVersion,
      };
    case "check-none":
      return {
        ...state,
        available: null,
        version: null,
        notes: null,
        upToDate: action.manual ? true : state.upToDate,
      };
    case "check-failed":
      // A silent check fails silently.
      return action.manual ? { ...state, error: action.message } : state;
    case "check-end":
      return { ...state, checking: false };
    case "download-start":
      return { ...state, downloading: true, progress: 0, error: null };
    case "progress":
      return { ...state, progress: action.progress };
    case "installed":
      return { ...state, readyToInstall: true };
    case "download-failed":
      return { ...state, error: action.message };
    case "download-end":
      return { ...state, downloading: false };
    case "dismiss":
      return { ...state, dismissed: true };
  }
}

/**
 * Follows one download's events: the per cent to show after each, or null when it does not
 * change. Without a total length the progress stays where it is until "Finished".
 */
export function downloadProgress(): (event: DownloadEvent) => number | null {
  let total = 0;
  let received = 0;
  return (event) => {
    switch (event.event) {
      case "Started":
        total = event.contentLength ?? 0;
        received = 0;
        return null;
      case "Progress":
        received += event.chunkLength;
        return total > 0 ? Math.round((received / total) * 100) : null;
      case "Finished":
        return 100;
    }
  };
}

/** What the welcome screen's banner and the tab row's indicator show, by precedence. */
export type UpdateNotice = "none" | "installed" | "downloading" | "error" | "available";

export function updateNotice(state: UpdateState): UpdateNotice {
  if (!state.available || state.dismissed) return "none";
  if (state.readyToInstall) return "installed";
  if (state.downloading) return "downloading";
  if (state.error) return "error";
  return "available";
}

/** The about dialog's update area. */
export type AboutUpdateArea = "installed" | "pending" | "check";

export function aboutUpdateArea(state: UpdateState): AboutUpdateArea {
  if (state.readyToInstall) return "installed";
  if (state.available) return "pending";
  return "check";
}
