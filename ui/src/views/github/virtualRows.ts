// What the area's long lists share when they draw only the rows in view: a viewport that is
// not laid out yet (a hidden tab, the first frame) still draws a screenful, and the arrow keys
// walk the rows, since the keyboard cannot tab to a row that is not in the document.

import { observeElementRect, type Virtualizer } from "@tanstack/react-virtual";
import type { KeyboardEvent } from "react";

/** The height assumed for a list whose viewport has no height yet. */
export const UNMEASURED_VIEWPORT_PX = 900;

/** The viewport's size as the browser reports it, or a screenful while it reports none. */
export function observeViewportOrScreenful<S extends Element, I extends Element>(
  instance: Virtualizer<S, I>,
  cb: (rect: { width: number; height: number }) => void,
): void | (() => void) {
  return observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: UNMEASURED_VIEWPORT_PX }));
}

const STEPS: Record<string, (index: number, count: number) => number> = {
  ArrowDown: (i, n) => Math.min(n - 1, i + 1),
  ArrowUp: (i) => Math.max(0, i - 1),
  Home: () => 0,
  End: (_i, n) => n - 1,
};

/**
 * The row a key moves to from the focused row (a descendant of an element carrying
 * `data-index`), or null when the key is not a move or nothing is focused in a row.
 */
export function rowAfterKey(event: KeyboardEvent, count: number): number | null {
  const step = STEPS[event.key];
  if (!step || count === 0 || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  const holder = (event.target as Element | null)?.closest?.("[data-index]");
  const index = holder ? Number(holder.getAttribute("data-index")) : NaN;
  if (!Number.isInteger(index)) return null;
  return step(index, count);
}
