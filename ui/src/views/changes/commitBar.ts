// How the rest of the window opens or toggles the commit bar of the changes panel. One panel
// at a time owns the bar (the panel of the active repository tab); the shell reaches it
// through these functions, whether or not a panel is mounted right now.
//
// One key press can arrive twice: the native menu's accelerator calls the direct toggle and
// the page relays the same press as a `toggle-commit-bar` event. Both go through one guard
// with one last-toggle time, so the second delivery within 100 ms is absorbed.

export const TOGGLE_GUARD_MS = 100;

let pendingOpen = false;
let toggleBar: (() => void) | null = null;
let lastToggleAt = Number.NEGATIVE_INFINITY;

/** Asks the next changes panel that mounts to start with its commit bar open. */
export function requestCommitBarOpen(): void {
  pendingOpen = true;
}

/** Whether an open request is waiting (a mounting panel's first state). */
export function commitBarOpenRequested(): boolean {
  return pendingOpen;
}

/** The mounted panel has taken the request. */
export function clearCommitBarOpenRequest(): void {
  pendingOpen = false;
}

/** Makes `toggle` the mounted panel's bar toggle; the returned function gives it up again. */
export function registerCommitBarToggle(toggle: () => void): () => void {
  toggleBar = toggle;
  return () => {
    if (toggleBar === toggle) toggleBar = null;
  };
}

/**
 * Toggles the mounted panel's bar unless a toggle happened less than 100 ms ago. Returns
 * whether a panel was there to take it (a swallowed second delivery still counts as taken).
 */
export function guardedCommitBarToggle(now: number = performance.now()): boolean {
  if (!toggleBar) return false;
  if (now - lastToggleAt < TOGGLE_GUARD_MS) return true;
  lastToggleAt = now;
  toggleBar();
  return true;
}

/** The shell's toggle: false when no changes panel is mounted to receive it. */
export function toggleCommitBarDirect(): boolean {
  return guardedCommitBarToggle();
}

/** Forgets every request, owner and time (tests only). */
export function resetCommitBarForTests(): void {
  pendingOpen = false;
  toggleBar = null;
  lastToggleAt = Number.NEGATIVE_INFINITY;
}
