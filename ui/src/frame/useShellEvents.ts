// The events the views send to the shell, listened to for as long as the shell is mounted.

import { useEffect, type RefObject } from "react";
import { listen, type EventName, type Unlisten } from "@/lib/ipc";
import type { TabManagerApi } from "@/state/tabsStore";
import { shellEventHandlers } from "./events";

export interface ShellEventActions {
  refreshAllTabs: () => void;
  openFolders: (title: string) => Promise<void>;
  showAbout: () => void;
  /** Read when the event comes, so the latest updater answers it. */
  checkForUpdateRef: RefObject<() => Promise<void>>;
}

export function useShellEvents(
  tabsRef: RefObject<TabManagerApi>,
  { refreshAllTabs, openFolders, showAbout, checkForUpdateRef }: ShellEventActions,
): void {
  useEffect(() => {
    const handlers = shellEventHandlers(() => tabsRef.current, {
      refreshAllTabs,
      newWorkspace: () => void openFolders("New Workspace"),
      showAbout,
      checkForUpdates: () => {
        showAbout();
        void checkForUpdateRef.current();
      },
    });
    let alive = true;
    const unlisteners: Unlisten[] = [];
    for (const [event, handle] of Object.entries(handlers)) {
      listen(event as EventName, ({ payload }) => handle(payload)).then(
        (u) => (alive ? unlisteners.push(u) : u()),
        () => {},
      );
    }
    return () => {
      alive = false;
      for (const u of unlisteners.splice(0)) u();
    };
  }, [tabsRef, openFolders, refreshAllTabs, showAbout, checkForUpdateRef]);
}
