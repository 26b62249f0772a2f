import { createContext, useContext, useEffect, useRef } from "react";
import { isEditableElement, matchShortcut, type Shortcut } from "./match";

/**
 * Whether the shortcuts of the views below may act: true outside repository tabs; a
 * repository tab provides whether it is the active tab.
 */
export const ShortcutsEnabledContext = createContext(true);

/**
 * Binds a shortcut list to the window's key presses while shortcuts are enabled. The
 * listener is set up again only when enabling changes; the latest list is always used.
 */
export function useShortcuts(list: readonly Shortcut[]): void {
  const enabled = useContext(ShortcutsEnabledContext);
  const listRef = useRef(list);
  useEffect(() => {
    listRef.current = list;
  });

  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      // A control that already acted on the key (a list's Enter, a menu's arrows) keeps it.
      if (event.defaultPrevented) return;
      const target = event.target instanceof Element ? event.target : document.activeElement;
      const shortcut = matchShortcut(listRef.current, event, isEditableElement(target));
      if (!shortcut) return;
      event.preventDefault();
      event.stopPropagation();
      event.stopImmediatePropagation();
      shortcut.handler(event);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [enabled]);
}
