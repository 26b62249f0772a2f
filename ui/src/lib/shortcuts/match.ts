// Matching a key press against a view's shortcut list.

import { isMacPlatform } from "./platform";

export interface Shortcut {
  /** The key name as KeyboardEvent.key gives it ("k", "Enter", "ArrowUp"); case does not matter. */
  key: string;
  /** The command modifier: Meta on macOS, Control elsewhere. */
  meta?: boolean;
  shift?: boolean;
  handler: (event: KeyboardEvent) => void;
}

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
}

const NON_TEXT_INPUTS = new Set([
  "button",
  "checkbox",
  "color",
  "file",
  "hidden",
  "image",
  "radio",
  "range",
  "reset",
  "submit",
]);

/** Whether typing into `el` edits text: a text field, a text area or an editable element. */
export function isEditableElement(el: Element | null | undefined): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement) {
    return !NON_TEXT_INPUTS.has(el.type.toLowerCase()) && !el.readOnly && !el.disabled;
  }
  if (el instanceof HTMLElement && el.isContentEditable) return true;
  // Not every DOM implementation computes isContentEditable; the attribute decides then.
  const host = el.closest("[contenteditable]");
  return host !== null && host.getAttribute("contenteditable") !== "false";
}

/**
 * The shortcut a key press triggers, or null. Inside a text field only presses with the
 * command modifier count, so typing (and Shift+arrow selection) keeps working there. Alt and
 * the other platform's modifier are not looked at; the first match in the list wins.
 */
export function matchShortcut<S extends Omit<Shortcut, "handler">>(
  list: readonly S[],
  event: KeyPress,
  focusInEditable: boolean,
  mac: boolean = isMacPlatform(),
): S | null {
  const command = mac ? event.metaKey : event.ctrlKey;
  if (focusInEditable && !command) return null;
  const key = event.key.toLowerCase();
  for (const shortcut of list) {
    if (shortcut.key.toLowerCase() !== key) continue;
    if ((shortcut.meta ?? false) !== command) continue;
    if ((shortcut.shift ?? false) !== event.shiftKey) continue;
    return shortcut;
  }
  return null;
}
