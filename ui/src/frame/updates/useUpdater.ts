// The update flow of the main window: silent checks on a timer and when the page becomes
// visible again, the manual check, the download with its progress, the restart.

import { useCallback, useEffect, useReducer, useRef } from "react";
import { errorMessage, uiLog } from "@/lib/errors";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "@/lib/ipc";
import {
  CHECK_PERIOD_MS,
  FIRST_CHECK_DELAY_MS,
  INITIAL_UPDATE_STATE,
  RESTART_DELAY_MS,
  downloadProgress,
  updateReducer,
  type UpdateState,
} from "./updateState";

export interface Updater {
  state: UpdateState;
  checkForUpdate: () => Promise<void>;
  downloadAndInstall: () => Promise<void>;
  dismiss: () => void;
}

export function useUpdater(): Updater {
  const [state, dispatch] = useReducer(updateReducer, INITIAL_UPDATE_STATE);
  const stateRef = useRef(state);
  useEffect(() => {
    stateRef.current = state;
  });
  // Never shown: when the last check succeeded, and the version the user put aside.
  const lastCheckAt = useRef(0);
  const dismissedVersion = useRef<string | null>(null);

  const check = useCallback(async (manual: boolean) => {
    dispatch({ type: "check-start", manual });
    try {
      const update = await checkForUpdate();
      lastCheckAt.current = Date.now();
      if (update) dispatch({ type: "check-found", update, dismissedVersion: dismissedVersion.current });
      else dispatch({ type: "check-none", manual });
    } catch (e) {
      dispatch({ type: "check-failed", manual, message: errorMessage(e) });
    } finally {
      dispatch({ type: "check-end" });
    }
  }, []);

  useEffect(() => {
    const first = setTimeout(() => void check(false), FIRST_CHECK_DELAY_MS);
    const period = setInterval(() => void check(false), CHECK_PERIOD_MS);
    const onVisible = () => {
      if (document.visibilityState !== "visible") return;
      if (lastCheckAt.current === 0 || Date.now() - lastCheckAt.current >= CHECK_PERIOD_MS) void check(false);
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearTimeout(first);
      clearInterval(period);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [check]);

  const downloadAndInstall = useCallback(async () => {
    const update = stateRef.current.available;
    if (!update) return;
    dispatch({ type: "download-start" });
    const follow = downloadProgress();
    try {
      await downloadAndInstallUpdate(update.id, (event) => {
        const progress = follow(event);
        if (progress !== null) dispatch({ type: "progress", progress });
      });
      dispatch({ type: "installed" });
      setTimeout(() => {
        restartApp().catch((e: unknown) => uiLog("update", "Restart failed", { error: errorMessage(e) }));
      }, RESTART_DELAY_MS);
    } catch (e) {
      dispatch({ type: "download-failed", message: errorMessage(e) });
    } finally {
      dispatch({ type: "download-end" });
    }
  }, []);

  const dismiss = useCallback(() => {
    dismissedVersion.current = stateRef.current.version;
    dispatch({ type: "dismiss" });
  }, []);

  const manualCheck = useCallback(() => check(true), [check]);
  return { state, checkForUpdate: manualCheck, downloadAndInstall, dismiss };
}
