// Work spread over animation frames, so that no single frame carries all of it.

import { useEffect, useState } from "react";

/** Calls `fn` after `frames` animation frames (at least one); returns the cancel. */
export function afterFrames(frames: number, fn: () => void): () => void {
  let id = 0;
  const step = (left: number) => {
    id = requestAnimationFrame(() => (left <= 1 ? fn() : step(left - 1)));
  };
  step(Math.max(1, frames));
  return () => cancelAnimationFrame(id);
}

/**
 * `value`, taken up `frames` animation frames after it changes (at once when `frames` is 0 or
 * the value goes away); `initial` is answered until the first value is taken up.
 */
export function useInTurn<T>(value: T, frames: number, initial: T = value): T {
  const [shown, setShown] = useState(initial);
  const now = frames <= 0 || value === null;
  useEffect(() => {
    if (shown === value || now) return;
    return afterFrames(frames, () => setShown(value));
  }, [value, shown, frames, now]);
  return now ? value : shown;
}
