// Timers and clock handed to the tab's schedulers, so tests drive them with fake time.

export interface Timers {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  now: () => number;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
  now: () => Date.now(),
};

/** Whether this window has the focus (the page's own view of it). */
export function windowHasFocus(): boolean {
  try {
    return document.hasFocus();
  } catch {
    return true;
  }
}

/** Calls `handler(true)` when the window gains focus and `handler(false)` when it loses it. */
export function onWindowFocusChange(handler: (focused: boolean) => void): () => void {
  const gained = () => handler(true);
  const lost = () => handler(false);
  window.addEventListener("focus", gained);
  window.addEventListener("blur", lost);
  return () => {
    window.removeEventListener("focus", gained);
    window.removeEventListener("blur", lost);
  };
}
