// The native menu bar's keyboard accelerators, for the page that runs without one.
//
// In the desktop window the menu bar owns these keys: the window takes a key with an enabled
// accelerator before the page sees it and sends `menu:{id}`. A browser page has no menu bar,
// so there the page matches the same keys itself and hands `menu:{id}` to its own listeners,
// the ones the views register through useMenuItems. Exactly one of the two is ever active, so
// an item never runs twice for one key press.

import { useEffect } from "react";
import { deliverLocally } from "@/lib/ipc";
import { isEditableElement } from "@/lib/shortcuts";
import { isMacPlatform } from "@/lib/shortcuts/platform";

/** The menu items with an accelerator, written as the menu bar writes them. */
export const MENU_ACCELERATORS: Readonly<Record<string, string>> = {
  settings: "CmdOrCtrl+,",
  "open-repo": "CmdOrCtrl+T",
  "quick-switcher": "CmdOrCtrl+O",
  "clone-repo": "CmdOrCtrl+Shift+O",
  "close-tab": "CmdOrCtrl+W",
  "find-in-files": "Alt+Shift+F",
  "quick-undo": "CmdOrCtrl+Alt+Z",
  "command-palette": "CmdOrCtrl+K",
  "view-log": "CmdOrCtrl+Shift+E",
  "view-stack": "CmdOrCtrl+Shift+S",
  "view-radar": "CmdOrCtrl+D",
  "view-time-machine": "CmdOrCtrl+Shift+T",
  "toggle-commit-bar": "CmdOrCtrl+Shift+C",
  "toggle-bottom-panel": "CmdOrCtrl+Shift+L",
  "zoom-in": "CmdOrCtrl+=",
  "zoom-out": "CmdOrCtrl+-",
  "zoom-reset": "CmdOrCtrl+0",
  refresh: "CmdOrCtrl+R",
  "refresh-all": "CmdOrCtrl+Shift+R",
  fetch: "CmdOrCtrl+Shift+F",
  pull: "CmdOrCtrl+L",
  "quick-push": "CmdOrCtrl+P",
  "push-dialog": "CmdOrCtrl+Shift+P",
  "amend-commit": "Alt+Shift+A",
  "stage-all": "CmdOrCtrl+Shift+G",
  "unstage-all": "CmdOrCtrl+Shift+U",
  "new-branch": "CmdOrCtrl+Shift+N",
  "branch-cleanup": "CmdOrCtrl+B",
  stash: "CmdOrCtrl+Shift+H",
  release: "CmdOrCtrl+E",
  "github-area": "CmdOrCtrl+G",
  "prev-tab": "CmdOrCtrl+Shift+[",
  "next-tab": "CmdOrCtrl+Shift+]",
  "keyboard-shortcuts": "CmdOrCtrl+/",
};

/**
 * Items whose keys a browser keeps for its own window: it zooms and reloads the page itself
 * (the page's zoom is a desktop facility), and it opens, closes and reopens its tabs and
 * windows without ever showing those keys to the page.
 */
const BROWSER_OWNED = new Set([
  "zoom-in",
  "zoom-out",
  "zoom-reset",
  "refresh",
  "refresh-all",
  "open-repo",
  "close-tab",
  "view-time-machine",
  "new-branch",
]);

export interface Accelerator {
  id: string;
  /** The unshifted key, lower case: "k", "0", "[", ",". */
  key: string;
  command: boolean;
  shift: boolean;
  alt: boolean;
}

/** "CmdOrCtrl+Shift+O" → {key "o", command, shift}; null for a form the menu does not use. */
export function parseAccelerator(id: string, text: string): Accelerator | null {
  const parts = text.split("+");
  // "CmdOrCtrl+=" and "CmdOrCtrl+-" end in the key itself; a trailing "+" would be the plus key.
  const key = parts.pop();
  if (!key) return null;
  const accel: Accelerator = { id, key: key.toLowerCase(), command: false, shift: false, alt: false };
  for (const mod of parts) {
    if (mod === "CmdOrCtrl") accel.command = true;
    else if (mod === "Shift") accel.shift = true;
    else if (mod === "Alt") accel.alt = true;
    else return null;
  }
  return accel;
}

/** The accelerators a browser page handles itself. */
export const BROWSER_ACCELERATORS: readonly Accelerator[] = Object.entries(MENU_ACCELERATORS)
  .filter(([id]) => !BROWSER_OWNED.has(id))
  .map(([id, text]) => parseAccelerator(id, text))
  .filter((a): a is Accelerator => a !== null);

export interface AcceleratorPress {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const ACCEL_KEYS = /^[a-z0-9,=\-[\]/]$/;
const CODE_KEYS: Record<string, string> = {
  Comma: ",",
  Equal: "=",
  Minus: "-",
  BracketLeft: "[",
  BracketRight: "]",
  Slash: "/",
};

/**
 * The key of a press as an accelerator names it. The character decides where it is one an
 * accelerator can name (so a layout's own letters count); where Shift or Alt turned it into
 * another character ("{", "Ï"), the physical key does.
 */
export function acceleratorKey(event: Pick<AcceleratorPress, "key" | "code">): string {
  const key = event.key.toLowerCase();
  if (ACCEL_KEYS.test(key)) return key;
  const code = event.code ?? "";
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return CODE_KEYS[code] ?? key;
}

/**
 * The accelerator a key press triggers, or null. Every modifier must be as the accelerator
 * names it (Ctrl+Alt+K is not Ctrl+K). Inside a text field only presses with the command
 * modifier count, as for the page's own shortcuts: a plain Alt+Shift+letter types there.
 */
export function matchAccelerator(
  list: readonly Accelerator[],
  event: AcceleratorPress,
  focusInEditable: boolean,
  mac: boolean = isMacPlatform(),
): Accelerator | null {
  const command = mac ? event.metaKey : event.ctrlKey;
  const other = mac ? event.ctrlKey : event.metaKey;
  if (other) return null;
  if (focusInEditable && !command) return null;
  const key = acceleratorKey(event);
  return (
    list.find((a) => a.key === key && a.command === command && a.shift === event.shiftKey && a.alt === event.altKey) ??
    null
  );
}

/**
 * While `enabled` (a page without a native menu bar), turns the menu's key presses into
 * `menu:{id}` for this page's listeners. A key whose item no view handles right now (the
 * palette while the dashboard is shown) is left to the browser.
 */
export function useMenuAccelerators(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      // A control that already acted on the key keeps it; so does an input method composing.
      if (event.defaultPrevented || event.isComposing) return;
      const target = event.target instanceof Element ? event.target : document.activeElement;
      const accel = matchAccelerator(BROWSER_ACCELERATORS, event, isEditableElement(target));
      if (!accel) return;
      if (!deliverLocally(`menu:${accel.id}`)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [enabled]);
}
