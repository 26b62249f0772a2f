// Counts the refresh announcements this page has sent or received (any repository). A read
// that began before the latest one may hold data it declared stale; one that began after it
// is as fresh as a new read would be, which lets the reads of one refresh share a run (see
// query.ts). Kept apart from the bus itself so that reading the count never depends on it.

import { listen } from "./ipc";

export const REFRESH_EVENT = "korvane:refresh" as const;

let epoch = 0;
let listening = false;

/** The number of refresh announcements sent or received so far. */
export function refreshEpoch(): number {
  if (!listening) {
    listening = true;
    try {
      listen(REFRESH_EVENT, () => {
        epoch += 1;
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
}
