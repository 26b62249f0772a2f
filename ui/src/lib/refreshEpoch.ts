// Counts the refresh announcements this page has sent or received (any repository). A read
// that began before the latest one may hold data it declared stale; one that began after it
// is as fresh as a new read would be, which lets the reads of one refresh share a run (see
// query.ts). Kept apart from the bus itself so that reading the count never depends on it.

import { listen } from "./ipc";

export const REFRESH_EVENT = "korvane:refresh" as const;

let epoch = 0;
let listening = false;
/**
 * Announcements this page sent whose echo has not come back: each was counted when sent, so
 * its echo must not count again (a read begun in between would needlessly run twice).
 */
let echoesDue = 0;

/** The number of refresh announcements sent or received so far. */
export function refreshEpoch(): number {
  if (!listening) {
    listening = true;
    try {
      listen(REFRESH_EVENT, () => {
        if (echoesDue > 0) echoesDue -= 1;
        else epoch += 1;
      }).catch(() => {
        listening = false;
      });
    } catch {
      listening = false;
    }
  }
  return epoch;
}

/** An announcement leaves this page: what it names is stale here at once. */
export function markRefreshSent(): void {
  epoch += 1;
  if (listening) echoesDue += 1;
}

/** A sent announcement that will not come back (the emit failed). */
export function markRefreshLost(): void {
  if (echoesDue > 0) echoesDue -= 1;
}

/** Listens anew on the next read (tests only: each test installs a fresh bus). */
export function resetRefreshEpochForTests(): void {
  listening = false;
  echoesDue = 0;
}
