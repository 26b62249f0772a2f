// The active tab's status poll: every 15 s while the window has the focus, and a burst of
// three quicker ticks after a toolbar action. The burst does not move the tick that is
// already scheduled; it shortens the ones after it.

import type { StatusTrigger } from "@/state/repoTab";
import type { Timers } from "./timers";

export const POLL_INTERVAL_MS = 15_000;
export const BURST_INTERVAL_MS = 1_000;
export const BURST_TICKS = 3;

export interface StatusPoll {
  burst: () => void;
  stop: () => void;
}

export function startStatusPoll(options: {
  refresh: (trigger: StatusTrigger) => void;
  hasFocus: () => boolean;
  timers: Timers;
}): StatusPoll {
  const { refresh, hasFocus, timers } = options;
  let interval = POLL_INTERVAL_MS;
  let burstLeft = 0;
  let handle: unknown = null;
  let stopped = false;

  const schedule = () => {
    handle = timers.setTimeout(tick, interval);
  };
  const tick = () => {
    handle = null;
    if (stopped) return;
    if (hasFocus()) refresh("poll");
    if (burstLeft > 0) {
      burstLeft -= 1;
      if (burstLeft === 0) interval = POLL_INTERVAL_MS;
    }
    schedule();
  };

  refresh("mount");
  schedule();

  return {
    burst() {
      if (stopped) return;
      burstLeft = BURST_TICKS;
      interval = BURST_INTERVAL_MS;
    },
    stop() {
      stopped = true;
      if (handle !== null) timers.clearTimeout(handle);
      handle = null;
    },
  };
}
