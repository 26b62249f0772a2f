// The events on the shell's bus that the main window's shell acts on. Payloads come from any
// view (or window), so each field is read for what it is and anything else is ignored.

import type { OpenTabOptions, WorktreeMark } from "@/state/tabs";

export interface ShellEventTarget {
  activeTabId: string | null;
  openTab: (path: string, options?: OpenTabOptions) => void;
  closeTabByPath: (path: string, activatePath?: string | null) => void;
  markTabWorktree: (mark: WorktreeMark) => void;
}

export interface ShellEventActions {
  refreshAllTabs: () => void;
  newWorkspace: () => void;
  showAbout: () => void;
  /** Opens the about dialog and checks for an update. */
  checkForUpdates: () => void;
}

function fields(payload: unknown): Record<string, unknown> {
  return typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
}

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** Handlers by event name; `target` is read at each event, so it is always the current one. */
export function shellEventHandlers(
  target: () => ShellEventTarget,
  actions: ShellEventActions,
): Record<string, (payload: unknown) => void> {
  return {
    "open-tab": (payload) => {
      const p = fields(payload);
      const path = text(p.path);
      if (!path) return;
      const t = target();
      t.openTab(path, {
        afterTabId: p.insertAfterCurrent === true ? t.activeTabId : null,
        label: text(p.label),
        isWorktree: p.isWorktree === true,
      });
    },
    "close-tab-by-path": (payload) => {
      const p = fields(payload);
      const path = text(p.path);
      if (path) target().closeTabByPath(path, text(p.activatePath));
    },
    "mark-tab-worktree": (payload) => {
      const p = fields(payload);
      const tabId = text(p.tabId);
      if (!tabId) return;
      target().markTabWorktree({
        tabId,
        isWorktree: p.isWorktree !== false,
        label: text(p.label),
        mainWorktreePath: text(p.mainWorktreePath),
      });
    },
    "request-refresh-all-tabs": () => actions.refreshAllTabs(),
    "open-new-workspace": () => actions.newWorkspace(),
    "show-about": () => actions.showAbout(),
    "check-for-updates": () => actions.checkForUpdates(),
  };
}
