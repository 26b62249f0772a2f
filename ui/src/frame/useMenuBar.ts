// The window's menu bar as the shell answers it: which items a repository tab enables, and what
// each of the shell's own items does.

import { useLayoutEffect, useMemo, type RefObject } from "react";
import { reportError } from "@/lib/errors";
import { emit, openUrl, transportKind } from "@/lib/ipc";
import {
  setMenuGroupEnabled,
  useMenuAccelerators,
  useMenuItems,
  zoomIn,
  zoomOut,
  zoomReset,
  type MenuHandlers,
} from "@/lib/menu";
import type { TabManagerApi } from "@/state/tabsStore";
import { ISSUE_TRACKER_URL } from "@/version";

export interface MenuBarActions {
  openFolders: (title: string) => Promise<void>;
  openQuickSwitcher: () => void;
  toggleTheme: () => void;
}

export function useMenuBar(
  tabsRef: RefObject<TabManagerApi>,
  activeIsRepo: boolean,
  { openFolders, openQuickSwitcher, toggleTheme }: MenuBarActions,
): void {
  // Before any tab's own menu settings: a tab that narrows items of the group (the GitHub
  // ones without a token) sends its setting in a later effect, so its setting wins.
  useLayoutEffect(() => {
    void setMenuGroupEnabled(activeIsRepo);
  }, [activeIsRepo]);

  const menuHandlers = useMemo<MenuHandlers>(
    () => ({
      "open-repo": () => void openFolders("Add Existing Repository"),
      // On the welcome screen too: the recent repositories and "Open folder..." are what a
      // window with nothing open needs most.
      "quick-switcher": openQuickSwitcher,
      "clone-repo": () => void emit("open-clone-dialog", { tab: "github" }).catch(() => {}),
      "clone-url": () => void emit("open-clone-dialog", { tab: "url" }).catch(() => {}),
      "create-remote-repo": () => void emit("open-create-remote-repo").catch(() => {}),
      "create-local-repo": () => void emit("open-create-local-repo").catch(() => {}),
      "new-workspace": () => void emit("open-new-workspace").catch(() => {}),
      "view-dashboard": () => tabsRef.current.openDashboard(),
      "close-tab": () => {
        // The merge-editor window closes itself on the same item; only the focused page acts.
        const active = tabsRef.current.activeTab;
        if (active && document.hasFocus()) tabsRef.current.closeTab(active.id);
      },
      "prev-tab": () => tabsRef.current.activateNeighbour(-1),
      "next-tab": () => tabsRef.current.activateNeighbour(1),
      "theme-toggle": toggleTheme,
      "zoom-in": () => void zoomIn(),
      "zoom-out": () => void zoomOut(),
      "zoom-reset": () => void zoomReset(),
      "keyboard-shortcuts": () => void emit("show-keyboard-shortcuts").catch(() => {}),
      "report-issue": () =>
        void openUrl(ISSUE_TRACKER_URL).catch((e: unknown) => reportError("Failed to open the issue tracker", e)),
    }),
    [tabsRef, openFolders, openQuickSwitcher, toggleTheme],
  );
  useMenuItems(menuHandlers, true);
  // Without a native menu bar (browser mode) the page takes the menu's keys itself.
  useMenuAccelerators(transportKind() === "browser");
}
