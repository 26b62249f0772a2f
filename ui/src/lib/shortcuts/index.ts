export { isEditableElement, matchShortcut, type KeyPress, type Shortcut } from "./match";
export { formatShortcutHint, isMacPlatform, shortcutHint } from "./platform";
export { ShortcutsEnabledContext, useShortcuts } from "./useShortcuts";
