import { call } from "@/lib/ipc";
import { uiLog } from "@/lib/errors";
import { GITHUB_MENU_IDS, MENU_GROUP_IDS, QUICK_UNDO_MENU_ID } from "./ids";

// A menu bar that could not be updated keeps its items as they were; there is nothing the
// user could do about it, so the failure only goes to the debug log.
async function setEnabled(ids: readonly string[], enabled: boolean): Promise<void> {
  try {
    await call("set_menu_items_enabled", { ids: [...ids], enabled });
  } catch (e) {
    uiLog("menu", "Menu items not updated", { enabled, error: e instanceof Error ? e.message : String(e) });
  }
}

/** The repository items: on while a repository tab is active, off for the dashboard or no tab. */
export function setMenuGroupEnabled(enabled: boolean): Promise<void> {
  return setEnabled(MENU_GROUP_IDS, enabled);
}

/** The GitHub items: while a repository tab is active, on exactly when a token is configured. */
export function setGithubMenuEnabled(enabled: boolean): Promise<void> {
  return setEnabled(GITHUB_MENU_IDS, enabled);
}

/** "Undo Last Step…": while a repository tab is active, on exactly when the core offers an undo. */
export function setQuickUndoMenuEnabled(enabled: boolean): Promise<void> {
  return setEnabled([QUICK_UNDO_MENU_ID], enabled);
}
